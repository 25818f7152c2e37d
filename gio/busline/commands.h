// The busline commands. Each takes the whole command line (its first word
// the program, its second the command), runs, prints its messages and
// returns whether it succeeded. For completion they print candidate words
// instead and send nothing but listing and introspection queries.
#pragma once

#include "bus_options.h"
#include "completion.h"

namespace busline {

// How a command starts: its word, its option table and summary, and how it
// answers completion.
struct CommandSetup {
  const char *name;
  const char *parameter;      // GLib's parameter text, or nullptr
  const char *summary;
  const GOptionEntry *entries;
  const char *member_option;  // completed option: "--method", "--signal" or nullptr
  void (*complete)(GDBusConnection *connection, const BusOptions &options,
                   const CompletionMarks &marks, const Completion &completion);
  bool needs_message_bus_without_dest = true;
};

// The steps every command starts with: names the command in the first word,
// takes the completion marks, parses the options and opens the connection.
// Returns the connection when the command goes on; otherwise nullptr, with
// ok telling whether the command succeeded (completion answered) or failed
// (its option or connection error printed).
GDBusConnection *start_command(ArgVector &args, BusOptions &options, const Completion &completion,
                               const CommandSetup &setup, bool &ok);

bool run_call(ArgVector &args, BusOptions &options, const Completion &completion);
bool run_emit(ArgVector &args, BusOptions &options, const Completion &completion);
bool run_introspect(ArgVector &args, BusOptions &options, const Completion &completion);
bool run_monitor(ArgVector &args, BusOptions &options, const Completion &completion);
bool run_wait(ArgVector &args, BusOptions &options, const Completion &completion);

}  // namespace busline
