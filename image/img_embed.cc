// img-embed: loads images and prints C source that embeds their pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixdata.h>
#include <glib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns the command line into one image conversion or a run of name and image pairs, with
// generated C on stdout and messages on stderr. Options are first folded into one Settings value,
// and the remaining words are the images or pairs. The name has to pass its check before a
// conversion starts, because it ends up as a symbol in the output. A conversion then loads the
// image, wraps it as pixel data and formats that as text.
constexpr const char *kProgram = "img-embed-3.0";
constexpr const char *kLibraryVersion = "2.42.12";

enum class ExitStatus { kSuccess = 0, kFailure = 1 };

// These bits and the dump kind follow the library's GdkPixdataDumpType, so they can be combined
// with OR and cast to it.
constexpr guint kStaticFlag = 0x200;   // static symbols
constexpr guint kConstFlag = 0x400;    // const symbols, always
constexpr guint kDecoderFlag = 0x10000;

struct Settings {
  guint dump_kind = 0;  // 0 data stream, 1 pixel-data structure, 2 macros
  bool rle = true;
  guint symbol_flags = kStaticFlag | kConstFlag;
  bool decoder = false;
  std::string name = "my_pixbuf";
  bool build_list = false;
  bool bad_name = false;  // the last --name is not a C identifier
};

// Each line serves as a printf format with the program name as argument. Lines without %s ignore
// it, and a literal percent sign would have to be doubled.
constexpr const char *kUsage[] = {
    "Usage: %s [options] [image]\n",
    "       %s [options] --build-list [[name image]...]\n",
    "  --stream                   generate pixbuf data stream\n",
    "  --struct                   generate GdkPixdata structure\n",
    "  --macros                   generate image size/pixel macros\n",
    "  --rle                      use one byte run-length-encoding\n",
    "  --raw                      provide raw image data copy\n",
    "  --extern                   generate extern symbols\n",
    "  --static                   generate static symbols\n",
    "  --decoder                  provide rle decoder\n",
    "  --name=identifier          C macro/variable name\n",
    "  --build-list               parse (name, image) pairs\n",
    "  -h, --help                 show this help message\n",
    "  -v, --version              print version informations\n",
    "  --g-fatal-warnings         make warnings fatal (abort)\n",
};

void print_usage_or_version(FILE *stream, bool usage) {
  if (usage) {
    for (const char *line : kUsage) std::fprintf(stream, line, kProgram);
    return;
  }
  std::fprintf(stream, "%s version ", kProgram);
  std::fprintf(stream, "%s", kLibraryVersion);
  std::fprintf(stream, "\n");
  std::fprintf(stream,
               "%s comes with ABSOLUTELY NO WARRANTY.\n"
               "You may redistribute copies of %s under the terms of\n"
               "the GNU Lesser General Public License which can be found in the\n"
               "image library's source package. Sources, examples and contact\n"
               "information are available from the Telixa development kit.\n",
               kProgram, kProgram);
}

// Names become C symbols and macros in the generated source, so only C
// identifiers are taken.
bool is_c_identifier(const std::string &name) {
  if (name.empty() || !(g_ascii_isalpha(name[0]) || name[0] == '_')) return false;
  for (char c : name)
    if (!(g_ascii_isalnum(c) || c == '_')) return false;
  return true;
}

// Records a bad name instead of reporting it, so a later good one clears it: --name=1st
// --name=second ends with "second" and bad_name false.
void set_name(Settings &settings, const char *value) {
  settings.name = value;
  settings.bad_name = !is_c_identifier(settings.name);
}

// Handles the options in order and keeps every other word, in order.
// Help and version print and end the run at once (returns false).
bool parse_arguments(std::vector<const char *> &words, Settings &settings) {
  std::vector<const char *> kept;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "--stream") settings.dump_kind = 0;
    else if (word == "--struct") settings.dump_kind = 1;
    else if (word == "--macros") settings.dump_kind = 2;
    else if (word == "--rle") settings.rle = true;
    else if (word == "--raw") settings.rle = false;
    else if (word == "--extern") settings.symbol_flags &= ~kStaticFlag;
    else if (word == "--static") settings.symbol_flags |= kStaticFlag;
    else if (word == "--decoder") settings.decoder = true;
    else if (word == "--build-list") settings.build_list = true;
    else if (word.starts_with("--name=")) set_name(settings, words[i] + 7);
    else if (word == "--name") {
      // Takes the next word whatever it looks like: --name --raw makes "--raw" the name, which
      // fails the check. As the last word, --name changes nothing.
      if (i + 1 < words.size()) set_name(settings, words[++i]);
    } else if (word == "-h" || word == "--help" || word == "-v" || word == "--version") {
      print_usage_or_version(stderr, word == "-h" || word == "--help");
      return false;
    } else if (word == "--g-fatal-warnings") {
      // The setter returns the previous mask, and this first call is made to obtain it. The second
      // call restores that mask with warnings and criticals added.
      GLogLevelFlags fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
      g_log_set_always_fatal(static_cast<GLogLevelFlags>(fatal | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL));
    } else {
      kept.push_back(words[i]);
    }
  }
  words = std::move(kept);
  return true;
}

