/*
 * Formats printf-style messages for two channels that can each be switched off, and copies
 * environment values into owned strings.
 */
#include "session.h"

#include <cstdio>

namespace tlx::libquery {

namespace {

void write_message(bool to_stdout, const char *format, va_list args) {
  g_autofree char *text = g_strdup_vprintf(format, args);
  FILE *stream = to_stdout ? stdout : stderr;
  fputs(text, stream);
  // Standard output may be buffered, so the flush puts the message out before the caller goes on.
  fflush(stream);
}

}  // namespace

void Messages::debug_spew(const char *format, ...) const {
  if (!debug) return;
  va_list args;
  va_start(args, format);
  write_message(to_stdout, format, args);
  va_end(args);
}

void Messages::verbose_error(const char *format, ...) const {
  if (!errors) return;
  va_list args;
  va_start(args, format);
  write_message(to_stdout, format, args);
  va_end(args);
}

std::optional<std::string> environment(const char *name) {
  const char *value = g_getenv(name);
  // A variable that is set but empty still gives a value; nothing comes back just when it is
  // unset.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace tlx::libquery
