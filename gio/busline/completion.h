// Shell completion: the word under the cursor, and the candidate words each
// command prints for a partial command line, one per line, each followed by
// a blank.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "bus_options.h"

namespace busline {

// The word of text that the cursor (a byte offset, at most the text's
// length) is in or just after, and where it starts; "" starting at the
// cursor when the cursor sits on a blank after a blank or at the start.
// Nothing for an empty text.
struct WordAtPoint {
  std::string word;
  size_t start = 0;
};
std::optional<WordAtPoint> word_at_point(std::string_view text, size_t cursor);

// The previous word: the one at the last non-blank character before start,
// "" when there is none.
std::string word_before(std::string_view text, size_t start);

// The option whose value is being completed, found as the line's last word
// and removed before the options are parsed.
struct CompletionMarks {
  bool names = false;    // after --dest
  bool paths = false;    // after --object-path
  bool members = false;  // after --method (call) or --signal (emit)
};
CompletionMarks take_completion_marks(ArgVector &args, const Completion &completion,
                                      const char *member_option);

// The answers of each command once its options are parsed; connection is
// nullptr when none could be opened.
void complete_call(GDBusConnection *connection, const BusOptions &options,
                   const CompletionMarks &marks, const Completion &completion);
void complete_emit(GDBusConnection *connection, const BusOptions &options,
                   const CompletionMarks &marks, const Completion &completion);
void complete_introspect(GDBusConnection *connection, const BusOptions &options,
                         const CompletionMarks &marks, const Completion &completion);
void complete_monitor(GDBusConnection *connection, const BusOptions &options,
                      const CompletionMarks &marks, const Completion &completion);
void complete_wait(GDBusConnection *connection, const BusOptions &options,
                   const CompletionMarks &marks, const Completion &completion);

// The command words, for a line without a known command.
void print_command_words();

}  // namespace busline
