// The rules of each platform for program names and the search path (the
// PATH variable), as the spawn relay applies them when it searches a program
// itself. Both sets are built everywhere, so that both can be tested
// anywhere; platform_paths is the one of the platform the relay runs on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spawn_relay {

// Paths use "/"; PATH entries are separated by ":".
namespace posix_paths {

// True when the program name names a directory of its own, so that it is
// started as given and never searched.
bool has_directory_part(std::u16string_view name);

// The entries of a PATH value in order; empty entries name nothing and are
// left out.
std::vector<std::u16string> split_search_path(std::u16string_view value);

// The name in the directory (a non-empty entry).
std::u16string join_path(std::u16string_view directory, std::u16string_view name);

}  // namespace posix_paths

// Paths take "\" or "/" and may start with a drive; PATH entries are
// separated by ";" outside double quotes, and the quotes only group.
namespace windows_paths {

bool has_directory_part(std::u16string_view name);
std::vector<std::u16string> split_search_path(std::u16string_view value);
std::u16string join_path(std::u16string_view directory, std::u16string_view name);

}  // namespace windows_paths

#ifdef _WIN32
namespace platform_paths = windows_paths;
#else
namespace platform_paths = posix_paths;
#endif

}  // namespace spawn_relay
