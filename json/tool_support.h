// What json-pretty and json-verify share: their locale and translation set-up,
// the messages for a bad command line, and file names as shown in messages.
#pragma once

#include <gio/gio.h>

#include <string>

namespace tlx::json {

// The translation domain of both tools' texts.
inline constexpr const char kTextDomain[] = "json-glib-1.0";

// Sets the C locale from the environment and makes kTextDomain, bound to the
// installation's locale directory in UTF-8, the default domain.
void set_up_locale();

// "Error parsing commandline options: ..." and the "Try" line, on standard error.
void print_option_error(const char *message);

// What an option context shows besides its options.
struct CommandLineTexts {
  const char *parameter;    // after "[OPTION…]" in the usage line, or null
  const char *summary;
  const char *description;
};

// Parses the command line with the entries (their texts in kTextDomain).
// Returns false after printing the option error.
bool parse_command_line(const CommandLineTexts &texts, const GOptionEntry *entries, int *argc, char ***argv);

// Whether the remaining words name at least one file; if not, prints
// "<program>: missing files" and the "Try" line on standard error.
bool have_files(char **files);

// The URI of the file a command-line word names, as messages show it.
std::string file_uri(GFile *file);

// The largest input either tool reads: the checks and json-glib's parser need
// the whole text in memory (json-glib takes about ten times its size on top),
// and json-glib's scanner counts its input in 32 bits.
inline constexpr gsize kMaxInputSize = gsize{256} << 20;

// The whole content of the stream, read in pieces so that a device or pipe
// without end (such as /dev/zero) is stopped too. Null with the error when
// reading failed or the input is larger than kMaxInputSize.
GBytes *read_input(GInputStream *stream, GError **error);

// The file's whole content as read_input reads it; the stream is closed.
GBytes *read_input_file(GFile *file, GError **error);

}  // namespace tlx::json
