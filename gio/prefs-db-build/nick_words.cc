#include "nick_words.h"

#include <algorithm>

namespace prefs {
namespace {

constexpr guint8 kValueMarker = 0xFF;
constexpr guint8 kAliasMarker = 0xFE;
constexpr guint8 kEndMarker = 0xFF;

// The string words of one string: at most kMaxWords, kept in place so that
// looking a string up allocates nothing.
struct StringWords {
  static constexpr gsize kMaxWords = (kMaxNickWordsString + 6) / 4;
  guint32 words[kMaxWords];
  gsize count = 0;

  const guint32 *begin() const { return words; }
  const guint32 *end() const { return words + count; }
};

// The string words of string with its marker; none for a string too long to
// be stored.
StringWords string_words(std::string_view string, guint8 marker) {
  StringWords result;
  if (string.size() > kMaxNickWordsString) return result;
  result.count = std::max<gsize>(2, (string.size() + 6) / 4);
  guint8 bytes[4 * StringWords::kMaxWords] = {};
  bytes[0] = marker;
  std::copy(string.begin(), string.end(), bytes + 1);
  bytes[4 * result.count - 1] = kEndMarker;
  for (gsize i = 0; i < result.count; ++i)
    result.words[i] =
        bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | guint32{bytes[4 * i + 3]} << 24;
  return result;
}

}  // namespace

void nick_words_append_item(NickWords &words, std::string_view string, guint32 value) {
  words.push_back(value);
  const StringWords string_part = string_words(string, kValueMarker);
  words.insert(words.end(), string_part.begin(), string_part.end());
}

bool nick_words_append_alias(NickWords &words, std::string_view alias, std::string_view target) {
  gssize index = nick_words_find_string(words, target, NickKind::kValue);
  if (index < 0) return false;
  words.push_back(static_cast<guint32>(index));
  const StringWords string_part = string_words(alias, kAliasMarker);
  words.insert(words.end(), string_part.begin(), string_part.end());
  return true;
}

// Scans the words after the first for the string's words. After a partial
// match of j words the scan moves on by j: no match can start inside them,
// since only a string's first word begins with a marker byte.
gssize nick_words_find_string(const NickWords &words, std::string_view string, NickKind kind) {
  if (words.empty() || string.size() > kMaxNickWordsString) return -1;
  const StringWords wanted = string_words(string, kind == NickKind::kAlias ? kAliasMarker : kValueMarker);
  const gsize haystack = words.size() - 1;
  gsize position = 0;
  while (haystack - position >= wanted.count) {
    gsize matched = 0;
    while (matched < wanted.count && words[1 + position + matched] == wanted.words[matched]) ++matched;
    if (matched == wanted.count) return static_cast<gssize>(position);
    position += std::max<gsize>(matched, 1);
  }
  return -1;
}

gssize nick_words_find_integer(const NickWords &words, guint32 value) {
  for (gsize i = 0; i + 1 < words.size(); ++i) {
    if (words[i] != value) continue;
    if (i > 0 && (words[i - 1] >> 24) != kEndMarker) continue;
    if ((words[i + 1] & 0xFF) != kValueMarker) continue;
    return static_cast<gssize>(i);
  }
  return -1;
}

bool is_valid_choices(GVariant *value, const NickWords &words) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    return nick_words_find_string(words, g_variant_get_string(value, nullptr), NickKind::kValue) >= 0;
  gsize count = g_variant_n_children(value);
  for (gsize i = 0; i < count; ++i) {
    GVariant *child = g_variant_get_child_value(value, i);
    bool valid = is_valid_choices(child, words);
    g_variant_unref(child);
    if (!valid) return false;
  }
  return true;
}

}  // namespace prefs
