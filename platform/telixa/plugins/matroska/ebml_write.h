// Writing EBML elements (the layout is in ebml_format.h). IDs go out with
// their marker bits, in as many bytes as the ID has; a payload size goes
// out in the shortest form, except that a master element opened with open()
// gets an eight-byte size (01 xx xx xx xx xx xx xx) filled in by close(), so
// that its children can be written before its size is known.
//
// Worked bytes: uint(0xD7, 1) gives D7 81 01 (TrackNumber, one byte, 1);
// text(0x86, "V_UNCOMPRESSED") gives 86 8E "V_UNCOMPRESSED".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tlx::ebml {

constexpr std::size_t kLongSizeLength = 8;
// An eight-byte size field with all value bits set: "unknown size".
constexpr std::uint64_t kUnknownSize = 0x00FFFFFFFFFFFFFF;
// Void: filler the reader skips.
constexpr std::uint32_t kVoid = 0xEC;

class Writer {
 public:
  void id(std::uint32_t id);
  // A size field of length bytes (1-8); 0: the shortest that holds size.
  void size(std::uint64_t size, std::size_t length = 0);
  // Unsigned integers in the fewest bytes, or in width bytes.
  void uint(std::uint32_t id, std::uint64_t value, std::size_t width = 0);
  void float64(std::uint32_t id, double value);
  void text(std::uint32_t id, std::string_view text);
  void binary(std::uint32_t id, std::span<const std::uint8_t> payload);
  // A Void element of exactly total bytes (at least 2).
  void fill(std::size_t total);
  void raw(std::span<const std::uint8_t> bytes);
  // A master element: open returns the mark close takes.
  std::size_t open(std::uint32_t id);
  void close(std::size_t mark);

  const std::vector<std::uint8_t> &bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }
  std::size_t length() const { return bytes_.size(); }
  void clear() { bytes_.clear(); }

 private:
  void be(std::uint64_t value, std::size_t width);
  std::vector<std::uint8_t> bytes_;
};

}  // namespace tlx::ebml
