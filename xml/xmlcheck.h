// The checker's whole run, callable in-process.
#pragma once

#include <cstdio>

#include "xml_compat.h"

namespace xmlcheck {

// Parses, validates, queries, streams, traces and serialises the documents
// argv names, as its options ask; messages go to error_stream. `loader`, when
// given, loads every resource in place of the library. Returns the exit code
// (0 to 11).
int xmlcheck_run(int argc, char **argv, FILE *error_stream, xmlResourceLoader loader);

}  // namespace xmlcheck
