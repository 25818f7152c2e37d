// The finders, one function per format, each checking a signature of the
// format's first bytes. Every read goes through ByteSource::peek, which
// answers nothing for bytes the stream does not hold.
#include "type_finders.h"

#include <tlx/types.h>
#include <tlx/typefindfactory.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tlx::typefind {

std::span<const std::uint8_t> SpanSource::peek(std::int64_t offset, std::size_t size) const {
  const std::uint64_t total = bytes_.size();
  if (offset < 0) {
    if (!complete_) return {};
    const std::uint64_t back = -static_cast<std::uint64_t>(offset);
    if (back > total) return {};
    offset = static_cast<std::int64_t>(total - back);
  }
  const auto start = static_cast<std::uint64_t>(offset);
  if (start > total || size > total - start) return {};
  return bytes_.subspan(start, size);
}

namespace {

constexpr unsigned kMaximum = TLX_TYPE_FIND_MAXIMUM;
constexpr unsigned kLikely = TLX_TYPE_FIND_LIKELY;
constexpr unsigned kMinimum = TLX_TYPE_FIND_MINIMUM;

// Whether the stream holds text at offset.
bool starts_with(const ByteSource &source, std::int64_t offset, std::string_view text) {
  auto bytes = source.peek(offset, text.size());
  return !bytes.empty() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

std::uint32_t le32(std::span<const std::uint8_t> b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The most bytes of the start that are available, up to kMaxPeek.
std::span<const std::uint8_t> head(const ByteSource &source) {
  std::size_t size = kMaxPeek;
  if (const std::uint64_t length = source.length(); length != 0 && length < size) size = length;
  // Without a length, halve until the bytes are there.
  for (; size > 0; size /= 2) {
    if (auto bytes = source.peek(0, size); !bytes.empty()) return bytes;
  }
  return {};
}

// The offset after a UTF-8 byte-order mark, if there is one.
std::int64_t after_bom(const ByteSource &source) { return starts_with(source, 0, "\xEF\xBB\xBF") ? 3 : 0; }

Suggestion riff_form(const ByteSource &source, std::string_view form, const char *caps) {
  const bool riff = starts_with(source, 0, "RIFF") || starts_with(source, 0, "RF64");
  if (riff && starts_with(source, 8, form)) return {kMaximum, caps};
  return {};
}

Suggestion find_wav(const ByteSource &source) { return riff_form(source, "WAVE", "audio/x-wav"); }
Suggestion find_avi(const ByteSource &source) { return riff_form(source, "AVI ", "video/x-msvideo"); }

Suggestion find_au(const ByteSource &source) {
  if (starts_with(source, 0, ".snd")) return {kMaximum, "audio/x-au"};
  return {};
}

Suggestion find_y4m(const ByteSource &source) {
  if (starts_with(source, 0, "YUV4MPEG2 ")) return {kMaximum, "application/x-yuv4mpeg, y4mversion=(int)2"};
  return {};
}

// An EBML variable-length number at *pos: the count of leading zero bits
// of the first byte gives the length; with keep_marker the length bit
// stays (element IDs). False when it does not fit in what is available.
bool read_vint(std::span<const std::uint8_t> bytes, std::size_t *pos, bool keep_marker, std::uint64_t *value) {
  if (*pos >= bytes.size()) return false;
  const std::uint8_t first = bytes[*pos];
  int length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
  if (length > 8 || static_cast<std::size_t>(length) > bytes.size() - *pos) return false;
  std::uint64_t v = keep_marker ? first : first & (0xFF >> length);
  for (int i = 1; i < length; ++i) v = (v << 8) | bytes[*pos + i];
  *pos += length;
  *value = v;
  return true;
}

// The EBML header's DocType names the flavour of the file.
Suggestion find_ebml(const ByteSource &source) {
  constexpr std::uint64_t kEbmlId = 0x1A45DFA3, kDocTypeId = 0x4282;
  auto bytes = head(source);
  std::size_t pos = 0;
  std::uint64_t id = 0, size = 0;
  if (!read_vint(bytes, &pos, true, &id) || id != kEbmlId || !read_vint(bytes, &pos, false, &size)) return {};
  // The header's children are read within the header only.
  auto header = bytes.first(size < bytes.size() - pos ? pos + size : bytes.size());
  const std::size_t end = header.size();
  while (pos < end) {
    if (!read_vint(header, &pos, true, &id) || !read_vint(header, &pos, false, &size)) break;
    if (size > end - pos) break;
    if (id == kDocTypeId) {
      std::string_view doc(reinterpret_cast<const char *>(bytes.data() + pos), size);
      doc = doc.substr(0, doc.find('\0'));
      if (doc == "matroska") return {kMaximum, "video/x-matroska"};
      if (doc == "webm") return {kMaximum, "video/webm"};
      return {};
    }
    pos += size;
  }
  return {};
}

Suggestion find_ogg(const ByteSource &source) {
  if (starts_with(source, 0, "OggS")) return {kMaximum, "application/ogg"};
  return {};
}

Suggestion find_flac(const ByteSource &source) {
  if (starts_with(source, 0, "fLaC")) return {kMaximum, "audio/x-flac"};
  return {};
}

// "ID3", a major version below 0xFF, then four bytes of seven bits each.
Suggestion find_id3(const ByteSource &source) {
  auto b = source.peek(0, 10);
  if (b.empty() || std::memcmp(b.data(), "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF) return {};
  for (int i = 6; i < 10; ++i) {
    if (b[i] & 0x80) return {};
  }
  return {kMaximum, "application/x-id3"};
}

Suggestion find_png(const ByteSource &source) {
  if (starts_with(source, 0, "\x89PNG\r\n\x1A\n")) return {kMaximum, "image/png"};
  return {};
}

Suggestion find_jpeg(const ByteSource &source) {
  if (starts_with(source, 0, "\xFF\xD8\xFF")) return {kMaximum, "image/jpeg"};
  return {};
}

Suggestion find_gif(const ByteSource &source) {
  if (starts_with(source, 0, "GIF87a") || starts_with(source, 0, "GIF89a")) return {kMaximum, "image/gif"};
  return {};
}

// "BM", then a DIB header whose size is one of the known ones.
Suggestion find_bmp(const ByteSource &source) {
  auto b = source.peek(0, 18);
  if (b.empty() || b[0] != 'B' || b[1] != 'M') return {};
  const std::uint32_t dib = le32(b.subspan(14, 4));
  if (dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 || dib == 124) {
    return {kMaximum, "image/bmp"};
  }
  return {};
}

// "WEBVTT" alone on its line or followed by a blank.
Suggestion find_webvtt(const ByteSource &source) {
  const std::int64_t at = after_bom(source);
  if (!starts_with(source, at, "WEBVTT")) return {};
  auto next = source.peek(at + 6, 1);
  const bool at_end = source.length() == static_cast<std::uint64_t>(at + 6);
  if (at_end || (!next.empty() && (next[0] == ' ' || next[0] == '\t' || next[0] == '\n' || next[0] == '\r'))) {
    return {kMaximum, "application/x-subtitle-vtt"};
  }
  return {};
}

// Reads one or more decimal digits at *pos (at most max_digits).
bool digits(std::string_view text, std::size_t *pos, std::size_t min_digits, std::size_t max_digits) {
  std::size_t n = 0;
  while (*pos < text.size() && n < max_digits && text[*pos] >= '0' && text[*pos] <= '9') ++*pos, ++n;
  return n >= min_digits;
}

bool literal(std::string_view text, std::size_t *pos, std::string_view word) {
  if (text.substr(*pos, word.size()) != word) return false;
  *pos += word.size();
  return true;
}

// "00:00:01,000", with a comma or a full stop before the milliseconds.
bool timecode(std::string_view text, std::size_t *pos) {
  if (!digits(text, pos, 1, 3) || !literal(text, pos, ":") || !digits(text, pos, 2, 2) ||
      !literal(text, pos, ":") || !digits(text, pos, 2, 2))
    return false;
  if (*pos >= text.size() || (text[*pos] != ',' && text[*pos] != '.')) return false;
  ++*pos;
  return digits(text, pos, 1, 3);
}

bool line_end(std::string_view text, std::size_t *pos) {
  literal(text, pos, "\r");
  return literal(text, pos, "\n");
}

// A cue number on its own line, then "start --> end".
Suggestion find_subrip(const ByteSource &source) {
  auto bytes = head(source);
  std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  std::size_t pos = after_bom(source);
  while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
  if (!digits(text, &pos, 1, 9)) return {};
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (!line_end(text, &pos) || !timecode(text, &pos) || !literal(text, &pos, " --> ") || !timecode(text, &pos)) {
    return {};
  }
  return {kLikely, "application/x-subtitle"};
}

Suggestion find_xml(const ByteSource &source) {
  if (starts_with(source, after_bom(source), "<?xml")) return {kLikely, "application/xml"};
  return {};
}

// The length of the UTF-8 sequence a lead byte starts, 0 for a byte that
// cannot start one.
int sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_text_control(std::uint8_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f'; }

// Valid UTF-8 without control characters other than blanks. A sequence cut
// at the end of the bytes looked at counts as valid when the stream goes on.
Suggestion find_text(const ByteSource &source) {
  auto bytes = head(source);
  if (bytes.empty()) return {};
  const bool whole = source.length() == bytes.size();
  for (std::size_t i = 0; i < bytes.size();) {
    const int n = sequence_length(bytes[i]);
    if (n == 0 || (n == 1 && (is_text_control(bytes[i]) || bytes[i] == 0x7F))) return {};
    if (static_cast<std::size_t>(n) > bytes.size() - i) return whole ? Suggestion{} : Suggestion{kMinimum, "text/plain"};
    for (int k = 1; k < n; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return {};
    }
    // Overlong three- and four-byte forms, surrogates and code points past U+10FFFF.
    if ((bytes[i] == 0xE0 && bytes[i + 1] < 0xA0) || (bytes[i] == 0xED && bytes[i + 1] >= 0xA0) ||
        (bytes[i] == 0xF0 && bytes[i + 1] < 0x90) || (bytes[i] == 0xF4 && bytes[i + 1] >= 0x90))
      return {};
    i += n;
  }
  return {kMinimum, "text/plain"};
}

constexpr FinderEntry kFinders[] = {
    {"riff-wave", TLX_RANK_PRIMARY, find_wav, "wav", "audio/x-wav"},
    {"riff-avi", TLX_RANK_PRIMARY, find_avi, "avi", "video/x-msvideo"},
    {"sun-au", TLX_RANK_PRIMARY, find_au, "au,snd", "audio/x-au"},
    {"yuv4mpeg", TLX_RANK_PRIMARY, find_y4m, "y4m", "application/x-yuv4mpeg, y4mversion=(int)2"},
    {"ebml", TLX_RANK_PRIMARY, find_ebml, "mkv,mka,mk3d,webm", "video/x-matroska; video/webm"},
    {"ogg", TLX_RANK_PRIMARY, find_ogg, "ogg,oga,ogv,ogx", "application/ogg"},
    {"flac", TLX_RANK_PRIMARY, find_flac, "flac", "audio/x-flac"},
    {"id3", TLX_RANK_PRIMARY + 2, find_id3, "mp3,mp2,mp1,mpga", "application/x-id3"},
    {"png", TLX_RANK_PRIMARY + 3, find_png, "png", "image/png"},
    {"jpeg", TLX_RANK_PRIMARY + 15, find_jpeg, "jpg,jpe,jpeg", "image/jpeg"},
    {"gif", TLX_RANK_PRIMARY, find_gif, "gif", "image/gif"},
    {"bmp", TLX_RANK_PRIMARY, find_bmp, "bmp", "image/bmp"},
    {"webvtt", TLX_RANK_MARGINAL, find_webvtt, "vtt", "application/x-subtitle-vtt"},
    {"subrip", TLX_RANK_MARGINAL, find_subrip, "srt", "application/x-subtitle"},
    {"xml", TLX_RANK_MARGINAL, find_xml, "xml", "application/xml"},
    {"utf8-text", TLX_RANK_MARGINAL, find_text, "txt", "text/plain"},
};

}  // namespace

std::span<const FinderEntry> finders() { return kFinders; }

}  // namespace tlx::typefind
