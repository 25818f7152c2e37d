// The RIFF WAVE file: the header the writer puts in front of the samples
// and the records a reader checks.
//
// All integers are little-endian. A file is a RIFF chunk holding chunks of
// an ID, a 32-bit size and that many bytes, plus one pad byte when the size
// is odd. The writer's header is always laid out in this order:
//
//   OFFSET  SIZE  DESCRIPTION
//      0      4   "RIFF" ("RF64" once the file passes 4 GiB)
//      4      4   bytes after this field (0xFFFFFFFF in an RF64 file)
//      8      4   "WAVE"
//     12      4   "JUNK", turned into "ds64" for an RF64 file
//     16      4   28
//     20      8   ds64: bytes after offset 8 (the RIFF size in 64 bits)
//     28      8   ds64: the data chunk's size
//     36      8   ds64: frames
//     44      4   ds64: 0 (no table of other chunk sizes)
//     48      4   "fmt "
//     52      4   16 for PCM, 18 for float and G.711, 40 for WAVE_FORMAT_EXTENSIBLE
//     56      2   format tag: 1 PCM, 3 IEEE float, 6 A-law, 7 µ-law, 0xFFFE extensible
//     58      2   channels
//     60      4   frames per second
//     64      4   bytes per second (rate * block align)
//     68      2   block align (bytes per frame)
//     70      2   bits per sample
//     72      2   (float, extensible) bytes that follow: 0, or 22
//     74      2   (extensible) valid bits per sample
//     76      4   (extensible) channel mask, WAV speaker bits below
//     80     16   (extensible) sub-format GUID: the format tag, then
//                 00 00 10 00 80 00 00 aa 00 38 9b 71
//      …      12  (float, extensible) "fact", 4, frames (32 bits, clipped)
//      …          (with tags) "LIST", size, "INFO", then per tag an ID such
//                 as "INAM", the size, the text with its NUL, a pad byte
//      …       8  "data", the samples' size (0xFFFFFFFF in an RF64 file)
//
// WAVE_FORMAT_EXTENSIBLE is used for more than two channels, or when the
// channel mask is not the usual one for one or two channels; channels are
// interleaved in the order of their mask bits. The JUNK chunk keeps room
// for the 64-bit sizes, so a writer can turn a file that grew past 4 GiB
// into RF64 by rewriting the header in place.
//
// Example: 16-bit stereo at 22050 Hz, no tags, 400 bytes of samples:
//   52 49 46 46 d8 01 00 00 57 41 56 45  4a 55 4e 4b 1c 00 00 00 (28 zero bytes)
//   66 6d 74 20 10 00 00 00 01 00 02 00 22 56 00 00 88 58 01 00 04 00 10 00
//   64 61 74 61 90 01 00 00
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tlx::wav {

constexpr std::size_t kChunkHeaderSize = 8;
constexpr std::size_t kRiffSizeOffset = 4;
constexpr std::size_t kJunkOffset = 12;
constexpr std::uint32_t kJunkSize = 28;
constexpr std::size_t kFmtOffset = 48;
constexpr std::uint32_t kFmtSizePcm = 16;
constexpr std::uint32_t kFmtSizeFloat = 18;
constexpr std::uint32_t kFmtSizeExtensible = 40;
constexpr std::uint16_t kExtensibleExtraSize = 22;
constexpr std::uint32_t kFactSize = 4;
constexpr std::uint32_t kSizeInRf64 = 0xFFFFFFFF;  // the 32-bit fields of an RF64 file

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatAlaw = 6;   // G.711 A-law, 8 bits a sample
constexpr std::uint16_t kFormatMulaw = 7;  // G.711 µ-law, 8 bits a sample
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The GUID of a sub-format after its first two bytes (the format tag).
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

// WAV speaker bits in mask order.
enum SpeakerBit : std::uint32_t {
  kFrontLeft = 1u << 0,
  kFrontRight = 1u << 1,
  kFrontCenter = 1u << 2,
  kLowFrequency = 1u << 3,
  kBackLeft = 1u << 4,
  kBackRight = 1u << 5,
  kFrontLeftOfCenter = 1u << 6,
  kFrontRightOfCenter = 1u << 7,
  kBackCenter = 1u << 8,
  kSideLeft = 1u << 9,
  kSideRight = 1u << 10,
  kTopCenter = 1u << 11,
  kTopFrontLeft = 1u << 12,
  kTopFrontCenter = 1u << 13,
  kTopFrontRight = 1u << 14,
  kTopBackLeft = 1u << 15,
  kTopBackCenter = 1u << 16,
  kTopBackRight = 1u << 17,
};
constexpr int kSpeakerBits = 18;

// The sample layout of the fmt chunk.
struct Format {
  std::uint16_t tag = kFormatPcm;  // kFormatPcm, kFormatFloat, kFormatAlaw or kFormatMulaw
  std::uint16_t channels = 0;      // 1..65535
  std::uint32_t rate = 0;          // frames per second
  std::uint16_t bits = 0;          // 8, 16, 24, 32 (PCM) or 32, 64 (float)
  std::uint32_t channel_mask = 0;  // WAV speaker bits; 0 for unpositioned channels
  bool operator==(const Format &) const = default;
};

// One LIST/INFO entry: a four-letter ID ("INAM") and UTF-8 text.
struct InfoTag {
  std::string id;
  std::string text;
};

// Whether the format needs WAVE_FORMAT_EXTENSIBLE.
bool needs_extensible(const Format &format);
// The usual mask for one and two channels (front centre; front pair).
std::uint32_t default_channel_mask(int channels);

// The whole header for data_size bytes of samples. Its length depends on
// the format and tags only, so the header written first is rewritten in
// place at the end with the final size. Past 4 GiB it is an RF64 header.
std::vector<std::uint8_t> write_header(const Format &format, std::span<const InfoTag> tags, std::uint64_t data_size);

// Reads the fmt chunk's payload; false with a one-line reason in *error
// when (1) it is shorter than 16 bytes, (2) the tag is not PCM, float or
// extensible (with a PCM or float sub-format of 22 extra bytes), (3) there
// are no channels or no rate, or (4) the block align is not channels times
// the bytes per sample. Success only means no fault was found.
bool parse_fmt(std::span<const std::uint8_t> payload, Format *format, std::string *error);

}  // namespace tlx::wav
