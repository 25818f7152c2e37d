// Clocks and the system clock.
#include <tlx/clock.h>

G_DEFINE_ABSTRACT_TYPE(TlxClock, tlx_clock, TLX_TYPE_OBJECT)

static void tlx_clock_class_init(TlxClockClass *) {}
static void tlx_clock_init(TlxClock *) {}

TlxClockTime tlx_clock_get_time(TlxClock *clock) {
  g_return_val_if_fail(TLX_IS_CLOCK(clock), TLX_CLOCK_TIME_NONE);
  return TLX_CLOCK_GET_CLASS(clock)->get_internal_time(clock);
}

// Translates a time on this clock to the scale of g_get_monotonic_time, for use with
// g_cond_wait_until. With now at 2000000 ns and time at 5000000 ns, the result is 3000
// microseconds after the present.
gint64 tlx_clock_get_monotonic_deadline(TlxClock *clock, TlxClockTime time) {
  TlxClockTime now = tlx_clock_get_time(clock);
  gint64 monotonic = g_get_monotonic_time();
  // A time already reached gives the present moment, so the subtraction below cannot wrap.
  if (time <= now) return monotonic;
  return monotonic + static_cast<gint64>((time - now) / 1000);
}

typedef struct {
  TlxClock clock;
} TlxSystemClock;
typedef struct {
  TlxClockClass parent_class;
} TlxSystemClockClass;

G_DEFINE_TYPE(TlxSystemClock, tlx_system_clock, TLX_TYPE_CLOCK)

static TlxClockTime system_clock_get_internal_time(TlxClock *) { return tlx_util_get_timestamp(); }

static void tlx_system_clock_class_init(TlxSystemClockClass *klass) {
  klass->parent_class.get_internal_time = system_clock_get_internal_time;
}

static void tlx_system_clock_init(TlxSystemClock *) {}

TlxClock *tlx_system_clock_obtain(void) {
  static gsize clock = 0;
  // Threads racing here create one clock between them. The static variable keeps its own
  // reference, so the clock lives until the process ends.
  if (g_once_init_enter(&clock)) {
    auto *created = static_cast<TlxClock *>(g_object_new(TLX_TYPE_SYSTEM_CLOCK, "name", "TlxSystemClock", nullptr));
    g_object_ref_sink(created);
    g_once_init_leave(&clock, reinterpret_cast<gsize>(created));
  }
  // The caller gets an additional reference and must release it.
  return TLX_CLOCK(tlx_object_ref(reinterpret_cast<gpointer>(clock)));
}
