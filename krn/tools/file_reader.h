// The whole-file reader that krnc and krn-selftest share.
#pragma once

#include <optional>
#include <string>

namespace krn_tools {

// The whole content of the file at path, read in binary mode; nothing when
// it can't be opened, sized or read completely.
std::optional<std::string> read_whole_file(const char *path);

}  // namespace krn_tools
