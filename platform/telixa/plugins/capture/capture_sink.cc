/*
 * Gives the capture sinks their shared base: it opens the file at start, follows the segment while
 * data flows, and closes the file at stop. A subclass supplies hooks (begin, finish, forget,
 * capture_event), each optional, and writes from its render code through append, or through
 * write_at for bytes already in the file. An fd of -1 means no file is open, and the start, stop
 * and finalize paths rely on that. The stored segment tells running_time and backwards which way
 * and when a buffer plays.
 */
#include "capture_sink.h"

#include <glib/gstdio.h>
#include <tlx/event.h>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { kPropZero, kPropLocation };

TlxCaptureSinkClass *klass_of(TlxCaptureSink *sink) { return TLX_CAPTURE_SINK_GET_CLASS(sink); }

void post_write_error(TlxCaptureSink *sink, int error) {
  TLX_ELEMENT_ERROR(sink, RESOURCE, WRITE, ("Could not write to file \"%s\".", sink->location),
                    ("%s", g_strerror(error)));
}

// The location is copied under the object lock, so the open and its error message work on one
// stable string without holding the lock. Setting the property later has no effect on the file
// already open.
gboolean capture_start(TlxBaseSink *base) {
  TlxCaptureSink *sink = TLX_CAPTURE_SINK(base);
  TLX_OBJECT_LOCK(sink);
  g_autofree gchar *location = g_strdup(sink->location);
  TLX_OBJECT_UNLOCK(sink);
  if (!location || !*location) {
    TLX_ELEMENT_ERROR(sink, RESOURCE, NOT_FOUND, ("No file name specified for writing."), (nullptr));
    return FALSE;
  }
  // O_TRUNC drops what an earlier run left there. O_APPEND must stay out: on Linux it makes pwrite
  // add at the end whatever the offset, and write_at could no longer replace a header.
  sink->fd = g_open(location, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (sink->fd < 0) {
    const int error = errno;
    TLX_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("Could not open file \"%s\" for writing.", location),
                      ("%s", g_strerror(error)));
    return FALSE;
  }
  tlx_segment_init(&sink->segment, TLX_FORMAT_TIME);
  // begin runs with the file open and the segment reset. If it refuses, fd goes back to -1, so a
  // later stop runs neither finish nor forget.
  if (klass_of(sink)->begin && !klass_of(sink)->begin(sink)) {
    close(sink->fd);
    sink->fd = -1;
    return FALSE;
  }
  return TRUE;
}

gboolean capture_stop(TlxBaseSink *base) {
  TlxCaptureSink *sink = TLX_CAPTURE_SINK(base);
  if (sink->fd < 0) return TRUE;
  // finish may already have run at end of stream, so a hook must bear being called twice; it needs
  // the file still open, hence before close.
  if (klass_of(sink)->finish) klass_of(sink)->finish(sink);
  const bool closed = close(sink->fd) == 0;
  // Taken before the forget hook can overwrite errno; it has meaning only when close failed.
  const int error = errno;
  sink->fd = -1;
  if (klass_of(sink)->forget) klass_of(sink)->forget(sink);
  if (!closed) post_write_error(sink, error);
  return closed;
}

gboolean capture_event(TlxBaseSink *base, TlxEvent *event) {
  TlxCaptureSink *sink = TLX_CAPTURE_SINK(base);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_SEGMENT:
      tlx_event_copy_segment(event, &sink->segment);
      break;
    case TLX_EVENT_FLUSH_STOP: {
      gboolean reset_time = TRUE;
      tlx_event_parse_flush_stop(event, &reset_time);
      // A flush that keeps the time also keeps the segment, and with it the direction of play.
      if (reset_time) tlx_segment_init(&sink->segment, TLX_FORMAT_TIME);
      break;
    }
    case TLX_EVENT_EOS:
      // The file is complete before the end of stream is announced (its
      // writes are not buffered).
      if (sink->fd >= 0 && klass_of(sink)->finish) klass_of(sink)->finish(sink);
      break;
    default:
      break;
  }
  return !klass_of(sink)->capture_event || klass_of(sink)->capture_event(sink, event);
}

void capture_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxCaptureSink *sink = TLX_CAPTURE_SINK(object);
  if (prop_id != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(sink);
  g_free(sink->location);
  sink->location = g_value_dup_string(value);
  TLX_OBJECT_UNLOCK(sink);
}

