// EBML, the byte layout of Matroska files: a tree of elements, each
//
//   OFFSET  SIZE   DESCRIPTION
//      0    1-4    ID: a variable-length integer whose marker bits are kept
//                  (1xxxxxxx one byte, 01xxxxxx two bytes, ... 0001xxxx four)
//      n    1-8    payload size: a variable-length integer without its marker
//                  (the count of leading zero bits + 1 gives the length);
//                  all value bits set means "unknown size"
//    n+m    size   payload: a number, a text, bytes, or child elements
//
// Numbers are big-endian. Unsigned and signed integers take 0-8 bytes,
// floats 0, 4 or 8. Texts are not NUL-terminated (a NUL ends them early).
//
// Worked bytes: 1A 45 DF A3 | 9F | ... is the EBML header (ID 0x1A45DFA3),
// 31 payload bytes (0x9F = 1 0011111: one byte, value 0x1F); 42 82 | 88 |
// "matroska" is its DocType.
//
// A size of all ones is "unknown": a writer that cannot go back (a pipe, a
// live stream) gives its Segment and Clusters such a size, and they end
// where an element that cannot be their child begins, or with the stream.
// read_header reports it; an element read whole (Children) must have a
// known size. Any element that does not fit in its parent or in the bytes
// given is an error, as is a nesting deeper than kMaxDepth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tlx::ebml {

using Bytes = std::span<const std::uint8_t>;

// Element IDs (marker bits kept), in the order of the tree.
namespace id {
constexpr std::uint32_t kEbml = 0x1A45DFA3;
constexpr std::uint32_t kDocType = 0x4282;
constexpr std::uint32_t kSegment = 0x18538067;
constexpr std::uint32_t kSeekHead = 0x114D9B74;
constexpr std::uint32_t kSeek = 0x4DBB;
constexpr std::uint32_t kSeekId = 0x53AB;
constexpr std::uint32_t kSeekPosition = 0x53AC;
constexpr std::uint32_t kInfo = 0x1549A966;
constexpr std::uint32_t kTimestampScale = 0x2AD7B1;
constexpr std::uint32_t kDuration = 0x4489;
constexpr std::uint32_t kTitle = 0x7BA9;
constexpr std::uint32_t kTracks = 0x1654AE6B;
constexpr std::uint32_t kTrackEntry = 0xAE;
constexpr std::uint32_t kTrackNumber = 0xD7;
constexpr std::uint32_t kTrackUid = 0x73C5;
constexpr std::uint32_t kTrackType = 0x83;
constexpr std::uint32_t kCodecId = 0x86;
constexpr std::uint32_t kLanguage = 0x22B59C;
constexpr std::uint32_t kName = 0x536E;
constexpr std::uint32_t kDefaultDuration = 0x23E383;
constexpr std::uint32_t kVideo = 0xE0;
constexpr std::uint32_t kPixelWidth = 0xB0;
constexpr std::uint32_t kPixelHeight = 0xBA;
constexpr std::uint32_t kDisplayWidth = 0x54B0;
constexpr std::uint32_t kDisplayHeight = 0x54BA;
constexpr std::uint32_t kColourSpace = 0x2EB524;
constexpr std::uint32_t kAudio = 0xE1;
constexpr std::uint32_t kSamplingFrequency = 0xB5;
constexpr std::uint32_t kChannels = 0x9F;
constexpr std::uint32_t kBitDepth = 0x6264;
constexpr std::uint32_t kCluster = 0x1F43B675;
constexpr std::uint32_t kTimestamp = 0xE7;
constexpr std::uint32_t kSimpleBlock = 0xA3;
constexpr std::uint32_t kBlockGroup = 0xA0;
constexpr std::uint32_t kBlock = 0xA1;
constexpr std::uint32_t kBlockDuration = 0x9B;
constexpr std::uint32_t kReferenceBlock = 0xFB;
constexpr std::uint32_t kCues = 0x1C53BB6B;
constexpr std::uint32_t kChapters = 0x1043A770;
constexpr std::uint32_t kEditionEntry = 0x45B9;
constexpr std::uint32_t kEditionUid = 0x45BC;
constexpr std::uint32_t kChapterAtom = 0xB6;
constexpr std::uint32_t kChapterUid = 0x73C4;
constexpr std::uint32_t kChapterStringUid = 0x5654;
constexpr std::uint32_t kChapterTimeStart = 0x91;
constexpr std::uint32_t kChapterTimeEnd = 0x92;
constexpr std::uint32_t kChapterDisplay = 0x80;
constexpr std::uint32_t kChapString = 0x85;
constexpr std::uint32_t kTags = 0x1254C367;
constexpr std::uint32_t kTag = 0x7373;
constexpr std::uint32_t kTargets = 0x63C0;
constexpr std::uint32_t kTagTrackUid = 0x63C5;
constexpr std::uint32_t kSimpleTag = 0x67C8;
constexpr std::uint32_t kTagName = 0x45A3;
constexpr std::uint32_t kTagString = 0x4487;
constexpr std::uint32_t kAttachments = 0x1941A469;
constexpr std::uint32_t kAttachedFile = 0x61A7;
constexpr std::uint32_t kFileDescription = 0x467E;
constexpr std::uint32_t kFileName = 0x466E;
constexpr std::uint32_t kFileMediaType = 0x4660;
constexpr std::uint32_t kFileData = 0x465C;
}  // namespace id

constexpr std::size_t kMaxIdLength = 4;
constexpr std::size_t kMaxSizeLength = 8;
constexpr std::size_t kMaxHeaderLength = kMaxIdLength + kMaxSizeLength;
constexpr int kMaxDepth = 64;  // element and chapter nesting

// One element's header as read from the bytes.
struct Header {
  std::uint32_t id = 0;
  std::uint64_t size = 0;         // payload bytes
  std::size_t header_length = 0;  // bytes of the ID and size fields
  bool unknown_size = false;      // all value bits of the size set (size is then 0)
};

enum class Read { kOk, kNeedMore, kError };

// Reads the header at the start of bytes: kNeedMore when bytes end inside
// it; kError with a one-line reason for (1) a first byte with no marker
// bit in the ID's four bytes, (2) a size longer than eight bytes. An
// unknown size is kOk with header->unknown_size set.
Read read_header(Bytes bytes, Header *header, std::string *error);

// Values of a payload. An unsigned or signed integer longer than eight
// bytes, and a float of another length than 0, 4 or 8, are faults: false.
bool read_unsigned(Bytes payload, std::uint64_t *value);
bool read_signed(Bytes payload, std::int64_t *value);
bool read_float(Bytes payload, double *value);
// Up to the first NUL.
std::string read_text(Bytes payload);

// A variable-length integer without its marker (a block's track number):
// its length, or 0 when bytes end inside it or it is longer than eight.
std::size_t read_vint(Bytes bytes, std::uint64_t *value);

// Walks the children of a payload held whole. Each child must fit in the
// payload; the first that does not stops the walk with an error.
class Children {
 public:
  explicit Children(Bytes payload) : rest_(payload) {}
  // The next child: true with its ID and payload; false at the end or on
  // a fault (error() then tells which).
  bool next(std::uint32_t *id, Bytes *payload);
  const std::string &error() const { return error_; }

 private:
  Bytes rest_;
  std::string error_;
};

}  // namespace tlx::ebml
