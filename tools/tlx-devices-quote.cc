#include "tlx-devices-quote.h"

namespace tlx::devices {

namespace {

// U+2018 to U+201B: the single quotation marks PowerShell takes as
// apostrophes, each three bytes in UTF-8 (E2 80 98 to E2 80 9B).
bool is_powershell_quote(std::string_view text, size_t at) {
  return text.size() - at >= 3 && static_cast<unsigned char>(text[at]) == 0xE2 &&
         static_cast<unsigned char>(text[at + 1]) == 0x80 && static_cast<unsigned char>(text[at + 2]) >= 0x98 &&
         static_cast<unsigned char>(text[at + 2]) <= 0x9B;
}

std::string quote_for_command_interpreter(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += c;
    quoted += c;
  }
  quoted += '"';
  // Percent signs expand even inside double quotes: each ends the quotes,
  // is escaped with a caret and opens them again.
  std::string result;
  for (char c : quoted) {
    if (c == '%') {
      result += "\"^%\"";
    } else {
      result += c;
    }
  }
  return result;
}

// Inside single quotes a doubled quote character stands for itself, so
// doubling keeps the value unchanged.
std::string quote_for_powershell(std::string_view text) {
  std::string quoted = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_powershell_quote(text, i)) {
      quoted.append(text.substr(i, 3)).append(text.substr(i, 3));
      i += 2;
      continue;
    }
    if (text[i] == '\'' || text[i] == '\\') quoted += text[i];
    quoted += text[i];
  }
  quoted += '\'';
  return quoted;
}

std::string quote_for_posix(std::string_view text) {
  g_autofree gchar *quoted = g_shell_quote(std::string(text).c_str());
  return quoted;
}

}  // namespace

Shell detect_shell() {
#ifdef G_OS_WIN32
  if (g_getenv("PROMPT") != nullptr) return Shell::kCommandInterpreter;
#endif
  if (g_getenv("PSModulePath") != nullptr) return Shell::kPowerShell;
  return Shell::kPosix;
}

std::string quote_for(Shell shell, std::string_view text) {
  switch (shell) {
    case Shell::kCommandInterpreter:
      return quote_for_command_interpreter(text);
    case Shell::kPowerShell:
      return quote_for_powershell(text);
    case Shell::kPosix:
      break;
  }
  return quote_for_posix(text);
}

gchar *quote_for_shell(const gchar *text) { return g_strdup(quote_for(detect_shell(), text).c_str()); }

}  // namespace tlx::devices
