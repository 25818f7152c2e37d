// TlxSegment: the part of a stream that plays next, and how buffer times
// map to running time (the time on the pipeline clock since the start):
//   running = (position - start) / |rate| + base
//   stream  = (position - start) * applied_rate + time
#pragma once

#include <glib-object.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_SEGMENT (tlx_segment_get_type())

typedef struct {
  guint flags;
  gdouble rate;          // playback rate; positive here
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

G_END_DECLS
