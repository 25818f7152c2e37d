// Writing and reading loader frames (see loader_protocol.h).
#include "loader/loader_protocol.h"

#include <gio/gio.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tlx::loader {
namespace {

// Moves loader frames over a stream socket, turning a type, a sequence number and a payload into
// bytes and back. Writing checks the limits first, then sends header and payload through a loop
// that copes with partial sends. Reading takes the fixed-size header, checks it, and only then
// sizes the payload and reads it, all against one deadline. A stream that ends between frames is a
// normal result without an error; one that ends inside a frame is an error. No state is kept
// between calls, so both peers have to stay in step frame by frame.
std::uint32_t get_be24(const std::uint8_t *p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | std::uint32_t{p[2]};
}

// Each byte is widened before it is shifted: as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
std::uint32_t get_be32(const std::uint8_t *p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// Keeps the low 24 bits, so 0x012345 becomes 01 23 45. Higher bits would be dropped silently,
// which is why write_frame refuses sequence numbers above kMaxSequence.
void put_be24(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 16);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v);
}

void put_be32(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// send() may take just part of the data, so the loop moves on by what was accepted. With size 0 it
// sends nothing and succeeds, which is how frames without a payload pass.
gboolean write_all(int fd, const std::uint8_t *data, std::size_t size, GError **error) {
  while (size > 0) {
    // MSG_NOSIGNAL: a worker that went away must not end the parent with SIGPIPE.
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      int saved = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(saved), "loader channel write failed: %s",
                  g_strerror(saved));
      return FALSE;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return TRUE;
}

// Milliseconds left before deadline (monotonic microseconds); -1 for none.
int remaining_ms(gint64 deadline) {
  // poll() takes -1 as no limit, so the value is handed on as it is.
  if (deadline < 0) {
    return -1;
  }
  gint64 left = deadline - g_get_monotonic_time();
  // Rounds up so that the wait doesn't end early: 1500 microseconds left give 2 ms. Once the
  // deadline has passed, 0 makes poll() look once without waiting, so data that is already there
  // is still read.
  return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

// Reads exactly size bytes. Sets *got to the count read before an end of
// stream. Returns kFrame when all arrived.
ReadStatus read_exact(int fd, std::uint8_t *data, std::size_t size, gint64 deadline, std::size_t *got,
                      GError **error) {
  *got = 0;
  while (*got < size) {
    pollfd pfd{fd, POLLIN, 0};
    // The time left is worked out anew on each pass, so neither a signal nor a peer that sends
    // byte by byte stretches the total wait.
    int ready = poll(&pfd, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready == 0) {
      g_set_error(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "loader channel: no answer in time");
      return ReadStatus::kTimeout;
    }
    // A failed poll() is treated like a failed read(), with errno still holding its reason.
    ssize_t n = ready < 0 ? -1 : read(fd, data + *got, size - *got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      int saved = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(saved), "loader channel read failed: %s",
                  g_strerror(saved));
      return ReadStatus::kError;
    }
    // Sets no error, because only the caller knows whether the stream may end at this point.
    if (n == 0) {
      return ReadStatus::kEnd;
    }
    *got += static_cast<std::size_t>(n);
  }
  return ReadStatus::kFrame;
}

}  // namespace

void put_header(std::uint8_t *out, FrameType type, std::uint32_t sequence, std::uint32_t length) {
  out[kTypeOffset] = static_cast<std::uint8_t>(type);
  put_be24(out + kSequenceOffset, sequence);
  put_be32(out + kLengthOffset, length);
}

// The outputs are written only after both checks have passed, so on FALSE they keep their old
// values.
gboolean parse_header(const std::uint8_t *in, FrameType *type, std::uint32_t *sequence, std::uint32_t *length,
                      GError **error) {
  std::uint8_t raw_type = in[kTypeOffset];
  // Relies on the FrameType values having no gaps from kHello to kNameTaken; a type added at the
  // end has to become the new upper bound here.
  if (raw_type < static_cast<std::uint8_t>(FrameType::kHello) || raw_type > static_cast<std::uint8_t>(FrameType::kNameTaken)) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "loader frame: unknown type %u", raw_type);
    return FALSE;
  }
  std::uint32_t size = get_be32(in + kLengthOffset);
  // A length of 1048576 passes and 1048577 does not. This bounds what read_frame allocates on the
  // word of the peer.
  if (size > kMaxPayload) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "loader frame: length %u exceeds %u", size, kMaxPayload);
    return FALSE;
  }
  *type = static_cast<FrameType>(raw_type);
  *sequence = get_be24(in + kSequenceOffset);
  *length = size;
  return TRUE;
}

gboolean write_frame(int fd, FrameType type, std::uint32_t sequence, std::string_view payload, GError **error) {
  // Refused before a byte is sent, so the channel stays usable. A write that fails later may leave
  // the peer in the middle of a frame.
  if (payload.size() > kMaxPayload || sequence > kMaxSequence) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, "loader frame: payload of %zu bytes is too long",
                payload.size());
    return FALSE;
  }
  std::uint8_t header[kHeaderSize];
  put_header(header, type, sequence, static_cast<std::uint32_t>(payload.size()));
  return write_all(fd, header, sizeof header, error) &&
         write_all(fd, reinterpret_cast<const std::uint8_t *>(payload.data()), payload.size(), error);
}

ReadStatus read_frame(int fd, int timeout_ms, Frame *frame, GError **error) {
  // One deadline covers header and payload together. A timeout of 30000 ms becomes 30000000
  // microseconds, multiplied in 64 bits so that large timeouts don't overflow an int.
  gint64 deadline = timeout_ms < 0 ? -1 : g_get_monotonic_time() + gint64{timeout_ms} * 1000;
  std::uint8_t header[kHeaderSize];
  std::size_t got = 0;
  ReadStatus status = read_exact(fd, header, sizeof header, deadline, &got, error);
  // With no byte read, the peer closed between two frames, and kEnd passes through below; after 1
  // to 7 bytes the header was cut off.
  if (status == ReadStatus::kEnd && got > 0) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "loader frame: stream ended inside a header");
    return ReadStatus::kError;
  }
  if (status != ReadStatus::kFrame) {
    return status;
  }
  std::uint32_t length = 0;
  if (!parse_header(header, &frame->type, &frame->sequence, &length, error)) {
    return ReadStatus::kError;
  }
  frame->payload.assign(length, '\0');
  status = read_exact(fd, reinterpret_cast<std::uint8_t *>(frame->payload.data()), length, deadline, &got, error);
  // The header has promised length bytes, so an end is an error here even when none of them came.
  // A length of 0 doesn't reach this, as read_exact then returns kFrame without reading.
  if (status == ReadStatus::kEnd) {
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "loader frame: stream ended inside a payload");
    return ReadStatus::kError;
  }
  return status;
}

}  // namespace tlx::loader
