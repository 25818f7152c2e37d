// The checker's command line: the option pass, the usage text and the
// version text.
#pragma once

#include <cstdio>
#include <optional>

#include "run_state.h"

namespace xmlcheck {

// Reads every option of argv into the state (files are left for the file
// pass). 0 to go on, or the exit code when the run must end at once: 1 for
// no argument, an unknown option, a missing or bad integer value.
int xmlcheck_read_options(RunState &state, int argc, char **argv);

// 1 when arg is an option that takes the next argument as its value.
int option_takes_value(const char *arg);

// The decimal value of text within minimum..maximum, or none after printing
// "invalid integer" or "integer out of range" for option `name`.
std::optional<unsigned long> read_integer_option(FILE *error_stream, const char *name, const char *text,
                                               unsigned long minimum, unsigned long maximum);

// A file argument: anything not beginning with '-', and "-" (standard input).
bool is_file_argument(const char *arg);

// Calls visit(file) for each file argument in order, skipping options and
// their values; stops early when visit returns false.
template <typename Visit>
void for_each_file_argument(int argc, char **argv, Visit visit) {
  for (int i = 1; i < argc; ++i) {
    if (!is_file_argument(argv[i])) {
      if (option_takes_value(argv[i])) ++i;
      continue;
    }
    if (!visit(argv[i])) return;
  }
}

void print_usage(FILE *stream, const char *program_name);
void print_library_features(FILE *stream, const char *program_name);

}  // namespace xmlcheck
