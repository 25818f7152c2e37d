// Writing EBML elements.
#include "ebml_write.h"

#include <cstring>

namespace tlx::ebml {

namespace {

// The fewest bytes that hold the value, at least one, so 0 takes one byte and 0x4282 two. Stopping
// at 8 avoids a shift by 64.
std::size_t bytes_for(std::uint64_t value) {
  std::size_t width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return width;
}

}  // namespace

void Writer::be(std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Writer::id(std::uint32_t id) { be(id, bytes_for(id)); }

void Writer::size(std::uint64_t size, std::size_t length) {
  if (length == 0) {
    // A length of n bytes holds 7n value bits, and all bits set is kept
    // for "unknown".
    length = 1;
    while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
  }
  // The marker sits just above the value bits, so size must fit in 7 * length bits. For 126 the
  // result is FE; 127 would look like "unknown" in one byte and goes out as 40 7F.
  const std::uint64_t marker = std::uint64_t{1} << (7 * length);
  be(marker | size, length);
}

// A width given by the caller must be large enough for value, as be() writes only the low width
// bytes.
void Writer::uint(std::uint32_t id_value, std::uint64_t value, std::size_t width) {
  if (width == 0) width = bytes_for(value);
  id(id_value);
  size(width);
  be(value, width);
}

void Writer::float64(std::uint32_t id_value, double value) {
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  id(id_value);
  size(8);
  be(bits, 8);
}

void Writer::text(std::uint32_t id_value, std::string_view text) {
  binary(id_value, std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

void Writer::binary(std::uint32_t id_value, std::span<const std::uint8_t> payload) {
  id(id_value);
  size(payload.size());
  raw(payload);
}

// The total includes the ID and size bytes: 128 is 1 + 1 + 126, and 129 is 1 + 8 + 120.
void Writer::fill(std::size_t total) {
  id(kVoid);
  // One size byte holds up to 126; past that, eight.
  if (total - 2 <= 126) {
    size(total - 2, 1);
    bytes_.resize(bytes_.size() + total - 2, 0);
  } else {
    size(total - 1 - kLongSizeLength, kLongSizeLength);
    bytes_.resize(bytes_.size() + total - 1 - kLongSizeLength, 0);
  }
}

void Writer::raw(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

std::size_t Writer::open(std::uint32_t id_value) {
  id(id_value);
  // An offset rather than a pointer, since bytes_ may move as the children are appended.
  const std::size_t mark = bytes_.size();
  size(0, kLongSizeLength);
  return mark;
}

void Writer::close(std::size_t mark) {
  // Everything after the size field counts as payload, so close() has to follow the last child and
  // come before any sibling.
  const std::uint64_t payload = bytes_.size() - mark - kLongSizeLength;
  Writer field;
  field.size(payload, kLongSizeLength);
  std::memcpy(bytes_.data() + mark, field.bytes_.data(), kLongSizeLength);
}

}  // namespace tlx::ebml
