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
int xmlcheckReadOptions(RunState &state, int argc, char **argv);

// 1 when arg is an option that takes the next argument as its value.
int optionTakesValue(const char *arg);

// The decimal value of text within minimum..maximum, or none after printing
// "invalid integer" or "integer out of range" for option `name`.
std::optional<unsigned long> readIntegerOption(FILE *errorStream, const char *name, const char *text,
                                               unsigned long minimum, unsigned long maximum);

// A file argument: anything not beginning with '-', and "-" (standard input).
bool isFileArgument(const char *arg);

// Calls visit(file) for each file argument in order, skipping options and
// their values; stops early when visit returns false.
template <typename Visit>
void forEachFileArgument(int argc, char **argv, Visit visit) {
  for (int i = 1; i < argc; ++i) {
    if (!isFileArgument(argv[i])) {
      if (optionTakesValue(argv[i])) ++i;
      continue;
    }
    if (!visit(argv[i])) return;
  }
}

void printUsage(FILE *stream, const char *programName);
void printLibraryFeatures(FILE *stream, const char *programName);

}  // namespace xmlcheck
