// The help table tlx-viewer prints for "k", as a whole.
#pragma once

#include <string>

namespace tlx::test {

// With tab "\t" as printed; a terminal shows the tab as eight blanks.
inline std::string viewer_help_text(const std::string &tab = "\t") {
  const char *const rows[] = {
      "\tspace    : pause/unpause",
      "\tq or ESC : quit",
      "\t> or n   : play next",
      "\t< or b   : play previous",
      "\t\u2192        : seek forward",
      "\t\u2190        : seek backward",
      "\t\u2191        : volume up",
      "\t\u2193        : volume down",
      "\tm        : toggle audio mute on/off",
      "\t+        : increase playback rate",
      "\t-        : decrease playback rate",
      "\td        : change playback direction",
      "\tt        : enable/disable trick modes",
      "\tA/a      : change to previous/next audio track",
      "\tV/v      : change to previous/next video track",
      "\tS/s      : change to previous/next subtitle track",
      "\t0        : seek to beginning",
      "\tk        : show keyboard shortcuts",
  };
  std::string text = "\n\nInteractive mode - keyboard controls:\n\n";
  for (const char *row : rows) text += tab + (row + 1) + "\n";
  return text + "\n";
}

}  // namespace tlx::test
