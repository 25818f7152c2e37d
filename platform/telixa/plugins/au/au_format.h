// The Sun AU file: a header, an annotation, then the samples.
//
// All integers are big-endian (most significant byte first).
//
//   OFFSET  SIZE  DESCRIPTION
//      0      4   ".snd"
//      4      4   offset of the samples from the start, >= 24
//      8      4   bytes of samples; 0xFFFFFFFF when unknown
//     12      4   encoding: 1 mu-law, 2..5 signed integers of 8, 16, 24 and
//                 32 bits, 6 IEEE single, 7 IEEE double, 27 A-law
//     16      4   frames per second
//     20      4   channels, interleaved
//     24      …   annotation up to the samples: text, often "key=value"
//                 lines, padded with NUL bytes
//
// Example: 16-bit mono at 8000 Hz, 32 bytes of header, 1600 bytes:
//   2e 73 6e 64 00 00 00 20 00 00 06 40 00 00 00 03 00 00 1f 40 00 00 00 01
//   then 8 bytes of annotation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tlx::au {

constexpr std::size_t kHeaderSize = 24;
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;

enum Encoding : std::uint32_t {
  kMulaw = 1,
  kLinear8 = 2,
  kLinear16 = 3,
  kLinear24 = 4,
  kLinear32 = 5,
  kFloat = 6,
  kDouble = 7,
  kAlaw = 27,
};

struct Header {
  std::uint32_t data_offset = 0;
  std::uint32_t data_size = kUnknownSize;
  std::uint32_t encoding = 0;
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::vector<std::pair<std::string, std::string>> annotation;  // "key=value" lines, in order
};

// Bytes per sample of an encoding, 0 for one we do not read.
std::size_t sample_bytes(std::uint32_t encoding);

// Reads the header from the first kHeaderSize bytes and the annotation
// from the rest of bytes (which must hold data_offset bytes); false with a
// one-line reason when (1) the magic is missing, (2) the data offset is
// below 24, (3) the encoding is not one we read, or (4) there are no
// channels, more than 64, or no rate.
bool parse_header(std::span<const std::uint8_t> bytes, Header *header, std::string *error);

}  // namespace tlx::au
