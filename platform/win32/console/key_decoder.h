// Turns the bytes a terminal sends for one key press into the key-down
// record the Windows console gives for it. Kept apart from the descriptor
// so that every sequence can be checked from a table.
#pragma once

#include <functional>
#include <optional>

#include "wincontypes.h"

namespace win32::console {

// How long the decoder waits for the rest of a sequence once it has its
// first byte: long enough for the bytes of one key, which a terminal sends
// together, short enough that Escape alone still feels immediate.
constexpr int kSequencePauseMs = 50;

// Gives the next byte (0 to 255), or -1 when none came within wait_ms
// (-1: wait without limit).
using ByteSource = std::function<int(int wait_ms)>;

// Decodes one key. The first byte is waited for up to first_wait_ms; nothing
// comes back when none arrived (or the source ended).
//   printable and control bytes   that character (Enter is '\r', as typed)
//   ESC [ ... A/B/C/D, ESC O A..  the arrow's virtual-key code, no character;
//                                 a modifier parameter ("1;5C") sets the
//                                 Shift, Alt and Ctrl states
//   ESC alone                     character 27
//   any other sequence            one key with no character and no key code
//   a UTF-8 multi-byte character  one key with no character (the console's
//                                 ANSI code page has none for it)
std::optional<KEY_EVENT_RECORD> decode_key(const ByteSource &next, int first_wait_ms);

}  // namespace win32::console
