// Reading the Sun AU header.
#include "au_format.h"

#include <cstring>
#include <string_view>

namespace tlx::au {
namespace {

// Decodes the fixed header fields, checks them and splits the annotation into key and value pairs.
// parse_header fills a local Header and hands it over only on success, so a failed call leaves the
// caller's untouched. It uses sample_bytes to reject encodings that have no known width.
std::uint32_t be32(const std::uint8_t *p) {
  // The first byte is widened before the shift, as 0x80 or more shifted by 24 does not fit a
  // signed int.
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// "key=value" lines of the annotation; text without "=" is left out.
void read_annotation(std::string_view text, Header *header) {
  text = text.substr(0, text.find('\0'));
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t eq = line.find('=');
    // Only the first "=" splits, so "comment=a=b" has the value "a=b"; a line with an empty key is
    // skipped.
    if (eq == std::string_view::npos || eq == 0) continue;
    header->annotation.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
}

}  // namespace

std::size_t sample_bytes(std::uint32_t encoding) {
  switch (encoding) {
    case kMulaw:
    case kAlaw:
    case kLinear8: return 1;
    case kLinear16: return 2;
    case kLinear24: return 3;
    case kLinear32:
    case kFloat: return 4;
    case kDouble: return 8;
    default: return 0;
  }
}

bool parse_header(std::span<const std::uint8_t> bytes, Header *header, std::string *error) {
  if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), ".snd", 4) != 0) {
    *error = "no .snd header";
    return false;
  }
  Header h;
  h.data_offset = be32(bytes.data() + 4);
  h.data_size = be32(bytes.data() + 8);
  h.encoding = be32(bytes.data() + 12);
  h.rate = be32(bytes.data() + 16);
  h.channels = be32(bytes.data() + 20);
  // Also keeps the annotation length below, data_offset - kHeaderSize, from wrapping.
  if (h.data_offset < kHeaderSize) {
    *error = "data offset " + std::to_string(h.data_offset) + " is inside the header";
    return false;
  }
  if (sample_bytes(h.encoding) == 0) {
    *error = "encoding " + std::to_string(h.encoding) + " is not one we read";
    return false;
  }
  if (h.channels == 0 || h.channels > 64 || h.rate == 0 || h.rate > 0x7FFFFFFF) {
    *error = std::to_string(h.channels) + " channels at " + std::to_string(h.rate) + " Hz";
    return false;
  }
  // With fewer bytes the call still succeeds, without annotation; AuReader thus learns data_offset
  // from the first 24 bytes.
  if (bytes.size() >= h.data_offset) {
    read_annotation({reinterpret_cast<const char *>(bytes.data()) + kHeaderSize, h.data_offset - kHeaderSize}, &h);
  }
  *header = std::move(h);
  return true;
}

}  // namespace tlx::au
