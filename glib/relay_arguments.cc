/*
 * Turns the relay's numeric argument words into descriptor numbers. A lone descriptor, also one in
 * a stream setting, goes through a parser that takes the whole word, while the map uses one that
 * reports where it stopped, so that the separator after each number can be checked. Both refuse a
 * number at or above descriptor_limit().
 */
#include "relay_arguments.h"

#include <errno.h>

#include <cstdint>

#include "spawn_private.h"

namespace spawn_relay {

namespace {

// One map number: digits read with g_ascii_strtoll, at most 2147483647 and
// below the descriptor limit; *end is left after it.
std::optional<int> parse_map_number(const char *text, const char **end) {
  // g_ascii_strtoll would skip blanks and take a sign, so the first character has to be a digit:
  // "+3" ends here.
  if (!g_ascii_isdigit(text[0])) return std::nullopt;
  char *stop = nullptr;
  errno = 0;
  gint64 value = g_ascii_strtoll(text, &stop, 10);
  if (errno != 0 || value > G_MAXINT32 || value >= descriptor_limit()) return std::nullopt;
  *end = stop;
  return static_cast<int>(value);
}

}  // namespace

std::optional<int> parse_descriptor(std::string_view text) {
  // Ten digits give at most 9999999999, which cannot overflow the 64-bit value below.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!g_ascii_isdigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value >= descriptor_limit()) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<StreamSetting> parse_stream(const char *text) {
  if (text[0] == '-') return StreamSetting{StreamSetting::kKeep, -1};
  if (text[0] == 'z') return StreamSetting{StreamSetting::kNullDevice, -1};
  std::optional<int> fd = parse_descriptor(text);
  if (!fd) return std::nullopt;
  return StreamSetting{StreamSetting::kDescriptor, *fd};
}

bool parse_map(const char *text, GHashTable *map) {
  if (text[0] == '-') return true;
  const char *cursor = text;
  for (;;) {
    const char *end = nullptr;
    std::optional<int> source = parse_map_number(cursor, &end);
    if (!source || *end != ':') return false;
    std::optional<int> target = parse_map_number(end + 1, &end);
    if (!target || (*end != ',' && *end != '\0')) return false;
    g_hash_table_insert(map, GINT_TO_POINTER(*target), GINT_TO_POINTER(*source));
    if (*end == '\0') return true;
    cursor = end + 1;
  }
}

}  // namespace spawn_relay
