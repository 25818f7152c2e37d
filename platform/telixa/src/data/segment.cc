// Segments and their time arithmetic.
#include <tlx/segment.h>

#include <tlx/event.h>

#include <cmath>

// Maps positions in a segment to running time and stream time, maps running time back, clips
// stretches to the segment and applies seeks. Running time counts from base at the playback rate,
// stream time from time at the applied rate. TLX_CLOCK_TIME_NONE marks both an open end and a
// failed conversion, so results need a check before any arithmetic. All state lives in the
// caller's TlxSegment and no lock is taken, so sharing one between threads is up to the caller.
G_DEFINE_BOXED_TYPE(TlxSegment, tlx_segment, tlx_segment_copy, tlx_segment_free)

void tlx_segment_init(TlxSegment *segment, TlxFormat format) {
  g_return_if_fail(segment != nullptr);
  *segment = TlxSegment{};
  // Zero would not do as a starting rate, since the running time conversion divides by it.
  segment->rate = 1.0;
  segment->applied_rate = 1.0;
  segment->format = format;
  // An open stop switches off the upper bound checks; an unknown duration makes seeks from the end
  // fail.
  segment->stop = TLX_CLOCK_TIME_NONE;
  segment->duration = TLX_CLOCK_TIME_NONE;
}

TlxSegment *tlx_segment_copy(const TlxSegment *segment) {
  // A flat byte copy, enough while the struct owns no memory; an owned pointer added to it would
  // end up shared by both copies.
  return static_cast<TlxSegment *>(g_memdup2(segment, sizeof(*segment)));
}

void tlx_segment_free(TlxSegment *segment) { g_free(segment); }

namespace {

bool outside(const TlxSegment *segment, TlxFormat format, guint64 position) {
  // Both bounds are inclusive: with start 100 and stop 200, position 200 is inside and 201 is
  // outside.
  return format != segment->format || position == TLX_CLOCK_TIME_NONE || position < segment->start ||
         (segment->stop != TLX_CLOCK_TIME_NONE && position > segment->stop);
}

// Drops the sign of the factor, so callers handle direction themselves. A factor of 1.0 skips the
// trip through double, which cannot hold every integer above 2^53. Fractions are cut off: 5 scaled
// by 0.5 gives 2.
guint64 scale(guint64 value, gdouble factor) {
  factor = std::fabs(factor);
  return factor == 1.0 ? value : static_cast<guint64>(static_cast<gdouble>(value) * factor);
}

// A seek position of type (set, from the end, none) against the current
// value and the duration; TLX_CLOCK_TIME_NONE when it cannot be placed.
guint64 seek_position(gint type, guint64 value, guint64 current, guint64 duration) {
  switch (type) {
    case TLX_SEEK_TYPE_NONE: return current;
    case TLX_SEEK_TYPE_SET: return value;
    case TLX_SEEK_TYPE_END: {
      if (duration == TLX_CLOCK_TIME_NONE) return TLX_CLOCK_TIME_NONE;
      gint64 offset = static_cast<gint64>(value);  // zero or negative: before the end
      // With duration 1000, an offset of -200 gives 800 and 0 gives 1000, while 1 and -1001 fall
      // outside and cannot be placed.
      if (offset > 0 || static_cast<guint64>(-offset) > duration) return TLX_CLOCK_TIME_NONE;
      return duration - static_cast<guint64>(-offset);
    }
    default: return TLX_CLOCK_TIME_NONE;
  }
}

}  // namespace

guint64 tlx_segment_to_running_time(const TlxSegment *segment, TlxFormat format, guint64 position) {
  g_return_val_if_fail(segment != nullptr, TLX_CLOCK_TIME_NONE);
  if (outside(segment, format, position)) return TLX_CLOCK_TIME_NONE;
  // At rate 2.0 with start 100 and base 50, position 300 lies 200 into the segment, which takes
  // 100 to play, so the result is 150.
  if (segment->rate > 0) return scale(position - segment->start, 1.0 / segment->rate) + segment->base;
  // Backwards the segment plays from its stop: that is running time base.
  if (segment->stop == TLX_CLOCK_TIME_NONE) return TLX_CLOCK_TIME_NONE;
  return scale(segment->stop - position, 1.0 / segment->rate) + segment->base;
}

guint64 tlx_segment_position_from_running_time(const TlxSegment *segment, TlxFormat format, guint64 running_time) {
  g_return_val_if_fail(segment != nullptr, TLX_CLOCK_TIME_NONE);
  if (format != segment->format || running_time == TLX_CLOCK_TIME_NONE || running_time < segment->base) {
    return TLX_CLOCK_TIME_NONE;
  }
  // Multiplies where tlx_segment_to_running_time divides. With start 100, base 50 and rate 2.0,
  // running time 150 gives 200 elapsed and position 300.
  guint64 elapsed = scale(running_time - segment->base, segment->rate);
  if (segment->rate > 0) {
    guint64 position = segment->start + elapsed;
    if (segment->stop != TLX_CLOCK_TIME_NONE && position > segment->stop) return TLX_CLOCK_TIME_NONE;
    return position;
  }
  // Comparing with the segment's length first keeps the unsigned subtraction below from passing
  // the start or wrapping.
  if (segment->stop == TLX_CLOCK_TIME_NONE || elapsed > segment->stop - segment->start) return TLX_CLOCK_TIME_NONE;
  return segment->stop - elapsed;
}

