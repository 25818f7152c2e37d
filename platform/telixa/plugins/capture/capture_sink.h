// The part the capture sinks share: a synchronised sink that writes what
// it renders into the file "location", opened on the way to PAUSED and
// closed on the way back to READY. Subclasses write the bytes of their
// format; the base keeps the segment of the data arriving, so that they
// can tell running and stream times and the direction. The file is
// written without a stdio buffer: each rendered buffer is one write (or
// one writev with its framing), and the header is rewritten in place.
#pragma once

#include <tlx/basesink.h>
#include <tlx/segment.h>

#include <cstdint>
#include <initializer_list>
#include <span>

G_BEGIN_DECLS

#define TLX_TYPE_CAPTURE_SINK (tlx_capture_sink_get_type())
#define TLX_CAPTURE_SINK(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_CAPTURE_SINK, TlxCaptureSink))
#define TLX_CAPTURE_SINK_GET_CLASS(o) \
  (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_CAPTURE_SINK, TlxCaptureSinkClass))

struct TlxCaptureSink {
  TlxBaseSink parent;
  gchar *location;     // guarded by the object lock; changes only take effect at the next start
  int fd;              // open from start to stop, -1 otherwise
  TlxSegment segment;  // of the data arriving; streaming thread
};

struct TlxCaptureSinkClass {
  TlxBaseSinkClass parent_class;
  // The file is open and empty; FALSE (with an error posted) fails the start.
  gboolean (*begin)(TlxCaptureSink *sink);
  // At end of stream and before the file closes: bring what is written up
  // to date (the header's sizes). May run more than once.
  void (*finish)(TlxCaptureSink *sink);
  // After the file closed: forget the stream.
  void (*forget)(TlxCaptureSink *sink);
  // Sees the events the base sees, after the segment is taken; FALSE drops.
  gboolean (*capture_event)(TlxCaptureSink *sink, TlxEvent *event);
};

GType tlx_capture_sink_get_type(void);

G_END_DECLS

namespace tlx::capture {

// Appends bytes to the file; FALSE with an error message posted when it
// cannot.
bool append(TlxCaptureSink *sink, std::span<const std::uint8_t> bytes);
// Appends the pieces one after the other in a single write (a frame's
// header and its samples).
bool append(TlxCaptureSink *sink, std::initializer_list<std::span<const std::uint8_t>> pieces);
// Writes bytes at offset from the file's start; appending goes on at the
// end.
bool write_at(TlxCaptureSink *sink, std::uint64_t offset, std::span<const std::uint8_t> bytes);
// The running time of a buffer's start (backwards: its end) in the current
// segment, or TLX_CLOCK_TIME_NONE.
TlxClockTime running_time(TlxCaptureSink *sink, TlxBuffer *buffer);
bool backwards(TlxCaptureSink *sink);

}  // namespace tlx::capture
