// TlxClock: the time base of a pipeline. The system clock follows the
// monotonic clock of the machine, in nanoseconds.
#pragma once

#include <tlx/object.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_CLOCK (tlx_clock_get_type())
#define TLX_CLOCK(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_CLOCK, TlxClock))
#define TLX_IS_CLOCK(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_CLOCK))
#define TLX_CLOCK_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_CLOCK, TlxClockClass))
#define TLX_CLOCK_GET_CLASS(o) (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_CLOCK, TlxClockClass))
#define TLX_TYPE_SYSTEM_CLOCK (tlx_system_clock_get_type())

typedef struct _TlxClockClass TlxClockClass;

struct _TlxClock {
  TlxObject object;
  gpointer _reserved[4];
};

struct _TlxClockClass {
  TlxObjectClass parent_class;
  // The clock's own time in nanoseconds; it must never go back.
  TlxClockTime (*get_internal_time)(TlxClock *clock);
  gpointer _reserved[4];
};

GType tlx_clock_get_type(void);
GType tlx_system_clock_get_type(void);

TlxClockTime tlx_clock_get_time(TlxClock *clock);
// The process-wide system clock, named "TlxSystemClock" (new reference).
TlxClock *tlx_system_clock_obtain(void);
// The monotonic deadline (microseconds, for g_cond_wait_until) at which the
// clock reaches time.
gint64 tlx_clock_get_monotonic_deadline(TlxClock *clock, TlxClockTime time);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxClock, tlx_object_unref)

G_END_DECLS
