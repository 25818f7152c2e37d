// Writes EBML for the tests: elements as readable nested calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlx::ebml::test {

using Blob = std::vector<std::uint8_t>;

// The ID's bytes as written (marker kept), then the size in the shortest form.
inline Blob element(std::uint32_t id, const Blob &payload) {
  Blob out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((id >> shift) != 0 || shift == 0) out.push_back(static_cast<std::uint8_t>(id >> shift));
  }
  const std::uint64_t size = payload.size();
  int length = 1;
  while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
  for (int i = length - 1; i >= 0; --i) {
    std::uint8_t b = static_cast<std::uint8_t>(size >> (8 * i));
    if (i == length - 1) b |= static_cast<std::uint8_t>(0x80 >> (length - 1));
    out.push_back(b);
  }
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// An element of unknown size (eight bytes of all ones), as a writer that
// cannot go back writes a Segment or a Cluster: the payload follows.
inline Blob unknown_size_element(std::uint32_t id, const Blob &payload) {
  Blob out = element(id, {});
  out.pop_back();  // the size byte of the empty payload
  out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Blob join(std::initializer_list<Blob> parts) {
  Blob out;
  for (const Blob &part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Blob uint_element(std::uint32_t id, std::uint64_t value) {
  Blob payload;
  for (int i = 7; i >= 0; --i) {
    if (!payload.empty() || (value >> (8 * i)) != 0 || i == 0) payload.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  return element(id, payload);
}

inline Blob text_element(std::uint32_t id, const std::string &text) { return element(id, Blob(text.begin(), text.end())); }

inline Blob float_element(std::uint32_t id, double value) {
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof value);
  __builtin_memcpy(&bits, &value, sizeof bits);
  Blob payload;
  for (int i = 7; i >= 0; --i) payload.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return element(id, payload);
}

}  // namespace tlx::ebml::test
