// Initialisation, version and diagnostics. The settings come from the
// environment once: KRN_DEBUG=<level> and KRN_CODE=<keyword,...>.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "internal.h"

namespace krn {

namespace {

struct Settings {
  int debug_level = 1;        // 1 errors, 2 warnings, 3 information, 4 debugging
  bool backup = false;        // always run the backup function when there is one
  unsigned cleared_flags = 0; // target flag bits removed by "-keyword"
};

Settings &settings() {
  static Settings s;
  return s;
}

void read_code_keywords(Settings &s, std::string_view text) {
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view word = text.substr(0, comma);
    // "-sse2" and the other "-keyword"s clear flag bits of native SIMD
    // targets; this build has none, so they change nothing.
    if (word == "backup") s.backup = true;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

void read_environment() {
  Settings &s = settings();
  if (const char *level = std::getenv("KRN_DEBUG")) s.debug_level = std::atoi(level);
  if (const char *code = std::getenv("KRN_CODE")) read_code_keywords(s, code);
}

const char *level_name(int level) {
  switch (level) {
    case 1: return "ERROR";
    case 2: return "WARNING";
    case 3: return "INFO";
    case 4: return "DEBUG";
    default: return "LOG";
  }
}

}  // namespace

bool code_option_backup() { return settings().backup; }
unsigned code_option_cleared_flags() { return settings().cleared_flags; }

}  // namespace krn

extern "C" {

void krn_init(void) {
  static std::once_flag once;
  std::call_once(once, krn::read_environment);
}

const char *krn_version_string(void) { return KRN_VERSION_STRING; }

int krn_debug_get_level(void) {
  krn_init();
  return krn::settings().debug_level;
}

void krn_debug_set_level(int level) {
  krn_init();
  krn::settings().debug_level = level;
}

void krn_debug_print(int level, const char *file, const char *func, int line, const char *format,
                     ...) {
  if (level > krn_debug_get_level()) return;
  std::fprintf(stderr, "krn: %s: %s:%d:%s%s ", krn::level_name(level), file ? file : "", line,
               func && *func ? func : "", func && *func ? "():" : "");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

}  // extern "C"
