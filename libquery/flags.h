// What is done with loaded packages: the checks each one must pass, the walk
// along requirement chains, and the flags and variable lines printed.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "session.h"

namespace tlx::libquery {

// Required fields, required versions, conflicts, then the removal of flags
// naming system directories. Returns false (fatal) when a check fails.
bool check_package(Session &session, PackageRecord &record);

// Appends to order the packages reached from record that are not yet
// visited, in the order they are finished (requirements first, each list
// walked from its last entry). The reverse of order lists every package
// before the requirements first reached through it.
void walk_requires_chain(const Session &session, PackageRecord *record, bool include_private,
                         std::unordered_set<std::string> &visited, std::vector<PackageRecord *> &order);

// The flags of the given kinds of the packages and everything they require.
std::vector<const FlagItem *> collect_flags(const Session &session, const std::vector<PackageRecord *> &packages,
                                            unsigned kinds, bool in_path_order, bool include_private);

// The list without any flag equal in kind and text to the one before it.
std::vector<const FlagItem *> drop_adjacent_duplicates(const Session &session,
                                                       const std::vector<const FlagItem *> &flags);

// Each flag followed by one blank, with the sysroot before directories.
std::string flag_list_to_string(const Session &session, const std::vector<const FlagItem *> &flags);

// The one flags line for the kinds, without a trailing blank.
std::string build_flags_output(const Session &session, const std::vector<PackageRecord *> &packages,
                               unsigned kinds);

// The variable's values for the packages, joined by blanks.
std::string build_variable_output(const Session &session, const std::vector<PackageRecord *> &packages,
                                  const std::string &name);

}  // namespace tlx::libquery
