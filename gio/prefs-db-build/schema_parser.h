// Reading settings schema files and enumeration files: their XML grammar, the
// parse state of one run and the roll-back of a file that fails.
#pragma once

#include <string>
#include <vector>

#include "schema_model.h"

namespace prefs {

struct ParseOptions {
  bool strict = false;          // a failing file ends the run
  bool allow_any_name = false;  // key and child names need only be non-empty
};

// Parses files in order into schemas. A file that cannot be read is reported
// and skipped; a file that fails to parse is reported and dropped with all it
// declared. Returns false when a file failed under strict; the messages
// have been printed on standard error.
bool parse_schema_files(const std::vector<std::string> &files, const ParseOptions &options, SchemaTable *schemas);

}  // namespace prefs
