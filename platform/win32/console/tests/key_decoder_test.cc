// Terminal byte sequences to key records, from a table. A pause between
// bursts of bytes is what tells a lone Escape from the start of a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_decoder.h"
#include "windows.h"

namespace {

using win32::console::decode_key;

// Bytes as a terminal delivers them: bursts, with a pause longer than the
// decoder waits between them.
class Bursts {
 public:
  explicit Bursts(std::vector<std::string> bursts) : bursts_(std::move(bursts)) {}

  int next(int) {
    if (burst_ >= bursts_.size()) return -1;
    if (offset_ < bursts_[burst_].size()) return static_cast<unsigned char>(bursts_[burst_][offset_++]);
    ++burst_;  // the pause: nothing within the wait
    offset_ = 0;
    return -1;
  }
  bool done() const { return burst_ >= bursts_.size(); }

 private:
  std::vector<std::string> bursts_;
  size_t burst_ = 0;
  size_t offset_ = 0;
};

struct Key {
  WORD virtual_key;
  int character;
  DWORD control_state;
  bool operator==(const Key &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Key &key) {
  return out << "{vk " << key.virtual_key << ", char " << key.character << ", state " << key.control_state << "}";
}

std::vector<Key> decode_all(std::vector<std::string> bursts) {
  Bursts source(std::move(bursts));
  const win32::console::ByteSource next = [&source](int wait_ms) { return source.next(wait_ms); };
  std::vector<Key> keys;
  while (!source.done()) {
    const auto key = decode_key(next, 0);
    if (!key) continue;
    EXPECT_TRUE(key->bKeyDown);
    EXPECT_EQ(key->wRepeatCount, 1);
    keys.push_back({key->wVirtualKeyCode, static_cast<unsigned char>(key->uChar.AsciiChar),
                    key->dwControlKeyState});
  }
  return keys;
}

struct Case {
  const char *what;
  std::vector<std::string> bursts;
  std::vector<Key> keys;
};

constexpr Key kNoCharacter{0, 0, 0};

const Case kCases[] = {
    {"letters and digits", {"kK5"}, {{'K', 'k', 0}, {'K', 'K', SHIFT_PRESSED}, {'5', '5', 0}}},
    {"space, enter, tab, backspace", {" \r\t\x7f"},
     {{VK_SPACE, ' ', 0}, {VK_RETURN, '\r', 0}, {VK_TAB, '\t', 0}, {VK_BACK, 0x7f, 0}}},
    {"punctuation has no key code", {"+-<>"}, {{0, '+', 0}, {0, '-', 0}, {0, '<', 0}, {0, '>', 0}}},
    {"control characters", {"\x01\x1a"}, {{0, 1, 0}, {0, 26, 0}}},
    {"CSI arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D"},
     {{VK_UP, 0, 0}, {VK_DOWN, 0, 0}, {VK_RIGHT, 0, 0}, {VK_LEFT, 0, 0}}},
    {"SS3 arrows", {"\x1bOA\x1bOD"}, {{VK_UP, 0, 0}, {VK_LEFT, 0, 0}}},
    {"arrows with modifiers", {"\x1b[1;2C\x1b[1;5D\x1b[1;3A\x1b[1;8B"},
     {{VK_RIGHT, 0, SHIFT_PRESSED},
      {VK_LEFT, 0, LEFT_CTRL_PRESSED},
      {VK_UP, 0, LEFT_ALT_PRESSED},
      {VK_DOWN, 0, SHIFT_PRESSED | LEFT_ALT_PRESSED | LEFT_CTRL_PRESSED}}},
    {"SS3 arrow with a modifier", {"\x1bO5C"}, {{VK_RIGHT, 0, LEFT_CTRL_PRESSED}}},
    {"Escape alone, after a pause", {"\x1b", "q"}, {{VK_ESCAPE, 27, 0}, {'Q', 'q', 0}}},
    {"Escape at the end of input", {"\x1b"}, {{VK_ESCAPE, 27, 0}}},
    {"function keys and others are one key each", {"\x1b[15~\x1b[H\x1bOP\x1b[3;5~x"},
     {kNoCharacter, kNoCharacter, kNoCharacter, kNoCharacter, {'X', 'x', 0}}},
    {"private and intermediate sequences", {"\x1b[?1;2A\x1b[ A\x1b[<0;1;1M"}, {kNoCharacter, kNoCharacter, kNoCharacter}},
    {"Alt with a key", {"\x1bq", "k"}, {kNoCharacter, {'K', 'k', 0}}},
    {"a sequence cut short by a pause", {"\x1b[1;", "k"}, {kNoCharacter, {'K', 'k', 0}}},
    {"UTF-8 characters are one key each", {"\xc3\xa9\xe2\x86\x92\xf0\x9f\x98\x80k"},
     {kNoCharacter, kNoCharacter, kNoCharacter, {'K', 'k', 0}}},
    {"a stray continuation byte", {"\x80k"}, {kNoCharacter, {'K', 'k', 0}}},
};

TEST(KeyDecoder, DecodesTerminalInputIntoKeyRecords) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_all(c.bursts), c.keys);
  }
}

TEST(KeyDecoder, GivesNothingWhenNoByteCame) {
  const win32::console::ByteSource none = [](int) { return -1; };
  EXPECT_FALSE(decode_key(none, 0).has_value());
}

}  // namespace
