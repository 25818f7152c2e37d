// Terminal input to key-down records: see key_decoder.h.
#include "key_decoder.h"

#include <string>

#include "winuser.h"

namespace win32::console {

namespace {

constexpr int kEscape = 0x1B;

KEY_EVENT_RECORD key_down(WORD virtual_key, CHAR character, DWORD control_state) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = TRUE;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtual_key;
  key.uChar.AsciiChar = character;
  key.dwControlKeyState = control_state;
  return key;
}

// The key code a Windows keyboard gives for a character typed as one byte.
WORD virtual_key_of(int byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<WORD>(byte - 'a' + 'A');
  if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) return static_cast<WORD>(byte);
  switch (byte) {
    case ' ': return VK_SPACE;
    case '\r': return VK_RETURN;
    case '\t': return VK_TAB;
    case 0x7F: return VK_BACK;
    case kEscape: return VK_ESCAPE;
    default: return 0;
  }
}

KEY_EVENT_RECORD character_key(int byte) {
  DWORD state = (byte >= 'A' && byte <= 'Z') ? SHIFT_PRESSED : 0;
  return key_down(virtual_key_of(byte), static_cast<CHAR>(byte), state);
}

KEY_EVENT_RECORD unnamed_key() { return key_down(0, 0, 0); }

WORD arrow_of(int final_byte) {
  switch (final_byte) {
    case 'A': return VK_UP;
    case 'B': return VK_DOWN;
    case 'C': return VK_RIGHT;
    case 'D': return VK_LEFT;
    default: return 0;
  }
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
DWORD control_state_of(int modifier) {
  if (modifier < 2) return 0;
  const int bits = modifier - 1;
  DWORD state = 0;
  if (bits & 1) state |= SHIFT_PRESSED;
  if (bits & 2) state |= LEFT_ALT_PRESSED;
  if (bits & 4) state |= LEFT_CTRL_PRESSED;
  return state;
}

bool is_parameter_byte(int byte) { return byte >= 0x30 && byte <= 0x3F; }
bool is_intermediate_byte(int byte) { return byte >= 0x20 && byte <= 0x2F; }
bool is_final_byte(int byte) { return byte >= 0x40 && byte <= 0x7E; }

// The modifier of an arrow's parameters: none, "1;m" or "m" with digits only.
std::optional<int> arrow_modifier(const std::string &parameters) {
  if (parameters.find_first_not_of("0123456789;") != std::string::npos) return std::nullopt;
  const size_t last = parameters.rfind(';');
  const std::string modifier = last == std::string::npos ? parameters : parameters.substr(last + 1);
  if (modifier.empty()) return 1;
  if (modifier.size() > 2) return std::nullopt;
  return std::stoi(modifier);
}

// The rest of a CSI or SS3 sequence after its introducer: parameters,
// intermediates, final byte. A sequence cut short by a pause is still one key.
KEY_EVENT_RECORD control_sequence(const ByteSource &next) {
  std::string parameters;
  bool plain = true;  // parameters only, then the final byte
  for (;;) {
    const int byte = next(kSequencePauseMs);
    if (byte < 0) return unnamed_key();
    if (is_final_byte(byte)) {
      const WORD arrow = arrow_of(byte);
      const std::optional<int> modifier = plain ? arrow_modifier(parameters) : std::nullopt;
      if (arrow == 0 || !modifier) return unnamed_key();
      return key_down(arrow, 0, control_state_of(*modifier));
    }
    if (is_parameter_byte(byte) && plain) {
      parameters.push_back(static_cast<char>(byte));
    } else if (is_intermediate_byte(byte) || is_parameter_byte(byte)) {
      plain = false;
    } else {
      return unnamed_key();  // not a sequence byte: the sequence ends here
    }
  }
}

KEY_EVENT_RECORD escape_sequence(const ByteSource &next) {
  const int second = next(kSequencePauseMs);
  if (second < 0) return character_key(kEscape);
  if (second == '[' || second == 'O') return control_sequence(next);
  return unnamed_key();  // Alt with a key, or a sequence we do not name
}

// The continuation bytes a UTF-8 lead byte announces; 0 for a byte that
// cannot start a multi-byte character.
int continuation_count(int lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

KEY_EVENT_RECORD multibyte_character(const ByteSource &next, int lead) {
  for (int i = continuation_count(lead); i > 0; --i) {
    const int byte = next(kSequencePauseMs);
    // A byte that does not continue the character ends it (malformed input).
    if (byte < 0 || (byte & 0xC0) != 0x80) break;
  }
  return unnamed_key();
}

}  // namespace

std::optional<KEY_EVENT_RECORD> decode_key(const ByteSource &next, int first_wait_ms) {
  const int first = next(first_wait_ms);
  if (first < 0) return std::nullopt;
  if (first == kEscape) return escape_sequence(next);
  if (first >= 0x80) return multibyte_character(next, first);
  return character_key(first);
}

}  // namespace win32::console
