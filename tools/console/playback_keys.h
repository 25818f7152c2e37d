// What the interactive players (tlx-viewer, rvl-run) share about their keys:
// the trick modes the "t" key cycles through and the key help printer.
#pragma once

#include <glib.h>

#include <span>

namespace tlx::console {

struct TrickMode {
  guint seek_flags;
  const gchar *text;
};

inline constexpr TrickMode kTrickModes[] = {
    {0x0, "normal playback, trick modes disabled"},
    {0x10, "trick mode: default"},
    {0x110, "trick mode: default, no audio"},
    {0x80, "trick mode: key frames only"},
    {0x180, "trick mode: key frames only, no audio"},
};
inline constexpr gint kTrickModeCount = G_N_ELEMENTS(kTrickModes);

// The trick mode after mode, back to the first after the last.
inline constexpr gint next_trick_mode(gint mode) { return mode + 1 < kTrickModeCount ? mode + 1 : 0; }

struct KeyHelp {
  const gchar *key;
  const gchar *description;
};

using PrintFunction = void (*)(const gchar *format, ...);

// Prints heading, then one tab-indented row a key with the descriptions
// lined up after the longest key (counted in characters, not bytes).
void print_key_help(std::span<const KeyHelp> rows, const gchar *heading, PrintFunction print);

}  // namespace tlx::console
