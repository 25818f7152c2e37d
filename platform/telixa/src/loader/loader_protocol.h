// The framed protocol between the registry and a plug-in load worker, over
// one stream socket.
//
// Every frame is an 8-byte header and a payload. All integers are
// big-endian (most significant byte first).
//
//   OFFSET  SIZE  DESCRIPTION
//      0      1   frame type (FrameType below)
//      1      3   sequence number: that of the LOAD request a reply belongs to, 0 otherwise
//      4      4   payload length in bytes, at most kMaxPayload
//      8      n   payload
//
// A frame is valid when (1) its type is one of FrameType, (2) its length is
// at most kMaxPayload, and (3) the whole payload arrives. The length is
// checked before anything is allocated for the payload.
//
// The conversation: the worker sends HELLO (payload: the protocol version as
// 4 bytes). Then for each module the parent sends LOAD (payload: the
// module's absolute file name); the worker answers STARTING before it loads
// anything, so a crash during the load is attributed to that module, and
// then either DETAILS (payload: the plug-in record, see plugin_record.h),
// FAILED (payload: the error message, UTF-8) or NAME_TAKEN (payload: the
// error message) when a module this worker loaded earlier provides a plug-in
// of the same name, so that only a fresh worker can load this one. The
// parent ends with EXIT; the worker also ends at a clean end of stream
// between requests.
//
// Example: LOAD number 2 of "/p/a.so" is
//   02 00 00 02 00 00 00 07 2f 70 2f 61 2e 73 6f
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>

namespace tlx::loader {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTypeOffset = 0;
constexpr std::size_t kSequenceOffset = 1;
constexpr std::size_t kLengthOffset = 4;
constexpr std::uint32_t kMaxPayload = 1u << 20;      // 1 MiB
constexpr std::uint32_t kMaxSequence = 0xFFFFFF;     // 24 bits
constexpr std::uint32_t kProtocolVersion = 1;

enum class FrameType : std::uint8_t {
  kHello = 1,     // worker -> parent, payload: protocol version (4 bytes)
  kLoad = 2,      // parent -> worker, payload: module file name
  kStarting = 3,  // worker -> parent, empty
  kDetails = 4,   // worker -> parent, payload: plug-in record
  kFailed = 5,    // worker -> parent, payload: error message
  kExit = 6,      // parent -> worker, empty
  kNameTaken = 7, // worker -> parent, payload: error message
};

struct Frame {
  FrameType type = FrameType::kHello;
  std::uint32_t sequence = 0;
  std::string payload;
};

enum class ReadStatus {
  kFrame,    // a valid frame was read
  kEnd,      // the peer closed the stream before a header began
  kTimeout,  // nothing complete arrived in time
  kError,    // a read failed, the stream ended inside a frame, or the frame is invalid
};

// The 8 header bytes of a frame.
void put_header(std::uint8_t *out, FrameType type, std::uint32_t sequence, std::uint32_t length);
// Reads a header; FALSE with error set when the type or length is invalid.
gboolean parse_header(const std::uint8_t *in, FrameType *type, std::uint32_t *sequence, std::uint32_t *length,
                      GError **error);

// Writes one whole frame; FALSE with error set on failure (payload too
// long, sequence too large, or a write error).
gboolean write_frame(int fd, FrameType type, std::uint32_t sequence, std::string_view payload, GError **error);
// Reads one frame. timeout_ms < 0 waits as long as it takes; otherwise the
// whole frame must arrive within that time.
ReadStatus read_frame(int fd, int timeout_ms, Frame *frame, GError **error);

}  // namespace tlx::loader
