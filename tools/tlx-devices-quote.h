// Quoting a value for the shell a suggested command line will be pasted
// into, so that the shell hands the program the value's exact bytes.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace tlx::devices {

enum class Shell {
  kPosix = 0,               // single quotes (g_shell_quote)
  kCommandInterpreter = 1,  // Windows' cmd: double quotes, "^%" for percent signs
  kPowerShell = 2,          // single quotes, every quote character doubled
};

// PSModulePath set: PowerShell. PROMPT set: the command interpreter, but
// only on Windows: elsewhere a POSIX shell may export PROMPT too (zsh users
// do), and double quotes would let "$(...)" and backticks in a value run
// there. Otherwise a POSIX shell.
Shell detect_shell();

// The command interpreter form cannot make "!" (delayed expansion) or a
// line break safe; it is used only where that shell is detected.
std::string quote_for(Shell shell, std::string_view text);

// quote_for the detected shell, as a new text.
gchar *quote_for_shell(const gchar *text);

}  // namespace tlx::devices
