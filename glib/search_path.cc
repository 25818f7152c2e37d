/*
 * Splits a PATH value into directories and puts a program name behind a directory. Both platforms
 * go through the same two helpers, and each passes in its own separator, quoting rule and slashes.
 */
#include "search_path.h"

namespace spawn_relay {

namespace {

// The entries between separators, outside double quotes when quotes group;
// empty entries are dropped.
std::vector<std::u16string> split_entries(std::u16string_view value, char16_t separator, bool quotes_group) {
  std::vector<std::u16string> entries;
  std::u16string entry;
  bool quoted = false;
  for (char16_t c : value) {
    if (quotes_group && c == u'"') {
      // The quote toggles grouping and is not copied: "C:\a;b";D gives the entries C:\a;b and D.
      // An unclosed quote groups everything up to the end.
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.push_back(entry);
  return entries;
}

std::u16string join(std::u16string_view directory, std::u16string_view name, std::u16string_view separators) {
  std::u16string path(directory);
  // Any of the separators at the end is enough; otherwise the first one is added, so C:/bin/ stays
  // as it is and C:\bin gets a backslash.
  if (path.empty() || separators.find(path.back()) == std::u16string_view::npos) path += separators.front();
  return path += name;
}

}  // namespace

namespace posix_paths {

bool has_directory_part(std::u16string_view name) { return name.find(u'/') != std::u16string_view::npos; }

std::vector<std::u16string> split_search_path(std::u16string_view value) { return split_entries(value, u':', false); }

std::u16string join_path(std::u16string_view directory, std::u16string_view name) {
  return join(directory, name, u"/");
}

}  // namespace posix_paths

namespace windows_paths {

bool has_directory_part(std::u16string_view name) {
  // C:tool has no slash but still names a drive.
  return name.find_first_of(u"\\/") != std::u16string_view::npos || (name.size() >= 2 && name[1] == u':');
}

std::vector<std::u16string> split_search_path(std::u16string_view value) { return split_entries(value, u';', true); }

std::u16string join_path(std::u16string_view directory, std::u16string_view name) {
  return join(directory, name, u"\\/");
}

}  // namespace windows_paths

}  // namespace spawn_relay
