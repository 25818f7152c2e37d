// TlxSegment: the part of a stream that plays next, and how buffer times
// map to running time (the time on the pipeline clock since the start):
//   rate > 0: running = (position - start) / |rate| + base
//   rate < 0: running = (stop - position) / |rate| + base  (stop must be set)
//   applied_rate > 0: stream = (position - start) * applied_rate + time
//   applied_rate < 0: stream = time - (position - start) * |applied_rate|
#pragma once

#include <glib-object.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_SEGMENT (tlx_segment_get_type())

// The segment flags share their bits with the seek flags that set them.
typedef enum {
  TLX_SEGMENT_FLAG_NONE = 0,
  TLX_SEGMENT_FLAG_RESET = 1 << 0,          // a flushing seek made it: running time starts again
  TLX_SEGMENT_FLAG_SEGMENT = 1 << 3,
  TLX_SEGMENT_FLAG_TRICKMODE = 1 << 4,      // frames may be skipped
  TLX_SEGMENT_FLAG_TRICKMODE_KEY_UNITS = 1 << 7,  // only key units are shown
  TLX_SEGMENT_FLAG_TRICKMODE_NO_AUDIO = 1 << 8,   // audio is left out (gaps instead)
} TlxSegmentFlags;

#define TLX_SEGMENT_INSTANT_FLAGS \
  (TLX_SEGMENT_FLAG_TRICKMODE | TLX_SEGMENT_FLAG_TRICKMODE_KEY_UNITS | TLX_SEGMENT_FLAG_TRICKMODE_NO_AUDIO)

typedef struct {
  guint flags;           // TlxSegmentFlags
  gdouble rate;          // playback rate, never 0; negative plays backwards
  gdouble applied_rate;  // rate already applied to the data
  TlxFormat format;
  guint64 base;          // running time of start
  guint64 offset;
  guint64 start;         // first position of the segment
  guint64 stop;          // last position, or -1
  guint64 time;          // stream time of start
  guint64 position;      // the last position seen
  guint64 duration;      // or -1
  gpointer _reserved[4];
} TlxSegment;

GType tlx_segment_get_type(void);

void tlx_segment_init(TlxSegment *segment, TlxFormat format);  // rate 1, start 0, stop -1
TlxSegment *tlx_segment_copy(const TlxSegment *segment);
void tlx_segment_free(TlxSegment *segment);
// -1 for a position outside the segment or of another format.
guint64 tlx_segment_to_running_time(const TlxSegment *segment, TlxFormat format, guint64 position);
guint64 tlx_segment_to_stream_time(const TlxSegment *segment, TlxFormat format, guint64 position);
// The position that plays at running_time, or -1 outside the segment.
guint64 tlx_segment_position_from_running_time(const TlxSegment *segment, TlxFormat format, guint64 running_time);
// Clips [start, stop) (stop may be -1) to the segment; FALSE when nothing
// of it is inside. clip_start and clip_stop may be NULL.
gboolean tlx_segment_clip(const TlxSegment *segment, TlxFormat format, guint64 start, guint64 stop,
                          guint64 *clip_start, guint64 *clip_stop);
// Applies a seek to segment: the rate (never 0), the flags the segment
// keeps, start and stop (set, from the end, or unchanged). With a
// negative rate the position starts at stop, else at start. *update
// (may be NULL) tells whether the position moved. FALSE for a refused seek
// (rate 0, another format, start after stop).
gboolean tlx_segment_do_seek(TlxSegment *segment, gdouble rate, TlxFormat format, guint flags, gint start_type,
                             guint64 start, gint stop_type, guint64 stop, gboolean *update);
gboolean tlx_segment_is_equal(const TlxSegment *a, const TlxSegment *b);

G_END_DECLS
