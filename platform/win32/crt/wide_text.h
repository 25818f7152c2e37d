// UTF-8 and UTF-16 for the command-line and spawn calls. A byte that is not
// part of valid UTF-8 becomes the lone surrogate U+DC00 + byte, and such a
// surrogate turns back into the byte, so that any argument the system holds
// survives the trip through UTF-16.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "minwindef.h"

namespace win32 {

std::u16string widen_lossless(std::string_view text);
std::string narrow_lossless(std::u16string_view text);

// The Windows quoting of one argument that the command-line splitting of
// shellapi.h undoes: quoted when empty or holding a blank or tab.
std::u16string quote_argument(std::u16string_view argument);

// The C runtime's splitting of a program's command line into its argv.
std::vector<std::u16string> split_command_line(std::u16string_view line);

// CommandLineToArgvW's splitting (shellapi.h), which differs from the
// runtime's in the program name and in runs of quotes.
std::vector<std::u16string> split_shell_command_line(std::u16string_view line);

}  // namespace win32
