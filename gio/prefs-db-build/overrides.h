// Override files: key files whose groups name a schema (optionally followed
// by ":" and a desktop name) and whose values replace key defaults, for all
// desktops or for one.
#pragma once

#include <string>
#include <vector>

#include "schema_model.h"

namespace prefs {

// Applies files in order. A file that cannot be loaded and an override that
// is refused are reported on standard error and skipped; under strict the
// first of them ends the processing with false.
bool set_overrides(SchemaTable &schemas, const std::vector<std::string> &files, bool strict);

}  // namespace prefs
