// Segments and their time arithmetic.
#include <tlx/segment.h>

#include <cmath>

// Holds the bounds and rates of a segment and converts positions in it to running time and stream
// time. Both conversions take the distance from start, scale it and add an offset, giving
// TLX_CLOCK_TIME_NONE for a position they cannot map.
G_DEFINE_BOXED_TYPE(TlxSegment, tlx_segment, tlx_segment_copy, tlx_segment_free)

void tlx_segment_init(TlxSegment *segment, TlxFormat format) {
  g_return_if_fail(segment != nullptr);
  *segment = TlxSegment{};
  segment->rate = 1.0;
  segment->applied_rate = 1.0;
  segment->format = format;
  // With no stop set, tlx_segment_to_running_time applies no upper bound.
  segment->stop = TLX_CLOCK_TIME_NONE;
  segment->duration = TLX_CLOCK_TIME_NONE;
}

TlxSegment *tlx_segment_copy(const TlxSegment *segment) {
  return static_cast<TlxSegment *>(g_memdup2(segment, sizeof(*segment)));
}

void tlx_segment_free(TlxSegment *segment) { g_free(segment); }

guint64 tlx_segment_to_running_time(const TlxSegment *segment, TlxFormat format, guint64 position) {
  g_return_val_if_fail(segment != nullptr, TLX_CLOCK_TIME_NONE);
  // The check against start also keeps the unsigned subtraction below from wrapping.
  if (format != segment->format || position == TLX_CLOCK_TIME_NONE || position < segment->start) {
    return TLX_CLOCK_TIME_NONE;
  }
  if (segment->stop != TLX_CLOCK_TIME_NONE && position > segment->stop) return TLX_CLOCK_TIME_NONE;
  gdouble rate = std::fabs(segment->rate);
  guint64 elapsed = position - segment->start;
  // With start 10, base 5 and rate 2, position 30 gives 20 / 2 + 5 = 15.
  if (rate != 1.0) elapsed = static_cast<guint64>(elapsed / rate);
  return elapsed + segment->base;
}

guint64 tlx_segment_to_stream_time(const TlxSegment *segment, TlxFormat format, guint64 position) {
  g_return_val_if_fail(segment != nullptr, TLX_CLOCK_TIME_NONE);
  if (format != segment->format || position == TLX_CLOCK_TIME_NONE || position < segment->start) {
    return TLX_CLOCK_TIME_NONE;
  }
  guint64 elapsed = position - segment->start;
  // With start 10, time 100 and applied_rate 2, position 15 gives 5 * 2 + 100 = 110.
  if (segment->applied_rate != 1.0) elapsed = static_cast<guint64>(elapsed * std::fabs(segment->applied_rate));
  return elapsed + segment->time;
}
