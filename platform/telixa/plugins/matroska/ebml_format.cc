/*
 * Decodes EBML from byte spans without copying payloads, except for texts. read_header takes the
 * ID and size from the front of the bytes, and Children::next calls it repeatedly on what is left
 * of a parent, handing out each payload as a view into the caller's memory. The value readers then
 * turn such a payload into a number or a string. Those views are valid only while the underlying
 * bytes are.
 */
#include "ebml_format.h"

#include <bit>
#include <cstring>

namespace tlx::ebml {

namespace {

// The length of a variable-length integer from its first byte (1-8), 0
// when it has no marker bit.
std::size_t vint_length(std::uint8_t first) { return first == 0 ? 0 : std::countl_zero(first) + 1; }

}  // namespace

Read read_header(Bytes bytes, Header *header, std::string *error) {
  if (bytes.empty()) return Read::kNeedMore;
  const std::size_t id_length = vint_length(bytes[0]);
  if (id_length == 0 || id_length > kMaxIdLength) {
    *error = "an element ID starts with byte " + std::to_string(bytes[0]) + ", which is no ID";
    return Read::kError;
  }
  // The size field's first byte gives its length, so at least one byte past the ID must be present
  // before it is read below.
  if (bytes.size() <= id_length) return Read::kNeedMore;
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < id_length; ++i) id = (id << 8) | bytes[i];
  const std::size_t size_length = vint_length(bytes[id_length]);
  if (size_length == 0) {
    *error = "the size of element " + std::to_string(id) + " is longer than eight bytes";
    return Read::kError;
  }
  if (bytes.size() < id_length + size_length) return Read::kNeedMore;
  std::uint64_t size = 0;
  const std::size_t got = read_vint(bytes.subspan(id_length), &size);
  if (got == 0) return Read::kNeedMore;
  // A field of n bytes has 7n value bits. For one byte this is 0x7F, so the size byte 0xFF means
  // unknown while 0xFE means 126.
  const std::uint64_t all_ones = (std::uint64_t{1} << (7 * size_length)) - 1;
  // The header is filled in only once everything has been read, so a caller told kNeedMore can
  // retry from the same start with more bytes.
  header->id = id;
  header->unknown_size = size == all_ones;
  header->size = header->unknown_size ? 0 : size;
  header->header_length = id_length + size_length;
  return Read::kOk;
}

std::size_t read_vint(Bytes bytes, std::uint64_t *value) {
  if (bytes.empty()) return 0;
  const std::size_t length = vint_length(bytes[0]);
  if (length == 0 || length > bytes.size()) return 0;
  // Clears the marker and the zeros before it: 40 7F has length 2, the mask is 0x3F, and the value
  // is 127.
  std::uint64_t v = bytes[0] & (0xFFu >> length);
  for (std::size_t i = 1; i < length; ++i) v = (v << 8) | bytes[i];
  *value = v;
  return length;
}

bool read_unsigned(Bytes payload, std::uint64_t *value) {
  // An empty payload passes and reads as 0.
  if (payload.size() > 8) return false;
  std::uint64_t v = 0;
  for (std::uint8_t b : payload) v = (v << 8) | b;
  *value = v;
  return true;
}

bool read_signed(Bytes payload, std::int64_t *value) {
  // One byte FF reads as 255 and is extended to -1. A full eight bytes already carry their sign,
  // and a shift by 64 would be undefined.
  std::uint64_t v = 0;
  if (!read_unsigned(payload, &v)) return false;
  // Sign-extend from the payload's top bit.
  if (!payload.empty() && payload.size() < 8 && (payload[0] & 0x80)) v |= ~std::uint64_t{0} << (8 * payload.size());
  *value = static_cast<std::int64_t>(v);
  return true;
}

bool read_float(Bytes payload, double *value) {
  std::uint64_t bits = 0;
  switch (payload.size()) {
    case 0: *value = 0; return true;
    case 4: {
      read_unsigned(payload, &bits);
      *value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
      return true;
    }
    case 8:
      read_unsigned(payload, &bits);
      *value = std::bit_cast<double>(bits);
      return true;
    default: return false;
  }
}

std::string read_text(Bytes payload) {
  const auto *text = reinterpret_cast<const char *>(payload.data());
  return std::string(text, strnlen(text, payload.size()));
}

bool Children::next(std::uint32_t *id, Bytes *payload) {
  // Once an error is set the walk stays stopped, so a loop on next() ends and error() can be
  // checked afterwards.
  if (rest_.empty() || !error_.empty()) return false;
  Header header;
  switch (read_header(rest_, &header, &error_)) {
    case Read::kError: return false;
    case Read::kNeedMore: error_ = "an element header runs past the end of its parent"; return false;
    case Read::kOk: break;
  }
  if (header.unknown_size) {
    error_ = "element " + std::to_string(header.id) + " has an unknown size inside an element read whole";
    return false;
  }
  const std::size_t room = rest_.size() - header.header_length;
  // Comparing in 64 bits before the casts below ensures that the size fits size_t and that subspan
  // stays in range.
  if (header.size > room) {
    error_ = "element " + std::to_string(header.id) + " of " + std::to_string(header.size) +
             " bytes runs past the end of its parent (" + std::to_string(room) + " bytes left)";
    return false;
  }
  *id = header.id;
  *payload = rest_.subspan(header.header_length, static_cast<std::size_t>(header.size));
  rest_ = rest_.subspan(header.header_length + static_cast<std::size_t>(header.size));
  return true;
}

}  // namespace tlx::ebml
