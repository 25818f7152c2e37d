// The help of the timeline description language, one text per topic.
#include <rvl/formatter.h>

#include <string_view>

namespace {

// Builds the help text for the description language from a fixed table of topics.
// rvl_command_line_formatter_get_help walks the table once, is_wanted checks a topic against the
// words asked for, and names_topic decides whether one word means that topic. Output therefore
// follows the table's order, not the order of the words, and a topic named twice is printed once.
struct HelpTopic {
  const char *name;  // as named on the command line; "set-" also answers to "set-PROPERTY"
  const char *text;
};

const HelpTopic kTopics[] = {
    {"track",
     "  +track audio|video [restrictions=CAPS]\n"
     "    Adds an output track of that kind. restrictions= gives the caps its\n"
     "    stream is converted to, e.g. restrictions=\"video/x-raw, width=640\".\n"},
    {"clip",
     "  +clip URI-OR-PATH [name=NAME] [start=TIME] [inpoint=TIME] [duration=TIME]\n"
     "        [layer=N] [track-types=audio|video|audio+video]\n"
     "    Adds a clip of a media file. It starts where the clip before it on its\n"
     "    layer ends (0 on an empty layer) and plays from inpoint= to the end of\n"
     "    the file unless duration= says how long. TIME is seconds (2, 2.5) or\n"
     "    h:mm:ss.nnnnnnnnn. Layers are numbered from 0, the top one, to 255.\n"},
    {"test-clip",
     "  +test-clip PATTERN [the options of +clip]\n"
     "    Adds a clip of generated video in the named test pattern and a tone;\n"
     "    it lasts 1 second unless duration= says otherwise.\n"},
    {"set-",
     "  set-PROPERTY VALUE\n"
     "    Sets a property of the clip added last: set-name, set-start, set-in-point,\n"
     "    set-duration (times as above), set-volume (0 to 10), set-alpha (0 to 1).\n"},
    {"profile",
     "  Encoding profiles (--format) are written [CONTAINER:]STREAM[:STREAM...],\n"
     "    each part caps, e.g. \"video/x-matroska:video/x-raw:audio/x-raw\"; a\n"
     "    stream may be RESTRICTION->CAPS, CAPS+PRESET or CAPS|COUNT. A file\n"
     "    extension alone (wav, y4m, mkv, ogg) names a ready profile; CONTAINER:\n"
     "    alone is a container without streams (--container-profile).\n"},
    {"transition",
     "  Transitions between overlapping video clips, by name:\n"
     "    crossfade, wipe-left, wipe-right, wipe-up, wipe-down, slide-left,\n"
     "    slide-right, push-left, push-right (rvl-run --list-transitions).\n"},
};

// Drops one leading "+", so "+track" and "track" both name "track". The "set-" topic takes any
// word with that prefix, such as "set-volume", and also plain "set"; other topics need an exact
// match.
bool names_topic(std::string_view word, std::string_view topic) {
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  if (topic == "set-") return word.substr(0, 4) == "set-" || word == "set";
  return word == topic;
}

// No words means every topic is wanted. A NULL entry ends the list early even when nargs is
// larger.
bool is_wanted(const HelpTopic &topic, gint nargs, gchar **commands) {
  if (nargs <= 0) return true;
  for (gint i = 0; i < nargs && commands[i] != nullptr; ++i)
    if (names_topic(commands[i], topic.name)) return true;
  return false;
}

}  // namespace

// The caller frees the result with g_free. Words that match no topic give an empty string, not
// NULL.
gchar *rvl_command_line_formatter_get_help(gint nargs, gchar **commands) {
  GString *help = g_string_new(nullptr);
  for (const HelpTopic &topic : kTopics) {
    if (!is_wanted(topic, nargs, commands)) continue;
    // Each text already ends in a newline, so this one leaves a blank line between topics and none
    // before the first.
    if (help->len) g_string_append_c(help, '\n');
    g_string_append(help, topic.text);
  }
  return g_string_free(help, FALSE);
}
