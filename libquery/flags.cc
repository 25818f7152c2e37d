/*
 * Checks package records and turns the flags of a set of packages into one output string. The
 * check tests one record and, when it passes, trims system directories from that record's flag
 * lists in place, so output built afterwards no longer contains them. Output is made one group of
 * flag kinds at a time: walk the requires chain, order the packages, pick flags by kind, drop
 * neighbouring repeats, join the rest. Between those steps flags travel as pointers into the
 * records, so the records' lists must not change until the string is built.
 */
#include "flags.h"

#include <algorithm>

#include "metadata_file.h"

namespace tlx::libquery {

namespace {

// Empty parts are kept, so "a;;b" gives three entries, while an empty text gives none because
// g_strsplit returns an empty vector for it.
std::vector<std::string> split_path_list(const std::string &text) {
  std::vector<std::string> entries;
  g_auto(GStrv) parts = g_strsplit(text.c_str(), ";", -1);
  for (char **part = parts; *part != nullptr; ++part) entries.emplace_back(*part);
  return entries;
}

bool has_required_fields(const Session &session, const PackageRecord &record) {
  // The first missing field in this order is the one reported; a record lacking several gets a
  // single message.
  const char *missing = !record.name ? "Name" : !record.version ? "Version" : !record.description ? "Description"
                                                                                                  : nullptr;
  if (missing == nullptr) return true;
  session.messages.verbose_error("Package '%s' has no %s: field\n", record.key.c_str(), missing);
  return false;
}

bool required_versions_hold(const Session &session, const PackageRecord &record) {
  for (const PackageRecord *required : record.requires_private) {
    auto entry = record.required_versions.find(required->key);
    // A required package without an entry here was named with no version condition, so nothing is
    // tested for it.
    if (entry == record.required_versions.end()) continue;
    const VersionRequirement &wanted = entry->second;
    // An absent version takes part in the comparison as an empty string on either side.
    std::string actual = required->version.value_or("");
    if (version_test(wanted.comparison, actual, wanted.version.value_or(""))) continue;
    session.messages.verbose_error("Package '%s' requires '%s %s %s' but version of %s is %s\n", record.key.c_str(),
                                   required->key.c_str(), comparison_to_str(wanted.comparison),
                                   wanted.version.value_or("").c_str(), required->key.c_str(), actual.c_str());
    if (required->url) {
      session.messages.verbose_error("You may find new versions of %s at %s\n",
                                     required->name.value_or("").c_str(), required->url->c_str());
    }
    return false;
  }
  return true;
}

bool free_of_conflicts(const Session &session, PackageRecord &record) {
  // Without conflict entries there is nothing to look for along the chain.
  if (record.conflicts.empty()) return true;
  std::unordered_set<std::string> visited;
  std::vector<PackageRecord *> order;
  // The walk follows the private requires lists and also puts the record itself in the order, so
  // its conflicts are tested against its own key too. Conflicts declared by the other packages are
  // not looked at here.
  walk_requires_chain(session, &record, true, visited, order);
  // The walk places a package after what it requires; going backwards starts at the record itself
  // and moves outwards, which decides which conflict is reported first.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const PackageRecord &other = **it;
    for (const VersionRequirement &conflict : record.conflicts) {
      std::string version = other.version.value_or("");
      if (conflict.name != other.key || !version_test(conflict.comparison, version, conflict.version.value_or(""))) {
        continue;
      }
      session.messages.verbose_error("Version %s of %s creates a conflict.\n(%s %s %s conflicts with %s %s)\n",
                                     version.c_str(), other.key.c_str(), conflict.name.c_str(),
                                     comparison_to_str(conflict.comparison),
                                     conflict.version.value_or("(any)").c_str(), record.key.c_str(),
                                     record.version.value_or("").c_str());
      return false;
    }
  }
  return true;
}

std::vector<std::string> system_include_dirs(const Session &session) {
  std::vector<std::string> dirs = split_path_list(environment("LIBQUERY_SYSTEM_INCLUDE_PATH").value_or("/usr/include"));
  std::vector<const char *> compiler_vars = {"CPATH", "C_INCLUDE_PATH", "CPP_INCLUDE_PATH"};
  // With MSVC syntax the list is replaced, not extended, so the three variables above are then
  // ignored.
  if (session.parse.msvc_syntax) compiler_vars = {"INCLUDE"};
  for (const char *var : compiler_vars) {
    if (auto value = environment(var)) {
      for (std::string &dir : split_path_list(*value)) dirs.push_back(std::move(dir));
    }
  }
  return dirs;
}

void remove_system_cflags(const Session &session, PackageRecord &record) {
  std::vector<std::string> dirs = system_include_dirs(session);
  bool allow = environment("LIBQUERY_ALLOW_SYSTEM_CFLAGS").has_value();
  // Directories are compared as exact text: with "/usr/include" in the list, "-I/usr/include"
  // matches but "-I/usr/include/" stays. Flags of this kind in another spelling, such as "-isystem
  // /usr/include", are kept.
  std::erase_if(record.cflags, [&](const FlagItem &flag) {
    if (flag.kind != kCflagsI || !flag.text.starts_with("-I")) return false;
    if (std::find(dirs.begin(), dirs.end(), flag.text.substr(2)) == dirs.end()) return false;
    session.messages.debug_spew("Package %s has %s in Cflags\n", record.key.c_str(), flag.text.c_str());
    // Tested after the match so that the debug output names the system flag even when it is
    // allowed to stay.
    if (allow) return false;
    session.messages.debug_spew("Removing %s from cflags for %s\n", flag.text.c_str(), record.key.c_str());
    return true;
  });
}

void remove_system_libs(const Session &session, PackageRecord &record) {
  std::vector<std::string> dirs = split_path_list(environment("LIBQUERY_SYSTEM_LIBRARY_PATH").value_or("/usr/lib:/lib"));
  bool allow = environment("LIBQUERY_ALLOW_SYSTEM_LIBS").has_value();
  std::erase_if(record.libs, [&](const FlagItem &flag) {
    // The kind alone is not enough, since a library directory may also be spelled "/libpath:";
    // cutting two characters from that would not give the directory.
    if (flag.kind != kLibsUpper || !flag.text.starts_with("-L")) return false;
    std::string dir = flag.text.substr(2);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) return false;
    session.messages.debug_spew("Package %s has -L %s in Libs\n", record.key.c_str(), dir.c_str());
    if (allow) return false;
    session.messages.debug_spew("Removing -L %s from libs for %s\n", dir.c_str(), record.key.c_str());
    return true;
  });
}