guint64 tlx_segment_to_stream_time(const TlxSegment *segment, TlxFormat format, guint64 position) {
  g_return_val_if_fail(segment != nullptr, TLX_CLOCK_TIME_NONE);
  if (format != segment->format || position == TLX_CLOCK_TIME_NONE || position < segment->start) {
    return TLX_CLOCK_TIME_NONE;
  }
  // With start 100, time 1000 and position 150, an applied rate of 2.0 gives 1100 and one of -1.0
  // gives 950.
  guint64 elapsed = scale(position - segment->start, segment->applied_rate);
  if (segment->applied_rate >= 0) return elapsed + segment->time;
  // Data already reversed counts down from the segment's time.
  return elapsed > segment->time ? TLX_CLOCK_TIME_NONE : segment->time - elapsed;
}

gboolean tlx_segment_clip(const TlxSegment *segment, TlxFormat format, guint64 start, guint64 stop,
                          guint64 *clip_start, guint64 *clip_stop) {
  g_return_val_if_fail(segment != nullptr, FALSE);
  if (format != segment->format || start == TLX_CLOCK_TIME_NONE) return FALSE;
  bool empty = stop != TLX_CLOCK_TIME_NONE && stop == start;
  // An empty stretch right at the segment's start still counts as inside.
  if (stop != TLX_CLOCK_TIME_NONE && stop < segment->start) return FALSE;
  // With a segment start of 100, the stretch 50 to 100 only touches the segment and is rejected,
  // while 100 to 100 passes.
  if (stop != TLX_CLOCK_TIME_NONE && stop == segment->start && !empty) return FALSE;
  if (segment->stop != TLX_CLOCK_TIME_NONE && start >= segment->stop && !(empty && start == segment->stop)) {
    return FALSE;
  }
  // The outputs are written only on success; a FALSE return leaves them untouched.
  if (clip_start) *clip_start = MAX(start, segment->start);
  if (clip_stop) {
    if (stop == TLX_CLOCK_TIME_NONE) {
      *clip_stop = segment->stop;
    } else {
      *clip_stop = segment->stop == TLX_CLOCK_TIME_NONE ? stop : MIN(stop, segment->stop);
    }
  }
  return TRUE;
}

// All checks come before the first write, so a seek that returns FALSE leaves the segment as it
// was.
gboolean tlx_segment_do_seek(TlxSegment *segment, gdouble rate, TlxFormat format, guint flags, gint start_type,
                             guint64 start, gint stop_type, guint64 stop, gboolean *update) {
  g_return_val_if_fail(segment != nullptr, FALSE);
  if (rate == 0.0 || format != segment->format) return FALSE;
  guint64 new_start = seek_position(start_type, start, segment->start, segment->duration);
  // A negative absolute stop means an open end, whereas the start must always resolve to a real
  // position.
  guint64 new_stop = stop_type == TLX_SEEK_TYPE_SET && static_cast<gint64>(stop) < 0
                         ? TLX_CLOCK_TIME_NONE
                         : seek_position(stop_type, stop, segment->stop, segment->duration);
  if (new_start == TLX_CLOCK_TIME_NONE) return FALSE;
  if (stop_type != TLX_SEEK_TYPE_NONE && stop_type != TLX_SEEK_TYPE_SET && new_stop == TLX_CLOCK_TIME_NONE) {
    return FALSE;
  }
  if (new_stop != TLX_CLOCK_TIME_NONE && new_start > new_stop) return FALSE;
  // Without a flush the running time goes on from where playback is.
  if (!(flags & TLX_SEEK_FLAG_FLUSH)) {
    // Has to run before rate, start and stop are overwritten, as it needs the old ones. At rate
    // 1.0 from start 0 and base 0, position 500 makes the new base 500. A position outside the
    // segment keeps the old base.
    guint64 running = tlx_segment_to_running_time(segment, format, segment->position);
    if (running != TLX_CLOCK_TIME_NONE) segment->base = running;
  } else {
    segment->base = 0;
  }
  constexpr guint kKept = TLX_SEGMENT_FLAG_RESET | TLX_SEGMENT_FLAG_SEGMENT | TLX_SEGMENT_FLAG_TRICKMODE |
                          TLX_SEGMENT_FLAG_TRICKMODE_KEY_UNITS | TLX_SEGMENT_FLAG_TRICKMODE_NO_AUDIO;
  segment->flags = flags & kKept;
  segment->rate = rate;
  segment->start = segment->time = new_start;
  segment->stop = new_stop;
  // Backwards playback begins at the stop; if that is open, the position stays where it was.
  guint64 position = rate > 0 ? new_start : (new_stop != TLX_CLOCK_TIME_NONE ? new_stop : segment->position);
  if (update) *update = position != segment->position;
  segment->position = position;
  return TRUE;
}

gboolean tlx_segment_is_equal(const TlxSegment *a, const TlxSegment *b) {
  // Rates are compared exactly, without a tolerance. A field added to TlxSegment has to be added
  // here as well.
  return a->flags == b->flags && a->rate == b->rate && a->applied_rate == b->applied_rate &&
         a->format == b->format && a->base == b->base && a->offset == b->offset && a->start == b->start &&
         a->stop == b->stop && a->time == b->time && a->position == b->position && a->duration == b->duration;
}
