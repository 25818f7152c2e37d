// What every busline command shares: the owned argument vector, the option
// values of the process, the command option contexts with the connection
// endpoint group, opening the connection, and the checks of bus names and
// object paths.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace busline {

// The words of the command line as a GLib string vector that this object
// owns; GLib's option parser removes the words it consumes.
class ArgVector {
 public:
  explicit ArgVector(gchar **words) : words_(words) {}
  ~ArgVector() { g_strfreev(words_); }
  ArgVector(const ArgVector &) = delete;
  ArgVector &operator=(const ArgVector &) = delete;

  int count() const { return words_ == nullptr ? 0 : static_cast<int>(g_strv_length(words_)); }
  const char *operator[](int index) const { return words_[index]; }
  // The last word, or "" when there is none.
  std::string_view last() const;
  gchar **words() const { return words_; }
  gchar ***strv() { return &words_; }

  // Removes the word at index; later words move down by one.
  void remove(int index);
  // Drops the command word (index 1) and names the command in the first
  // word ("busline call"), so that GLib's help text shows the command.
  void name_command(std::string_view command);

 private:
  gchar **words_;
};

// A command line asked about by the shell's completion script.
struct Completion {
  bool active = false;
  std::string current;   // the word under the cursor
  std::string previous;  // the word before it, "" when there is none
};

// A text option's value; owned, nullptr when the option was not given.
struct OptionText {
  OptionText() = default;
  ~OptionText() { g_free(value); }
  OptionText(const OptionText &) = delete;
  OptionText &operator=(const OptionText &) = delete;
  bool given() const { return value != nullptr; }
  gchar *value = nullptr;
};

// The option values of the process; each command reads only its own.
struct BusOptions {
  // Connection endpoint group.
  gboolean system = FALSE;
  gboolean session = FALSE;
  OptionText address;
  // emit, call, introspect, monitor.
  OptionText dest;
  OptionText object_path;
  OptionText member;  // call's --method, emit's --signal
  // call.
  gint call_timeout = -1;  // seconds; 0 and below are passed to GIO as given
  gboolean interactive = FALSE;
  // introspect.
  gboolean xml = FALSE;
  gboolean recurse = FALSE;
  gboolean only_properties = FALSE;
  // wait.
  bool activate_given = false;
  OptionText activate;     // nullptr also when --activate came without a value
  gint64 wait_timeout = 0;  // seconds, 0 for none
};

// A command's option context: the summary, the command's entries (whose
// callbacks get options as their data) and the connection group; help is
// disabled and unknown options are ignored only for completion.
GOptionContext *new_command_context(BusOptions &options, const char *parameter,
                                    const char *summary, const GOptionEntry *entries,
                                    bool completion);

// Parses the command's options out of args. Outside completion a failure
// prints the context's help on standard error and returns false; in
// completion mode parsing errors are ignored.
bool parse_command_options(GOptionContext *context, ArgVector &args, bool completion);

// Opens the connection the endpoint options select. A message bus
// connection is asked for when require_message_bus is set (it matters only
// for --address). Returns nullptr with error set on failure.
GDBusConnection *get_connection(const BusOptions &options, bool require_message_bus,
                                GError **error);

// Prints "Error connecting: ..." on standard error.
void print_connection_error(const GError *error);

// Each check prints its message on standard error and returns false when
// the value is missing or malformed.
bool check_destination_given(const OptionText &dest);
bool check_bus_name(const char *name);
bool check_object_path_given(const OptionText &path);
bool check_object_path(const char *path);

// Splits "interface.member" at its last '.'; false when there is none.
bool split_member(const char *text, std::string &interface_name, std::string &member_name);

}  // namespace busline