void capture_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxCaptureSink *sink = TLX_CAPTURE_SINK(object);
  if (prop_id != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(sink);
  g_value_set_string(value, sink->location);
  TLX_OBJECT_UNLOCK(sink);
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE(TlxCaptureSink, tlx_capture_sink, TLX_TYPE_BASE_SINK)

static void tlx_capture_sink_finalize(GObject *object) {
  TlxCaptureSink *sink = TLX_CAPTURE_SINK(object);
  // Only releases the descriptor: finish is not called here.
  if (sink->fd >= 0) close(sink->fd);
  g_free(sink->location);
  G_OBJECT_CLASS(tlx_capture_sink_parent_class)->finalize(object);
}

static void tlx_capture_sink_class_init(TlxCaptureSinkClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = capture_set_property;
  object_class->get_property = capture_get_property;
  object_class->finalize = tlx_capture_sink_finalize;
  g_object_class_install_property(
      object_class, kPropLocation,
      g_param_spec_string("location", "File location", "The file to write what is rendered to", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  TlxBaseSinkClass *sink_class = TLX_BASE_SINK_CLASS(klass);
  sink_class->start = capture_start;
  sink_class->stop = capture_stop;
  sink_class->event = capture_event;
}

static void tlx_capture_sink_init(TlxCaptureSink *sink) {
  // Instance memory starts zeroed, and 0 is a valid descriptor, so "no file" has to be set
  // explicitly.
  sink->fd = -1;
  tlx_segment_init(&sink->segment, TLX_FORMAT_TIME);
  tlx_base_sink_set_sync(&sink->parent, TRUE);
}

namespace tlx::capture {

namespace {

// The most pieces one append writes together.
constexpr std::size_t kMaxPieces = 4;

}  // namespace

// The inner braces select the overload that takes a list of pieces; without them this would call
// itself.
bool append(TlxCaptureSink *sink, std::span<const std::uint8_t> bytes) { return append(sink, {bytes}); }

// Short writes (a signal, a full pipe) go on where they stopped.
bool append(TlxCaptureSink *sink, std::initializer_list<std::span<const std::uint8_t>> pieces) {
  iovec parts[kMaxPieces];
  std::size_t count = 0;
  // Too many pieces are refused before a byte is written, and no element error is posted.
  g_return_val_if_fail(pieces.size() <= kMaxPieces, false);
  for (std::span<const std::uint8_t> piece : pieces) {
    // Empty pieces are left out, so a writev result of 0 can be treated as a failure; with nothing
    // but empty pieces the call succeeds without writing.
    if (!piece.empty()) parts[count++] = {const_cast<std::uint8_t *>(piece.data()), piece.size()};
  }
  std::size_t first = 0;
  while (first < count) {
    const ssize_t n = writev(sink->fd, parts + first, static_cast<int>(count - first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      post_write_error(sink, n < 0 ? errno : EIO);
      return false;
    }
    // Moves past what was written, which may end inside a piece. With pieces of 10 and 20 bytes
    // and n = 15, the first is used up, the second advances by 5, and the next writev sends its
    // last 15.
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      const std::size_t used = std::min(left, parts[first].iov_len);
      parts[first].iov_base = static_cast<std::uint8_t *>(parts[first].iov_base) + used;
      parts[first].iov_len -= used;
      left -= used;
      if (parts[first].iov_len == 0) ++first;
    }
  }
  return true;
}

// pwrite leaves the file position alone, so appends made afterwards still continue where the last
// one ended.
bool write_at(TlxCaptureSink *sink, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = pwrite(sink->fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      post_write_error(sink, n < 0 ? errno : EIO);
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

TlxClockTime running_time(TlxCaptureSink *sink, TlxBuffer *buffer) {
  TlxClockTime position = buffer->pts;
  if (!TLX_CLOCK_TIME_IS_VALID(position)) return TLX_CLOCK_TIME_NONE;
  // Backwards, a buffer's end is played first: with pts 2 s and duration 1 s, the position
  // converted is 3 s. Without a duration the pts itself is used.
  if (backwards(sink) && TLX_CLOCK_TIME_IS_VALID(buffer->duration)) position += buffer->duration;
  return tlx_segment_to_running_time(&sink->segment, TLX_FORMAT_TIME, position);
}

bool backwards(TlxCaptureSink *sink) { return sink->segment.rate < 0; }

}  // namespace tlx::capture
