// TlxTracer: the base of tracers, objects that the framework creates at
// initialisation from the TLX_TRACERS variable and that hook into points of
// the framework's work. TLX_TRACERS is a ';'-separated list of
// "name" or "name(property=value,...)"; the text in the parentheses is given
// to the tracer's "params" property and each named property is set.
#pragma once

#include <tlx/object.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_TRACER (tlx_tracer_get_type())
#define TLX_TRACER(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_TRACER, TlxTracer))
#define TLX_IS_TRACER(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_TRACER))
#define TLX_TRACER_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_TRACER, TlxTracerClass))

typedef struct _TlxTracer TlxTracer;
typedef struct _TlxTracerClass TlxTracerClass;

struct _TlxTracer {
  TlxObject object;
  gchar *params;  // the "params" property, or NULL
  gpointer _reserved[4];
};

struct _TlxTracerClass {
  TlxObjectClass parent_class;
  gpointer _reserved[4];
};

GType tlx_tracer_get_type(void);

// Hook points the framework calls, with the arguments of each:
//   "element-new"  (TlxTracer *, guint64 timestamp, TlxElement *element)
//   "bin-add-post" (TlxTracer *, guint64 timestamp, TlxBin *bin, TlxElement *element, gboolean result)
//   "element-change-state-post" (TlxTracer *, guint64 timestamp, TlxElement *element,
//                                TlxStateChange transition, TlxStateChangeReturn result)
//   "pad-push-pre" (TlxTracer *, guint64 timestamp, TlxPad *pad, TlxBuffer *buffer)
//   "message-post-pre" (TlxTracer *, guint64 timestamp, TlxElement *element, TlxMessage *message)
// The function types of the hook points, for TLX_TRACER_DISPATCH.
typedef void (*TlxTracerElementNewHook)(TlxTracer *, guint64, TlxElement *);
typedef void (*TlxTracerBinAddPostHook)(TlxTracer *, guint64, TlxBin *, TlxElement *, gboolean);
typedef void (*TlxTracerChangeStatePostHook)(TlxTracer *, guint64, TlxElement *, TlxStateChange, TlxStateChangeReturn);
typedef void (*TlxTracerPadPushPreHook)(TlxTracer *, guint64, TlxPad *, TlxBuffer *);
typedef void (*TlxTracerMessagePostPreHook)(TlxTracer *, guint64, TlxElement *, TlxMessage *);
// How a hook is called.
typedef enum {
  TLX_TRACER_HOOK_FLAG_NONE = 0,
  // The hook does not read its timestamp: it gets TLX_CLOCK_TIME_NONE, and a
  // point whose hooks all have this flag takes no time stamp at all.
  TLX_TRACER_HOOK_FLAG_NO_TIMESTAMP = 1 << 0,
} TlxTracerHookFlags;

// detail NULL hooks every point (the function then gets no arguments beyond
// the tracer and the timestamp). Once a tracer has registered a hook, its
// hooks are dropped when the last reference other than the framework's own
// goes, and it is disposed then (its weak references cleared); it is not
// finalized: the framework keeps the object for the rest of the process, as
// a dispatcher on another thread may be calling one of its hooks still. A
// tracer that has work to do when it goes does it in dispose.
void tlx_tracing_register_hook(TlxTracer *tracer, const gchar *detail, GCallback func);
void tlx_tracing_register_hook_full(TlxTracer *tracer, const gchar *detail, GCallback func, TlxTracerHookFlags flags);

// The tracers active in this process (new references).
GList *tlx_tracing_get_active_tracers(void);

// TRUE when some tracer hooks a point; the framework checks it before
// dispatching, so tracing costs nothing when unused. Read atomically.
extern gboolean _tlx_tracers_active;

typedef struct {
  TlxTracer *tracer;  // kept alive by the framework
  GCallback func;
  guint flags;        // TlxTracerHookFlags
} TlxTracerHook;

// A hook point: the array of its hooks (those registered for it and those
// of every point, in the order they were registered, ending with
// {NULL, NULL}), or NULL.
// Registering and dropping hooks publish a whole new array atomically; a
// published array is never changed or freed while the process runs, so a
// dispatcher walks the one it read without a lock.
typedef struct {
  const TlxTracerHook *hooks;  // atomic
} TlxTracerPoint;

// The point of detail, made on first use and kept for the process's life.
TlxTracerPoint *_tlx_tracing_get_point(const gchar *detail);

// The hooks of a point (a borrowed array ending with {NULL, NULL}), or NULL.
const TlxTracerHook *_tlx_tracing_get_hooks(const gchar *detail);

// Calls every hook of detail as void (*)(TlxTracer *, guint64, ...). detail
// must be the same string each time a call site runs (a literal): each call
// site finds its point once, so that a push costs two atomic reads when
// tracers are active. The time stamp is taken once, for the first hook that
// wants one.
#define TLX_TRACER_DISPATCH(detail, FuncType, ...)                                          \
  G_STMT_START {                                                                            \
    if (G_UNLIKELY(g_atomic_int_get(&_tlx_tracers_active))) {                               \
      static gsize __point = 0; /* the TlxTracerPoint of this call site */                  \
      if (g_once_init_enter(&__point)) g_once_init_leave(&__point, (gsize)_tlx_tracing_get_point(detail)); \
      const TlxTracerHook *__hook =                                                         \
          (const TlxTracerHook *)g_atomic_pointer_get(&((TlxTracerPoint *)__point)->hooks); \
      if (__hook != NULL) {                                                                 \
        guint64 __ts = TLX_CLOCK_TIME_NONE;                                                 \
        for (; __hook->tracer != NULL; ++__hook) {                                          \
          gboolean __timed = !(__hook->flags & TLX_TRACER_HOOK_FLAG_NO_TIMESTAMP);          \
          if (__timed && __ts == TLX_CLOCK_TIME_NONE) __ts = tlx_util_get_timestamp();      \
          ((FuncType)(void (*)(void))__hook->func)(__hook->tracer, __timed ? __ts : TLX_CLOCK_TIME_NONE, \
                                                   __VA_ARGS__);                            \
        }                                                                                   \
      }                                                                                     \
    }                                                                                       \
  } G_STMT_END

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxTracer, tlx_object_unref)

G_END_DECLS
