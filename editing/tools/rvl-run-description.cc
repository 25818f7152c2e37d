// The timeline description rvl-run makes of the words left on its command
// line: each word quoted for the description language, with the tracks the
// options ask for in front unless the words define their own.
#include <cstring>
#include <string>
#include <string_view>

#include "rvl-run.h"

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_plain(char c) { return g_ascii_isalnum(c) || std::strchr("+-./:_", c) != nullptr; }

}  // namespace

gchar *quote_argument(const gchar *argument, const gchar *previous) {
  const std::string_view arg(argument);
  bool may_split = !starts_with(arg, "+") && !starts_with(arg, "set-") && previous != nullptr &&
                   !starts_with(previous, "+") && !starts_with(previous, "set-");
  size_t quoted_from = 0;
  size_t i = 0;
  for (; i < arg.size(); ++i) {
    if (may_split && arg[i] == '=') {
      quoted_from = i + 1;
      may_split = false;
    } else if (!is_plain(arg[i])) {
      break;
    }
  }
  if (i == arg.size()) return g_strdup(argument);
  std::string word(arg.substr(0, quoted_from));
  word += '"';
  for (const char c : arg.substr(quoted_from)) {
    if (c == '"' || c == '\\') word += '\\';
    word += c;
  }
  word += '"';
  return g_strdup(word.c_str());
}

gchar *sanitize_timeline_description(gchar **argv, const RunnerOptions *options) {
  std::string text = " ";
  bool has_track = false;
  bool has_words = false;
  for (gchar **arg = argv + 1; argv[0] != nullptr && *arg != nullptr; ++arg) {
    g_autofree gchar *word = quote_argument(*arg, arg == argv + 1 ? nullptr : arg[-1]);
    text += " ";
    text += word;
    has_track = has_track || std::strcmp(*arg, "+track") == 0;
    has_words = true;
  }
  if (!has_words) return nullptr;
  if (has_track) return g_strconcat("rvl:", text.c_str(), nullptr);
  auto put_track_in_front = [&text](const char *kind, const gchar *caps) {
    std::string track = std::string(" +track ") + kind + " ";
    if (caps != nullptr) track += std::string(" restrictions=[") + caps + "] ";
    text = track + text;
  };
  if (options->track_types & RVL_TRACK_TYPE_VIDEO) put_track_in_front("video", options->video_caps);
  if (options->track_types & RVL_TRACK_TYPE_AUDIO) put_track_in_front("audio", options->audio_caps);
  return g_strconcat("rvl:", text.c_str(), nullptr);
}

