// The records libquery works on, and the one session record that holds the
// run's settings, message channels, globals, search path and package table.
#pragma once

#include <glib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "version.h"

namespace tlx::libquery {

// Flag kinds, as bits.
enum FlagKind : unsigned {
  kLibsLower = 1,     // -lname (name.lib with Microsoft syntax)
  kLibsUpper = 2,     // -Ldir (/libpath:dir)
  kLibsOther = 4,     // any other link flag
  kCflagsI = 8,       // -Idir, "-isystem dir", "-idirafter dir"
  kCflagsOther = 16,  // any other compile flag
  kLibsAll = 7,
  kCflagsAll = 24,
};

struct FlagItem {
  unsigned kind;     // one FlagKind bit
  std::string text;  // already escaped for the shell
};

struct PackageRecord;

struct VersionRequirement {
  std::string name;                       // the package asked for
  Comparison comparison = Comparison::kAny;
  std::optional<std::string> version;     // absent when no operator was given
  PackageRecord *owner = nullptr;         // the record whose file holds it; null: command line
};

struct PackageRecord {
  std::string key;                        // the name the package was asked for under
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::string directory;                  // of the file, as given
  std::vector<VersionRequirement> requires_entries;
  std::vector<PackageRecord *> requires_list;
  std::vector<VersionRequirement> requires_private_entries;
  std::vector<PackageRecord *> requires_private;  // Requires.private targets, then Requires targets
  std::vector<FlagItem> libs;
  std::vector<FlagItem> cflags;
  std::map<std::string, std::string> variables;   // always holds lqfiledir
  std::unordered_map<std::string, VersionRequirement> required_versions;
  std::vector<VersionRequirement> conflicts;
  bool uninstalled = false;
  int path_position = 0;                  // 1-based search directory, 0 for a file named directly
  int libs_count = 0;
  int libs_private_count = 0;
  std::optional<std::string> old_prefix;  // the prefix's raw value before rewriting
};

// The two message channels: debug (--debug) and errors (error printing on).
// Both write to standard error, or standard output with --errors-to-stdout.
// The fields are gboolean: the option parser sets them directly.
struct Messages {
  gboolean debug = FALSE;
  gboolean errors = FALSE;
  gboolean to_stdout = FALSE;

  void debug_spew(const char *format, ...) const G_GNUC_PRINTF(2, 3);
  void verbose_error(const char *format, ...) const G_GNUC_PRINTF(2, 3);
};

// How metadata lines are read.
struct ParseSettings {
  bool strict = true;                  // a parse error ends the run; off only for --list-all
  bool ignore_requires = false;
  bool ignore_requires_private = true;
  bool ignore_private_libs = true;
  gboolean msvc_syntax = FALSE;  // set by the option parser
  bool define_prefix = false;
  std::string prefix_variable = "prefix";
};

// Which search directories hold which file names, read once when a run
// makes many lookups: a lookup then tests only the directories that list the
// file, instead of asking the file system once per directory and name.
struct SearchIndex {
  int direct_lookups = 0;               // lookups made before the index was built
  bool built = false;
  std::vector<std::size_t> unreadable;  // directories whose names must be tested directly
  // file name (ASCII lower case where file names ignore case) -> the
  // directories listing it, in search order
  std::unordered_map<std::string, std::vector<std::size_t>> directories_of;
};

struct Session {
  Messages messages;
  ParseSettings parse;
  // Set when the run must end with status 1; every step returns at once then.
  bool fatal = false;
  std::map<std::string, std::string> globals;
  std::string default_search_path;
  std::vector<std::string> search_dirs;
  SearchIndex search_index;
  std::optional<std::string> sysroot;
  bool prefer_uninstalled = true;
  bool table_ready = false;
  std::map<std::string, PackageRecord *> table;
  std::vector<std::unique_ptr<PackageRecord>> records;  // owns every record made

  // A fatal failure: the run ends with status 1. Returns false for chaining.
  bool fail() {
    fatal = true;
    return false;
  }
};

// The value of an environment variable, or nothing when unset.
std::optional<std::string> environment(const char *name);

}  // namespace tlx::libquery
