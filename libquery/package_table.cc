/*
 * Turns package names into loaded, checked records kept in the session's table. lookup_package
 * passes a name to load_package, which tries the table, then the uninstalled variant, then the
 * files found by locate_file; a newly read record then has its requirements resolved on an
 * explicit stack. The search directories must be set up before the first lookup, because path
 * positions and the directory index refer to their order. Records are owned by session.records, so
 * the table and the requirement lists hold plain pointers.
 */
#include "package_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include "flags.h"
#include "glib_win32.h"
#include "metadata_file.h"

namespace tlx::libquery {

namespace {

constexpr const char kSelfDescription[] = "libquery is a system for managing compile/link flags for libraries";
constexpr const char kSelfUrl[] = "https://telixa.example/devkit/libquery";
constexpr std::string_view kUninstalledSuffix = "-uninstalled";

// The length test comes first, since the subtraction would wrap for a text shorter than the
// suffix. For "a.LQ" and ".lq" the comparison starts at offset 4 - 3 = 1.
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         g_ascii_strncasecmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// An empty piece between two separators is kept as a directory, so in "a;;b" the entry b is third
// and gets path position 3.
void add_search_entries(Session &session, const std::string &text) {
  g_auto(GStrv) entries = g_strsplit(text.c_str(), ";", -1);
  for (char **entry = entries; *entry != nullptr; ++entry) {
    session.messages.debug_spew("Adding directory '%s' from LIBQUERY_PATH\n", *entry);
    std::string dir = *entry;
    std::replace(dir.begin(), dir.end(), '\\', '/');
    session.search_dirs.push_back(std::move(dir));
  }
}

// default_search_path must already be set, as it is copied into lq_path. Once the record is in the
// table, load_package answers for "libquery" without looking at the disk.
void add_self_package(Session &session) {
  auto owned = std::make_unique<PackageRecord>();
  PackageRecord &self = *owned;
  session.records.push_back(std::move(owned));
  self.key = "libquery";
  self.name = "libquery";
  self.version = kLibqueryVersion;
  self.description = kSelfDescription;
  self.url = kSelfUrl;
  self.variables["lq_path"] = session.default_search_path;
  session.messages.debug_spew("Adding virtual 'libquery' package to list of known packages\n");
  session.table[self.key] = &self;
}

void scan_search_dir(Session &session, const std::string &directory) {
  std::string dir = directory;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  GError *error = nullptr;
  GDir *reader = g_dir_open(dir.c_str(), 0, &error);
  if (reader == nullptr) {
    // Saved at once, because the calls that follow may change errno.
    int code = errno;
    session.messages.debug_spew("Cannot open directory '%s' in package search path: %s\n", directory.c_str(),
                                g_strerror(code));
    g_clear_error(&error);
    return;
  }
  session.messages.debug_spew("Scanning directory '%s'\n", directory.c_str());
  while (const char *entry = g_dir_read_name(reader)) {
    g_autofree char *path = g_build_filename(dir.c_str(), entry, nullptr);
    lookup_package(session, path, false);
    // Leaves the loop instead of returning, so that the directory is still closed.
    if (session.fatal) break;
  }
  g_dir_close(reader);
}

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// Applied both when names are stored and when one is looked up. The two must fold alike, or on
// Windows a request for foo would miss a listed Foo.lq.
std::string listing_key(std::string name) {
  if (kNamesIgnoreCase) {
    for (char &c : name) c = g_ascii_tolower(c);
  }
  return name;
}

// The index stores positions in search_dirs, so that list must not change afterwards. The loop
// runs upward, which leaves the stored lists in the ascending order that std::merge in
// candidate_directories needs.
const SearchIndex &search_index(Session &session) {
  SearchIndex &index = session.search_index;
  if (index.built) return index;
  index.built = true;
  for (std::size_t i = 0; i < session.search_dirs.size(); ++i) {
    GDir *reader = g_dir_open(session.search_dirs[i].c_str(), 0, nullptr);
    if (reader == nullptr) {
      // A directory that cannot be listed may still hold a file that opens by name, so it stays a
      // candidate for later lookups.
      index.unreadable.push_back(i);
      continue;
    }
    while (const char *entry = g_dir_read_name(reader)) index.directories_of[listing_key(entry)].push_back(i);
    g_dir_close(reader);
  }
  return index;
}

// The search directories that may hold name.lq, in search order.
std::vector<std::size_t> candidate_directories(Session &session, const std::string &name) {
  std::vector<std::size_t> all(session.search_dirs.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  // A name with a separator can point into a subdirectory, which the listings do not cover.
  if (name.find_first_of("/\\") != std::string::npos) return all;
  // Reading every directory pays off only over many lookups.
  constexpr int kDirectLookupsBeforeIndex = 32;
  SearchIndex &state = session.search_index;
  // Calls 1 to 32 return all directories and call 33 builds the index. With prefer_uninstalled
  // set, a plain name without a variant uses two calls, so 16 such packages use up the direct
  // lookups.
  if (!state.built && ++state.direct_lookups <= kDirectLookupsBeforeIndex) return all;
  const SearchIndex &index = search_index(session);
  auto listed = index.directories_of.find(listing_key(name + ".lq"));
  if (listed == index.directories_of.end()) return index.unreadable;
  if (index.unreadable.empty()) return listed->second;
  std::vector<std::size_t> merged;
  // A directory is either listed or unreadable, so nothing comes twice. Listed {1, 3} and
  // unreadable {0, 2} give {0, 1, 2, 3}, which keeps the search order.
  std::merge(listed->second.begin(), listed->second.end(), index.unreadable.begin(), index.unreadable.end(),
             std::back_inserter(merged));
  return merged;
}

// Where the file for a name is: the name itself for a ".lq" path, else the
// first search directory that has name.lq. Sets key and position.
bool locate_file(Session &session, const std::string &name, bool explain, std::string &key, std::string &file,
                 int &position) {
  if (name.size() > 3 && ends_with_ascii_nocase(name, ".lq")) {
    session.messages.debug_spew("Considering '%s' to be a filename rather than a package name\n", name.c_str());
    g_autofree char *base = g_path_get_basename(name.c_str());
    // The name's bytes end at its first NUL here, which may leave less than
    // the suffix ("x\0y.lq"): such a key is what is left, never a negative length.
    const std::string_view file_name(base);
    key = std::string(file_name.substr(0, file_name.size() >= 3 ? file_name.size() - 3 : 0));
    file = name;
    position = 0;
    return true;
  }
  for (std::size_t i : candidate_directories(session, name)) {
    g_autofree char *path = g_strdup_printf("%s%c%s.lq", session.search_dirs[i].c_str(), '/', name.c_str());
    if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
      key = name;
      file = path;
      position = static_cast<int>(i) + 1;
      return true;
    }
  }
  if (explain) {
    session.messages.verbose_error(
        "Package %s was not found in the libquery search path.\n"
        "Perhaps you should add the directory containing `%s.lq'\n"
        "to the LIBQUERY_PATH environment variable\n",
        name.c_str(), name.c_str());
  }
  return false;
}

// Finds and loads the package's file, without resolving its requirements.
// Returns the known record when the package is already in the table (fresh
// false), the new record (fresh true), or null when it is not found or the
// run failed (session.fatal).
PackageRecord *load_package(Session &session, const std::string &name, bool explain, bool &fresh) {
  fresh = false;
  // The table is keyed by the package found. Once u has led to u-uninstalled, a second request for
  // u misses here and reaches the known record through the inner call below.
  if (auto known = session.table.find(name); known != session.table.end()) return known->second;
  const Messages &messages = session.messages;
  messages.debug_spew("Looking for package '%s'\n", name.c_str());
  bool is_file = name.size() > 3 && ends_with_ascii_nocase(name, ".lq");
  if (!is_file && session.prefer_uninstalled &&
      (name.size() < 13 || !ends_with_ascii_nocase(name, kUninstalledSuffix))) {
    // Quiet, since the plain name is tried next. fresh is set by the inner call, so a newly read
    // variant still gets its requirements resolved.
    PackageRecord *uninstalled = load_package(session, name + std::string(kUninstalledSuffix), false, fresh);
    if (session.fatal) return nullptr;
    if (uninstalled != nullptr) {
      messages.debug_spew("Preferring uninstalled version of package '%s'\n", name.c_str());
      return uninstalled;
    }
  }
  std::string key, file;
  int position = 0;
  if (!locate_file(session, name, explain, key, file, position)) return nullptr;
  messages.debug_spew("Reading '%s' from file '%s'\n", name.c_str(), file.c_str());
  PackageRecord *record = load_metadata_file(session, key, file);
  if (record == nullptr) {
    if (!session.fatal) messages.debug_spew("Failed to parse '%s'\n", file.c_str());
    return nullptr;
  }
  if (file.find("uninstalled.lq") != std::string::npos) record->uninstalled = true;
  record->path_position = position;
  messages.debug_spew("Path position of '%s' is %d\n", record->key.c_str(), position);
  messages.debug_spew("Adding '%s' to list of known packages\n", record->key.c_str());
  // Entered before the requirements are looked at, which is what ends a cycle: when d requires b
  // while b is still being resolved, the lookup finds b here, reports it as not fresh, and nothing
  // is pushed again.
  session.table[record->key] = record;
  fresh = true;
  return record;
}

// A loaded package whose requirements are being resolved: the list and the
// entry that come next, and the requirement whose own resolution it waits for.
struct Resolution {
  explicit Resolution(PackageRecord *package) : record(package) {}
  PackageRecord *record;
  bool private_list = false;                  // false: Requires entries, true: Requires.private
  std::size_t next = 0;                       // the next entry of the list
  const VersionRequirement *waiting = nullptr;  // the entry whose target is being resolved
  PackageRecord *waiting_target = nullptr;
  std::vector<PackageRecord *> private_targets;
};

// Records a resolved requirement of the package.
void add_requirement(Resolution &resolution, const VersionRequirement &entry, PackageRecord *target) {
  PackageRecord &record = *resolution.record;
  // Filed under the name asked for, which differs from target->key when an uninstalled variant was
  // taken. A repeated name keeps its latest entry here.
  record.required_versions.insert_or_assign(entry.name, entry);
  (resolution.private_list ? resolution.private_targets : record.requires_list).push_back(target);
}

// The package's lists are complete: the private list gets the public one
// behind it, and the package is checked. False when the check failed.
bool finish_resolution(Session &session, Resolution &resolution) {
  PackageRecord &record = *resolution.record;
  record.requires_private = std::move(resolution.private_targets);
  record.requires_private.insert(record.requires_private.end(), record.requires_list.begin(),
                                 record.requires_list.end());
  return check_package(session, record);
}

// Resolves the requirements of a freshly loaded package, and theirs, depth
// first: each requirement is complete and checked before the next entry of
// the list that names it is looked at. An explicit stack in place of
// recursion: requirement chains can be many thousands deep.
bool resolve_requirements(Session &session, PackageRecord *root, bool explain) {
  std::vector<Resolution> stack;
  stack.emplace_back(root);
  while (!stack.empty()) {
    // Refers into the stack's storage, so it must not be used after emplace_back or pop_back.
    Resolution &top = stack.back();
    PackageRecord &record = *top.record;
    const std::vector<VersionRequirement> &entries =
        top.private_list ? record.requires_private_entries : record.requires_entries;
    if (top.next == entries.size()) {
      if (!top.private_list) {
        top.private_list = true;
        top.next = 0;
        continue;
      }
      if (!finish_resolution(session, top)) return false;
      stack.pop_back();
      // The package below was waiting for the one just popped; its target is added now, so the
      // list keeps the order of the entries.
      if (!stack.empty()) add_requirement(stack.back(), *stack.back().waiting, stack.back().waiting_target);
      continue;
    }
    const VersionRequirement &entry = entries[top.next++];
    session.messages.debug_spew("Searching for '%s' %s '%s'\n", record.key.c_str(),
                                top.private_list ? "private requirement" : "requirement", entry.name.c_str());
    bool fresh = false;
    PackageRecord *target = load_package(session, entry.name, explain, fresh);
    if (session.fatal) return false;
    if (target == nullptr) {
      session.messages.verbose_error("Package '%s', required by '%s', not found\n", entry.name.c_str(),
                                     record.key.c_str());
      return session.fail();
    }
    // Already in the table: complete or, in a cycle, still on the stack. The pointer is enough in
    // both cases.
    if (!fresh) {
      add_requirement(top, entry, target);
      continue;
    }
    // Stored before the push, which may move top. entry stays valid, as it lies in the record's
    // own list.
    top.waiting = &entry;
    top.waiting_target = target;
    stack.emplace_back(target);
  }
  return true;
}

}  // namespace

bool set_up_default_search_path(Session &session) {
  g_autofree char *install_dir = g_win32_get_package_installation_directory_of_module(nullptr);
  if (install_dir == nullptr) {
    session.messages.debug_spew("g_win32_get_package_installation_directory_of_module failed\n");
    session.messages.verbose_error("Failed to get default search path\n");
    return session.fail();
  }
  g_autofree char *lib_dir = g_build_filename(install_dir, "lib", "libquery", nullptr);
  g_autofree char *share_dir = g_build_filename(install_dir, "share", "libquery", nullptr);
  // Joined with ';' because add_search_entries splits on it.
  session.default_search_path = std::string(lib_dir) + ";" + share_dir;
  return true;
}

void set_up_search_dirs(Session &session) {
  if (auto path = environment("LIBQUERY_PATH")) add_search_entries(session, *path);
  if (auto libdir = environment("LIBQUERY_LIBDIR")) {
    add_search_entries(session, *libdir);
  } else {
    add_search_entries(session, session.default_search_path);
  }
}

bool define_global(Session &session, const std::string &name, const std::string &value) {
  if (session.globals.count(name) != 0) {
    session.messages.verbose_error("Variable '%s' defined twice globally\n", name.c_str());
    return session.fail();
  }
  session.globals[name] = value;
  session.messages.debug_spew("Global variable definition '%s' = '%s'\n", name.c_str(), value.c_str());
  return true;
}

void init_package_table(Session &session, bool list_mode) {
  if (session.table_ready) return;
  session.table_ready = true;
  if (!list_mode) return add_self_package(session);
  // A later file replaces an earlier one with the same key in the table, the reverse of a lookup
  // by name, where the first directory wins.
  for (const std::string &dir : session.search_dirs) {
    scan_search_dir(session, dir);
    if (session.fatal) return;
  }
}

PackageRecord *lookup_package(Session &session, const std::string &name, bool explain) {
  bool fresh = false;
  PackageRecord *record = load_package(session, name, explain, fresh);
  // A known record is returned as it is; resolving it again would append its requirements a second
  // time.
  if (record == nullptr || !fresh) return record;
  return resolve_requirements(session, record, explain) ? record : nullptr;
}

void print_all_packages(Session &session) {
  session.parse.ignore_requires = true;
  session.parse.ignore_requires_private = true;
  std::size_t longest = 0;
  for (const auto &[key, record] : session.table) longest = std::max(longest, key.size());
  for (const auto &[key, record] : session.table) {
    // Never less than one space: with longest = 5, alpha gets 5 + 1 - 5 = 1 and b gets 5 + 1 - 1 =
    // 5.
    std::string padding(longest + 1 - key.size(), ' ');
    printf("%s%s%s - %s\n", key.c_str(), padding.c_str(), record->name.value_or("").c_str(),
           record->description.value_or("").c_str());
  }
}

}  // namespace tlx::libquery