void print_package_list(const Session &session, const char *label, const std::vector<PackageRecord *> &list) {
  // Leaves before the text is put together, so long package lists cost nothing without debug
  // output.
  if (!session.messages.debug) return;
  std::string text = std::string(" ") + label + ":";
  for (const PackageRecord *record : list) text += " " + record->key;
  session.messages.debug_spew("%s\n", text.c_str());
}

std::string merged_flags_string(const Session &session, const std::vector<PackageRecord *> &packages, unsigned kinds,
                                bool in_path_order, bool include_private) {
  std::vector<const FlagItem *> flags = collect_flags(session, packages, kinds, in_path_order, include_private);
  return flag_list_to_string(session, drop_adjacent_duplicates(session, flags));
}

// One flag with the sysroot before its directory.
std::string with_sysroot(const std::string &sysroot, const FlagItem &flag) {
  const std::string &text = flag.text;
  // Handles a flag whose directory follows a blank: with sysroot "/sr", "-isystem /opt/x" becomes
  // "-isystem /sr/opt/x". Without a blank there is no directory to prefix and the text is returned
  // as it is.
  if (flag.kind == kCflagsI && !text.starts_with("-I")) {
    std::size_t blank = text.find(' ');
    if (blank == std::string::npos) return text;
    return text.substr(0, blank + 1) + sysroot + text.substr(blank + 1);
  }
  constexpr std::string_view kLibpath = "/libpath:";
  if (text.starts_with(kLibpath)) return std::string(kLibpath) + sysroot + text.substr(kLibpath.size());
  // Guards the second character and the substr below, which need at least two characters.
  if (text.size() < 2) return text;
  // Puts the sysroot after the two-character option: "-L/opt/lib" with "/sr" becomes
  // "-L/sr/opt/lib".
  return std::string("-") + text[1] + sysroot + text.substr(2);
}

}  // namespace

bool check_package(Session &session, PackageRecord &record) {
  // The tests run in this order and stop at the first failure, so one call reports one problem. A
  // record that fails keeps its flag lists untouched.
  if (!has_required_fields(session, record) || !required_versions_hold(session, record) ||
      !free_of_conflicts(session, record)) {
    return session.fail();
  }
  remove_system_cflags(session, record);
  remove_system_libs(session, record);
  return true;
}

// Appends each package after everything reached through it, leaving out keys already in visited.
// Callers may pass the same visited and order to several walks to merge them. If A requires B and
// C, the back of the list goes first and the result is C, B, A; reversed, it reads A, B, C, in
// list order with each requirer first.
void walk_requires_chain(const Session &session, PackageRecord *record, bool include_private,
                         std::unordered_set<std::string> &visited, std::vector<PackageRecord *> &order) {
  auto list_of = [include_private](PackageRecord *r) -> const std::vector<PackageRecord *> & {
    return include_private ? r->requires_private : r->requires_list;
  };
  auto enter = [&](PackageRecord *r) {
    // A key is marked on entry, not when its frame is finished, so a cycle in the requires lists
    // ends here instead of looping.
    if (visited.insert(r->key).second) return true;
    session.messages.debug_spew("Package %s already in requires chain, skipping\n", r->key.c_str());
    return false;
  };
  if (!enter(record)) return;
  // An explicit stack in place of recursion: chains can be long. Each frame
  // holds the number of list entries still to walk, taken from the back.
  std::vector<std::pair<PackageRecord *, std::size_t>> stack = {{record, list_of(record).size()}};
  while (!stack.empty()) {
    auto &[current, remaining] = stack.back();
    if (remaining == 0) {
      // Must come before the pop, because current refers into the frame being removed.
      order.push_back(current);
      stack.pop_back();
      continue;
    }
    // The count is lowered before a new frame is pushed: emplace_back may move the stack's
    // storage, after which current and remaining no longer refer to valid memory.
    PackageRecord *next = list_of(current)[--remaining];
    if (enter(next)) stack.emplace_back(next, list_of(next).size());
  }
}

