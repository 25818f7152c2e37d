// Finding packages: the search path, the global variables, the table of
// loaded packages with the built-in "libquery" package, lookup with its
// preference for "-uninstalled" variants, and the listing of all packages.
#pragma once

#include <string>

#include "session.h"

namespace tlx::libquery {

// The tool's own version, also that of the built-in package.
inline constexpr const char kLibqueryVersion[] = "0.29.2";

// Builds the default search path from the installation directory. Returns
// false (fatal) when that directory is unknown.
bool set_up_default_search_path(Session &session);

// The search directories from LIBQUERY_PATH, then LIBQUERY_LIBDIR or the
// default search path, each split on ';'.
void set_up_search_dirs(Session &session);

// Stores a global variable; a second definition of a name is fatal.
bool define_global(Session &session, const std::string &name, const std::string &value);

// Creates the table once: in list mode from every file of every search
// directory, otherwise with the built-in package only.
void init_package_table(Session &session, bool list_mode);

// The package, loaded with its requirements and checked, or null when it is
// not found (explained on the error channel when explain is set) or the run
// failed (session.fatal).
PackageRecord *lookup_package(Session &session, const std::string &name, bool explain);

// The --list-all lines.
void print_all_packages(Session &session);

}  // namespace tlx::libquery