// Falls back to the word's own bytes when the locale can't convert it, so the caller gets a string
// either way.
std::string utf8_word(const char *word) {
  g_autofree gchar *utf8 = g_locale_to_utf8(word, -1, nullptr, nullptr, nullptr);
  return utf8 != nullptr ? std::string(utf8) : std::string(word);
}

void print_pixdata_source(FILE *stream, const Settings &settings, GdkPixbuf *image) {
  // The pixel-data calls are deprecated in the library but are the ones
  // that produce this source format.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkPixdata pixdata;
  // With run-length encoding, pixdata points into a new buffer returned here; without it, pixdata
  // may point at the image's own pixels. Both copy and image must therefore stay alive until the
  // source text is built.
  gpointer copy = gdk_pixdata_from_pixbuf(&pixdata, image, settings.rle);
  // The defaults give 0 | 0x200 | 0x400 = 0x600; --macros --extern --decoder gives 2 | 0x400 |
  // 0x10000 = 0x10402.
  const guint flags = settings.dump_kind | settings.symbol_flags | (settings.decoder ? kDecoderFlag : 0);
  GString *source = gdk_pixdata_to_csource(&pixdata, settings.name.c_str(), static_cast<GdkPixdataDumpType>(flags));
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::fprintf(stream, "%s\n", source->str);
  g_string_free(source, TRUE);
  g_free(copy);
}

// Loads word as an image and prints its source; reports a failure once.
bool convert(const Settings &settings, const char *word) {
  GError *error = nullptr;
  GdkPixbuf *image = gdk_pixbuf_new_from_file(utf8_word(word).c_str(), &error);
  if (image == nullptr) {
    std::fprintf(stderr, "failed to load \"%s\": %s\n", word, error->message);
    g_error_free(error);
    return false;
  }
  print_pixdata_source(stdout, settings, image);
  g_object_unref(image);
  return true;
}

// Each pair overwrites settings.name, so a valid --name has no effect here. The first bad name or
// failed image ends the list, but sources already printed stay on stdout. An empty list succeeds.
ExitStatus run_build_list(Settings &settings, const std::vector<const char *> &words) {
  for (size_t i = 0; i < words.size(); i += 2) {
    settings.name = utf8_word(words[i]);
    if (!is_c_identifier(settings.name)) {
      std::fprintf(stderr, "%s: \"%s\" is not a C identifier\n", kProgram, words[i]);
      return ExitStatus::kFailure;
    }
    // A last name without an image is still checked but prints nothing: "a one.png b" writes only
    // a and succeeds.
    if (i + 1 < words.size() && !convert(settings, words[i + 1])) return ExitStatus::kFailure;
  }
  return ExitStatus::kSuccess;
}

ExitStatus run(int argc, char **argv) {
  std::vector<const char *> words(argv + 1, argv + argc);
  Settings settings;
  // Help and version give status 0 even after a bad name, because this return comes before that
  // check.
  if (!parse_arguments(words, settings)) return ExitStatus::kSuccess;
  if (settings.bad_name) {
    std::fprintf(stderr, "%s: the name must be a C identifier\n", kProgram);
    print_usage_or_version(stderr, true);
    return ExitStatus::kFailure;
  }
  if (settings.build_list) return run_build_list(settings, words);
  // Unknown options stay in words: "--strem one.png" counts as two and prints the usage, while
  // "--strem" alone is tried as a file name.
  if (words.size() != 1) {
    print_usage_or_version(stderr, true);
    return ExitStatus::kFailure;
  }
  return convert(settings, words[0]) ? ExitStatus::kSuccess : ExitStatus::kFailure;
}

}  // namespace

int main(int argc, char **argv) { return static_cast<int>(run(argc, argv)); }