std::vector<const FlagItem *> collect_flags(const Session &session, const std::vector<PackageRecord *> &packages,
                                            unsigned kinds, bool in_path_order, bool include_private) {
  std::unordered_set<std::string> visited;
  std::vector<PackageRecord *> order;
  // Packages are walked last to first because the whole order is reversed below. For X and Y that
  // both require Z, the walks give Z, Y, X and the reversal X, Y, Z, so the shared requirement
  // ends up behind both.
  for (auto it = packages.rbegin(); it != packages.rend(); ++it) {
    walk_requires_chain(session, *it, include_private, visited, order);
  }
  std::reverse(order.begin(), order.end());
  print_package_list(session, "post-recurse", order);
  if (in_path_order) {
    print_package_list(session, "original", order);
    // The sort has to be stable: packages with equal path positions keep their order from the
    // requires chain.
    std::stable_sort(order.begin(), order.end(), [](const PackageRecord *a, const PackageRecord *b) {
      return a->path_position < b->path_position;
    });
    print_package_list(session, "  sorted", order);
  }
  std::vector<const FlagItem *> flags;
  for (const PackageRecord *record : order) {
    // One list is read per call: a single library bit in kinds selects libs, and compiler flag
    // bits passed with it would then find nothing. Callers ask for the two families separately.
    const std::vector<FlagItem> &list = (kinds & kLibsAll) != 0 ? record->libs : record->cflags;
    for (const FlagItem &flag : list) {
      if ((flag.kind & kinds) != 0) flags.push_back(&flag);
    }
  }
  return flags;
}

std::vector<const FlagItem *> drop_adjacent_duplicates(const Session &session,
                                                       const std::vector<const FlagItem *> &flags) {
  std::vector<const FlagItem *> kept;
  kept.reserve(flags.size());
  for (const FlagItem *flag : flags) {
    // Compares with the last flag kept, so a run shrinks to its first member but separated repeats
    // survive: a, b, a, a becomes a, b, a.
    if (!kept.empty() && kept.back()->kind == flag->kind && kept.back()->text == flag->text) {
      session.messages.debug_spew(" removing duplicate \"%s\"\n", flag->text.c_str());
      continue;
    }
    kept.push_back(flag);
  }
  return kept;
}

std::string flag_list_to_string(const Session &session, const std::vector<const FlagItem *> &flags) {
  std::string out;
  for (const FlagItem *flag : flags) {
    bool takes_sysroot = session.sysroot && (flag->kind == kCflagsI || flag->kind == kLibsUpper);
    out += takes_sysroot ? with_sysroot(*session.sysroot, *flag) : flag->text;
    // Every flag ends in a blank, which lets the caller join several such strings without adding
    // separators.
    out += ' ';
  }
  return out;
}

std::string build_flags_output(const Session &session, const std::vector<PackageRecord *> &packages,
                               unsigned kinds) {
  // Concerns library flags alone; compiler flags below are gathered through the private requires
  // in either case.
  bool private_libs = !session.parse.ignore_private_libs;
  std::string out;
  auto add = [&](const char *label, unsigned part_kinds, bool in_path_order, bool include_private) {
    std::string part = merged_flags_string(session, packages, part_kinds, in_path_order, include_private);
    session.messages.debug_spew("adding %s string \"%s\"\n", label, part.c_str());
    out += part;
  };
  // The parts come out in this fixed order, whatever order the packages list them in. Repeats are
  // dropped within a part, not across parts.
  if ((kinds & kCflagsOther) != 0) add("CFLAGS_OTHER", kCflagsOther, false, true);
  if ((kinds & kCflagsI) != 0) add("CFLAGS_I", kCflagsI, true, true);
  if ((kinds & kLibsUpper) != 0) add("LIBS_L", kLibsUpper, true, private_libs);
  if ((kinds & (kLibsOther | kLibsLower)) != 0) {
    // Both kinds are collected in one pass so that their order relative to each other within a
    // package is preserved.
    add("LIBS_OTHER | LIBS_l", kinds & (kLibsOther | kLibsLower), false, private_libs);
  }
  // Removes the one blank left after the last flag; an empty result has none.
  if (!out.empty() && out.back() == ' ') out.pop_back();
  session.messages.debug_spew("returning flags string \"%s\"\n", out.c_str());
  return out;
}

std::string build_variable_output(const Session &session, const std::vector<PackageRecord *> &packages,
                                  const std::string &name) {
  std::string out;
  for (const PackageRecord *record : packages) {
    std::optional<std::string> value = variable_value_unquoted(session, *record, name);
    if (!value) continue;
    // The separator depends on the text so far, not on the package count: values "" and "x" give
    // "x", while "x" and "" give "x" with a trailing blank.
    if (!out.empty()) out += ' ';
    out += *value;
  }
  return out;
}

}  // namespace tlx::libquery
