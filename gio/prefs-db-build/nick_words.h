// The packed string lists of enumerated types, flags types and choice lists,
// stored unchanged in the compiled database so that readers can map between
// strings and numbers without parsing.
//
// The list is a sequence of little-endian 32-bit words, one entry after the
// other. An entry is a value word followed by the string words of one string:
//
//   WORD   DESCRIPTION
//     0    value: a nick's number, a flag's single bit, 0 for a choice, or for
//          an alias the index of its target entry's value word
//    1..n  byte 0: 0xFF for a value string, 0xFE for an alias; then the
//          string and one NUL; zero bytes; the very last byte is 0xFF.
//          n = max(2, (length + 6) / 4)
//
// Example: red = 0, blue = 1 and the alias crimson for red are the words
// 00000000 646572FF FF000000 00000001 756C62FF FF000065 00000000 697263FE
// 6E6F736D FF000000.
#pragma once

#include <glib.h>

#include <string_view>
#include <vector>

namespace prefs {

// The longest string that gets string words; longer ones are refused by the
// schema checks.
constexpr gsize kMaxNickWordsString = 65;

using NickWords = std::vector<guint32>;

enum class NickKind { kValue, kAlias };

// Appends an entry for a value string (a nick or a choice).
void nick_words_append_item(NickWords &words, std::string_view string, guint32 value);

// Appends an alias of target; false, appending nothing, when target is not a
// value string of words.
bool nick_words_append_alias(NickWords &words, std::string_view alias, std::string_view target);

// The index of the value word of the entry holding string as a value string
// or an alias, or -1.
gssize nick_words_find_string(const NickWords &words, std::string_view string, NickKind kind);

// The index of a value word holding value and followed by a value string, or -1.
gssize nick_words_find_integer(const NickWords &words, guint32 value);

// Whether every string in value (a string, or arrays and maybes of strings)
// is a value string of words.
bool is_valid_choices(GVariant *value, const NickWords &words);

}  // namespace prefs
