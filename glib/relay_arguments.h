// The spawn relay's argument words that carry numbers: descriptors, the
// three standard stream settings and the descriptor map. They come from the
// parent's command line, so every word is checked in full.
#pragma once

#include <glib.h>

#include <optional>
#include <string_view>

namespace spawn_relay {

// How one standard stream is set up.
struct StreamSetting {
  enum Kind { kKeep, kNullDevice, kDescriptor } kind = kKeep;
  int fd = -1;
};

// A descriptor number: decimal digits only (at most 10), below the runtime's
// limit; nothing otherwise.
std::optional<int> parse_descriptor(std::string_view text);

// "-" keeps the stream, "z" is the null device, otherwise a descriptor.
std::optional<StreamSetting> parse_stream(const char *text);

// The descriptor map "source:target,...", or "-" for none, into map
// (target -> source, both as GINT_TO_POINTER); a later target replaces an
// earlier one. False when an entry is malformed or a number is out of range;
// entries before it may have been inserted.
bool parse_map(const char *text, GHashTable *map);

}  // namespace spawn_relay
