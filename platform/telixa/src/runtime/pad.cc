// Pads: linking, pushing buffers and events into the peer on the calling
// thread, queries, flushing, and the streaming thread a pad can own.
#include <tlx/pad.h>

#include <tlx/buffer.h>
#include <tlx/element.h>
#include <tlx/event.h>
#include <tlx/query.h>
#include <tlx/tracer.h>

#include "runtime/pad_internal.h"

namespace {

// Joins source pads to sink pads and carries data across by direct calls: a push takes a reference
// to the peer and runs its chain or event function before returning, so the result comes back up
// the same call stack. Two locks divide the work: the object lock is held briefly to link, store
// caps or flip flags, while the recursive stream lock is held for a whole buffer, serialized event
// or task iteration. The flushing flag turns buffers away, so deactivation sets it before waiting
// on the stream lock. The task has its own mutex and state, and its function runs with that mutex
// released.
enum { kPropZero, kPropDirection, kPropTemplate };

// kStopped has to stay first: its value is 0, which is what the zero-filled private data starts
// with.
enum class TaskState { kStopped, kStarted, kPaused };

// A streaming thread: runs func while started, waits while paused, ends when
// stopped. Guarded by lock.
// Zero-filled with the instance: stopped, no thread.
struct PadTask {
  GMutex lock;
  GCond cond;
  GThread *thread;
  TaskState state;
  TlxTaskFunction func;
  gpointer data;
  GDestroyNotify notify;
  gint running;     // atomic copy of state == kStarted, read by the thread between iterations
  gint generation;  // atomic; counts changes of func and data, which end the thread's inner loop
};

struct TlxPadPrivate {
  PadTask task;
  // The flags the data path reads on every buffer (flushing, EOS, pending
  // events, reconfigure), kept as an atomic copy of the object flags so
  // that a push reads them without the object lock. Changed only with the
  // object lock held, together with the object flags.
  gint hot;
  gboolean active;
  GPtrArray *sticky;  // TlxEvent*, owned, one per type in arrival order; object lock
  // Atomic; counts changes of the sticky events and caps, so that a reader
  // on the data path looks at them again only when they changed.
  gint sticky_cookie;
  GObject *monitor;   // atomic; a reference set once, see tlx_pad_set_monitor
};

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(TlxPad, tlx_pad, TLX_TYPE_OBJECT)

namespace {

TlxPadPrivate *priv(TlxPad *pad) { return static_cast<TlxPadPrivate *>(tlx_pad_get_instance_private(pad)); }

constexpr guint kHotFlags =
    TLX_PAD_FLAG_FLUSHING | TLX_PAD_FLAG_EOS | TLX_PAD_FLAG_PENDING_EVENTS | TLX_PAD_FLAG_NEED_RECONFIGURE;

// Called with the object lock held.
void set_flags(TlxPad *pad, guint flags) {
  TLX_OBJECT_FLAG_SET(pad, flags);
  g_atomic_int_or(reinterpret_cast<guint *>(&priv(pad)->hot), flags & kHotFlags);
}

void unset_flags(TlxPad *pad, guint flags) {
  TLX_OBJECT_FLAG_UNSET(pad, flags);
  g_atomic_int_and(reinterpret_cast<guint *>(&priv(pad)->hot), ~(flags & kHotFlags));
}

bool hot_flag(TlxPad *pad, guint flag) {
  return (static_cast<guint>(g_atomic_int_get(&priv(pad)->hot)) & flag) != 0;
}

// Gives the old data to its notify, then nulls both, so a second call does nothing.
void clear_function(gpointer *data, GDestroyNotify *notify) {
  if (*notify) (*notify)(*data);
  *data = nullptr;
  *notify = nullptr;
}

}  // namespace

static void tlx_pad_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxPad *pad = TLX_PAD(object);
  switch (prop_id) {
    case kPropDirection:
      // The property is construct-only, so this runs while the pad is being built; other code here
      // reads the direction without a lock.
      pad->direction = static_cast<TlxPadDirection>(g_value_get_enum(value));
      break;
    case kPropTemplate: {
      auto *templ = static_cast<TlxPadTemplate *>(g_value_get_object(value));
      // GObject also sets this property during construction, with null when the caller gave no
      // template. Null leaves the field as it is, so it can't be used to remove a template.
      if (templ) tlx_object_replace(reinterpret_cast<TlxObject **>(&pad->padtemplate), TLX_OBJECT(templ));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void tlx_pad_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxPad *pad = TLX_PAD(object);
  switch (prop_id) {
    case kPropDirection:
      g_value_set_enum(value, pad->direction);
      break;
    case kPropTemplate:
      g_value_set_object(value, pad->padtemplate);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void _tlx_pad_unlink_peer(TlxPad *pad) {
  g_autoptr(TlxPad) peer = tlx_pad_get_peer(pad);
  if (peer == nullptr) return;
  if (TLX_PAD_IS_SRC(pad)) {
    tlx_pad_unlink(pad, peer);
  } else {
    tlx_pad_unlink(peer, pad);
  }
}

static void tlx_pad_dispose(GObject *object) {
  TlxPad *pad = TLX_PAD(object);
  _tlx_pad_unlink_peer(pad);
  tlx_pad_stop_task(pad);
  G_OBJECT_CLASS(tlx_pad_parent_class)->dispose(object);
}

static void tlx_pad_finalize(GObject *object) {
  TlxPad *pad = TLX_PAD(object);
  clear_function(&pad->chaindata, &pad->chainnotify);
  clear_function(&pad->eventdata, &pad->eventnotify);
  clear_function(&pad->querydata, &pad->querynotify);
  if (pad->padtemplate) tlx_object_unref(pad->padtemplate);
  if (pad->caps) tlx_caps_unref(pad->caps);
  g_ptr_array_unref(priv(pad)->sticky);
  if (priv(pad)->monitor) g_object_unref(priv(pad)->monitor);
  g_rec_mutex_clear(&pad->stream_rec_lock);
  PadTask &task = priv(pad)->task;
  g_mutex_clear(&task.lock);
  g_cond_clear(&task.cond);
  G_OBJECT_CLASS(tlx_pad_parent_class)->finalize(object);
}

static void tlx_pad_class_init(TlxPadClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_pad_set_property;
  gobject_class->get_property = tlx_pad_get_property;
  gobject_class->dispose = tlx_pad_dispose;
  gobject_class->finalize = tlx_pad_finalize;
  TLX_OBJECT_CLASS(klass)->path_string_separator = ":";
  // Property ids start at 1 because GObject reserves 0; kPropZero takes that place.
  g_object_class_install_property(
      gobject_class, kPropDirection,
      g_param_spec_enum("direction", "Direction", "The direction of the pad", TLX_TYPE_PAD_DIRECTION, TLX_PAD_UNKNOWN,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, kPropTemplate,
      g_param_spec_object("template", "Template", "The template of the pad", TLX_TYPE_PAD_TEMPLATE,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS)));
}

static void tlx_pad_init(TlxPad *pad) {
  g_rec_mutex_init(&pad->stream_rec_lock);
  g_mutex_init(&priv(pad)->task.lock);
  g_cond_init(&priv(pad)->task.cond);
  priv(pad)->sticky = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(tlx_event_unref));
  set_flags(pad, TLX_PAD_FLAG_FLUSHING);
}

GType tlx_pad_link_return_get_type(void) {
  static gsize id = 0;
  // GObject keeps a pointer to this array instead of copying it, so it must be static. The zero
  // entry marks its end.
  static const GEnumValue values[] = {{TLX_PAD_LINK_OK, "TLX_PAD_LINK_OK", "ok"},
                                      {TLX_PAD_LINK_WRONG_HIERARCHY, "TLX_PAD_LINK_WRONG_HIERARCHY", "wrong-hierarchy"},
                                      {TLX_PAD_LINK_WAS_LINKED, "TLX_PAD_LINK_WAS_LINKED", "was-linked"},
                                      {TLX_PAD_LINK_WRONG_DIRECTION, "TLX_PAD_LINK_WRONG_DIRECTION", "wrong-direction"},
                                      {TLX_PAD_LINK_NOFORMAT, "TLX_PAD_LINK_NOFORMAT", "noformat"},
                                      {TLX_PAD_LINK_NOSCHED, "TLX_PAD_LINK_NOSCHED", "nosched"},
                                      {TLX_PAD_LINK_REFUSED, "TLX_PAD_LINK_REFUSED", "refused"},
                                      {0, nullptr, nullptr}};
  // When several threads make the first call, one registers the type and the others wait for its
  // id.
  if (g_once_init_enter(&id)) g_once_init_leave(&id, g_enum_register_static("TlxPadLinkReturn", values));
  return id;
}

TlxPad *tlx_pad_new(const gchar *name, TlxPadDirection direction) {
  return static_cast<TlxPad *>(g_object_new(TLX_TYPE_PAD, "name", name, "direction", direction, nullptr));
}

TlxPad *tlx_pad_new_from_template(TlxPadTemplate *templ, const gchar *name) {
  g_return_val_if_fail(TLX_IS_PAD_TEMPLATE(templ), nullptr);
  // G_TYPE_NONE means that the template names no pad class, so a plain TlxPad is made.
  GType type = templ->pad_type != G_TYPE_NONE ? templ->pad_type : TLX_TYPE_PAD;
  return static_cast<TlxPad *>(
      g_object_new(type, "name", name, "direction", templ->direction, "template", templ, nullptr));
}

TlxPad *tlx_pad_new_from_static_template(TlxStaticPadTemplate *templ, const gchar *name) {
  TlxPadTemplate *pad_template = tlx_static_pad_template_get(templ);
  // Takes a reference that can be dropped once the pad is built; the pad keeps its own through the
  // template property.
  tlx_object_ref_sink(pad_template);
  TlxPad *pad = tlx_pad_new_from_template(pad_template, name);
  tlx_object_unref(pad_template);
  return pad;
}

TlxPadDirection tlx_pad_get_direction(TlxPad *pad) {
  g_return_val_if_fail(TLX_IS_PAD(pad), TLX_PAD_UNKNOWN);
  return pad->direction;
}

// The caller owns the returned reference. A parent that isn't an element is released again and
// reported as null, like having no parent.
TlxElement *tlx_pad_get_parent_element(TlxPad *pad) {
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(pad));
  if (parent && !TLX_IS_ELEMENT(parent)) {
    tlx_object_unref(parent);
    return nullptr;
  }
  return TLX_ELEMENT_CAST(parent);
}

TlxPadTemplate *tlx_pad_get_pad_template(TlxPad *pad) {
  return pad->padtemplate ? TLX_PAD_TEMPLATE(tlx_object_ref(pad->padtemplate)) : nullptr;
}

// The reference is taken under the lock, so the peer can't go away between reading the pointer and
// using it. The caller must unref it.
TlxPad *tlx_pad_get_peer(TlxPad *pad) {
  g_return_val_if_fail(TLX_IS_PAD(pad), nullptr);
  TLX_OBJECT_LOCK(pad);
  TlxPad *peer = pad->peer ? TLX_PAD(tlx_object_ref(pad->peer)) : nullptr;
  TLX_OBJECT_UNLOCK(pad);
  return peer;
}

TlxCaps *tlx_pad_get_current_caps(TlxPad *pad) {
  TLX_OBJECT_LOCK(pad);
  TlxCaps *caps = pad->caps ? tlx_caps_ref(pad->caps) : nullptr;
  TLX_OBJECT_UNLOCK(pad);
  return caps;
}

gboolean tlx_pad_has_current_caps(TlxPad *pad) {
  TLX_OBJECT_LOCK(pad);
  gboolean has = pad->caps != nullptr;
  TLX_OBJECT_UNLOCK(pad);
  return has;
}

TlxCaps *tlx_pad_get_pad_template_caps(TlxPad *pad) {
  g_return_val_if_fail(TLX_IS_PAD(pad), nullptr);
  // The template is set at construction and never changes.
  return pad->padtemplate && pad->padtemplate->caps ? tlx_caps_ref(pad->padtemplate->caps) : tlx_caps_new_any();
}

gboolean tlx_pad_is_linked(TlxPad *pad) {
  TLX_OBJECT_LOCK(pad);
  gboolean linked = pad->peer != nullptr;
  TLX_OBJECT_UNLOCK(pad);
  return linked;
}

namespace {

// Pads whose templates share no format can never carry data between them.
bool templates_meet(TlxPad *srcpad, TlxPad *sinkpad) {
  TlxCaps *srccaps = tlx_pad_get_pad_template_caps(srcpad);
  TlxCaps *sinkcaps = tlx_pad_get_pad_template_caps(sinkpad);
  bool meet = tlx_caps_can_intersect(srccaps, sinkcaps);
  tlx_caps_unref(srccaps);
  tlx_caps_unref(sinkcaps);
  return meet;
}

}  // namespace

gboolean tlx_pad_can_link(TlxPad *srcpad, TlxPad *sinkpad) {
  return TLX_PAD_IS_SRC(srcpad) && TLX_PAD_IS_SINK(sinkpad) && !tlx_pad_is_linked(srcpad) &&
         !tlx_pad_is_linked(sinkpad) && templates_meet(srcpad, sinkpad);
}

TlxPadLinkReturn tlx_pad_link(TlxPad *srcpad, TlxPad *sinkpad) {
  g_return_val_if_fail(TLX_IS_PAD(srcpad) && TLX_IS_PAD(sinkpad), TLX_PAD_LINK_REFUSED);
  if (!TLX_PAD_IS_SRC(srcpad) || !TLX_PAD_IS_SINK(sinkpad)) return TLX_PAD_LINK_WRONG_DIRECTION;
  if (!templates_meet(srcpad, sinkpad)) return TLX_PAD_LINK_NOFORMAT;
  TLX_OBJECT_LOCK(srcpad);
  TLX_OBJECT_LOCK(sinkpad);
  TlxPadLinkReturn result = TLX_PAD_LINK_OK;
  if (srcpad->peer || sinkpad->peer) {
    result = TLX_PAD_LINK_WAS_LINKED;
  } else {
    srcpad->peer = sinkpad;
    sinkpad->peer = srcpad;
    // What passed the source pad before reaches the new peer first.
    if (priv(srcpad)->sticky->len > 0) set_flags(srcpad, TLX_PAD_FLAG_PENDING_EVENTS);
  }
  TLX_OBJECT_UNLOCK(sinkpad);
  TLX_OBJECT_UNLOCK(srcpad);
  if (result == TLX_PAD_LINK_OK) {
    TlxPadClass *src_class = reinterpret_cast<TlxPadClass *>(G_OBJECT_GET_CLASS(srcpad));
    TlxPadClass *sink_class = reinterpret_cast<TlxPadClass *>(G_OBJECT_GET_CLASS(sinkpad));
    if (src_class->linked) src_class->linked(srcpad, sinkpad);
    if (sink_class->linked) sink_class->linked(sinkpad, srcpad);
  }
  return result;
}

// Acts only when the two pads are linked to each other. With a linked to b, unlinking a from c
// returns FALSE and leaves a and b linked.
gboolean tlx_pad_unlink(TlxPad *srcpad, TlxPad *sinkpad) {
  g_return_val_if_fail(TLX_IS_PAD(srcpad) && TLX_IS_PAD(sinkpad), FALSE);
  TLX_OBJECT_LOCK(srcpad);
  TLX_OBJECT_LOCK(sinkpad);
  gboolean linked = srcpad->peer == sinkpad && sinkpad->peer == srcpad;
  if (linked) srcpad->peer = sinkpad->peer = nullptr;
  TLX_OBJECT_UNLOCK(sinkpad);
  TLX_OBJECT_UNLOCK(srcpad);
  return linked;
}

const gchar *tlx_pad_link_get_name(TlxPadLinkReturn ret) {
  switch (ret) {
    case TLX_PAD_LINK_OK: return "ok";
    case TLX_PAD_LINK_WRONG_HIERARCHY: return "wrong hierarchy";
    case TLX_PAD_LINK_WAS_LINKED: return "was linked";
    case TLX_PAD_LINK_WRONG_DIRECTION: return "wrong direction";
    case TLX_PAD_LINK_NOFORMAT: return "no common format";
    case TLX_PAD_LINK_NOSCHED: return "incompatible scheduling";
    case TLX_PAD_LINK_REFUSED: return "refused";
  }
  return "unknown";
}

// Defines a setter that releases the previous user data before storing the new set; the field
// "chain" gives chainfunc, chaindata and chainnotify. Passing a null function is allowed: chain
// then returns not-negotiated, while events and queries go to the default handlers. The fields are
// written without a lock, so set them before data flows.
#define TLX_PAD_SET_FUNCTION(func_name, Type, field)                                           \
  void func_name(TlxPad *pad, Type func, gpointer user_data, GDestroyNotify notify) {         \
    g_return_if_fail(TLX_IS_PAD(pad));                                                        \
    clear_function(&pad->field##data, &pad->field##notify);                                   \
    pad->field##func = func;                                                                  \
    pad->field##data = user_data;                                                             \
    pad->field##notify = notify;                                                              \
  }

TLX_PAD_SET_FUNCTION(tlx_pad_set_chain_function_full, TlxPadChainFunction, chain)
TLX_PAD_SET_FUNCTION(tlx_pad_set_event_function_full, TlxPadEventFunction, event)
TLX_PAD_SET_FUNCTION(tlx_pad_set_query_function_full, TlxPadQueryFunction, query)

void tlx_pad_set_flushing(TlxPad *pad, gboolean flushing) {
  TLX_OBJECT_LOCK(pad);
  if (flushing) {
    set_flags(pad, TLX_PAD_FLAG_FLUSHING);
  } else {
    unset_flags(pad, TLX_PAD_FLAG_FLUSHING | TLX_PAD_FLAG_EOS);
  }
  TLX_OBJECT_UNLOCK(pad);
}

namespace {

gboolean is_flushing(TlxPad *pad) { return hot_flag(pad, TLX_PAD_FLAG_FLUSHING); }

}  // namespace

// Activation clears the flushing state; deactivation sets it, pauses the
// pad's streaming thread, and then waits for the data passing through the
// pad to leave (the stream lock).
gboolean tlx_pad_set_active(TlxPad *pad, gboolean active) {
  g_return_val_if_fail(TLX_IS_PAD(pad), FALSE);
  tlx_pad_set_flushing(pad, !active);
  if (!active) {
    tlx_pad_pause_task(pad);
    TLX_PAD_STREAM_LOCK(pad);
    TLX_PAD_STREAM_UNLOCK(pad);
  }
  TLX_OBJECT_LOCK(pad);
  priv(pad)->active = active;
  TLX_OBJECT_UNLOCK(pad);
  return TRUE;
}

gboolean tlx_pad_is_active(TlxPad *pad) {
  TLX_OBJECT_LOCK(pad);
  gboolean active = priv(pad)->active;
  TLX_OBJECT_UNLOCK(pad);
  return active;
}

// ---- Sticky events -----------------------------------------------------------

namespace {

// Called with the object lock held, after the sticky events or caps changed.
void note_sticky_change(TlxPad *pad) { g_atomic_int_inc(&priv(pad)->sticky_cookie); }

// Called with the object lock held: keeps event in place of the one of its
// type, or after the others.
void store_sticky(TlxPad *pad, TlxEvent *event) {
  note_sticky_change(pad);
  GPtrArray *sticky = priv(pad)->sticky;
  for (guint i = 0; i < sticky->len; ++i) {
    auto *kept = static_cast<TlxEvent *>(g_ptr_array_index(sticky, i));
    if (TLX_EVENT_TYPE(kept) == TLX_EVENT_TYPE(event)) {
      g_ptr_array_index(sticky, i) = tlx_event_ref(event);
      tlx_event_unref(kept);
      return;
    }
  }
  // The end of stream stays last: a later event of a new stream goes before it.
  guint at = sticky->len;
  if (at > 0 && TLX_EVENT_TYPE(g_ptr_array_index(sticky, at - 1)) == TLX_EVENT_EOS) --at;
  g_ptr_array_insert(sticky, static_cast<gint>(at), tlx_event_ref(event));
}

// Called with the object lock held: after a flush the stream starts again,
// so its segment and end are gone.
void drop_sticky_after_flush(TlxPad *pad) {
  GPtrArray *sticky = priv(pad)->sticky;
  for (guint i = sticky->len; i > 0; --i) {
    TlxEventType type = TLX_EVENT_TYPE(g_ptr_array_index(sticky, i - 1));
    if (type == TLX_EVENT_SEGMENT || type == TLX_EVENT_EOS) g_ptr_array_remove_index(sticky, i - 1);
  }
  note_sticky_change(pad);
}

void set_caps_locked(TlxPad *pad, TlxEvent *event) {
  TlxCaps *caps = nullptr;
  tlx_event_parse_caps(event, &caps);
  tlx_mini_object_replace(reinterpret_cast<TlxMiniObject **>(&pad->caps), TLX_MINI_OBJECT_CAST(caps));
  note_sticky_change(pad);
}

// Hands event to pad; *dropped_flushing tells whether the pad was
// flushing and dropped it unseen.
gboolean deliver_event(TlxPad *pad, TlxEvent *event, bool *dropped_flushing);

// A sticky event the peer has not seen goes to it before the pad's next
// data or serialized event.
void mark_pending(TlxPad *pad) {
  TLX_OBJECT_LOCK(pad);
  set_flags(pad, TLX_PAD_FLAG_PENDING_EVENTS);
  TLX_OBJECT_UNLOCK(pad);
}

// Sends the sticky events that the peer has not seen (the pad was linked
// after they passed, or the peer was flushing when they came), in their
// order. TRUE when target was one of them; *target_result is then what the
// peer made of it.
bool send_pending_events(TlxPad *pad, TlxEvent *target, gboolean *target_result) {
  TLX_OBJECT_LOCK(pad);
  if (!TLX_OBJECT_FLAG_IS_SET(pad, TLX_PAD_FLAG_PENDING_EVENTS) || !pad->peer) {
    TLX_OBJECT_UNLOCK(pad);
    return false;
  }
  unset_flags(pad, TLX_PAD_FLAG_PENDING_EVENTS);
  TlxPad *peer = TLX_PAD(tlx_object_ref(pad->peer));
  GPtrArray *events = g_ptr_array_new_with_free_func(reinterpret_cast<GDestroyNotify>(tlx_event_unref));
  for (guint i = 0; i < priv(pad)->sticky->len; ++i) {
    g_ptr_array_add(events, tlx_event_ref(static_cast<TlxEvent *>(g_ptr_array_index(priv(pad)->sticky, i))));
  }
  TLX_OBJECT_UNLOCK(pad);
  bool sent_target = false;
  for (guint i = 0; i < events->len; ++i) {
    auto *event = static_cast<TlxEvent *>(g_ptr_array_index(events, i));
    bool dropped = false;
    gboolean result = deliver_event(peer, tlx_event_ref(event), &dropped);
    if (dropped) mark_pending(pad);
    if (event == target) {
      sent_target = true;
      if (target_result) *target_result = result;
    }
  }
  g_ptr_array_unref(events);
  tlx_object_unref(peer);
  return sent_target;
}

}  // namespace

TlxEvent *tlx_pad_get_sticky_event(TlxPad *pad, TlxEventType type, guint idx) {
  g_return_val_if_fail(TLX_IS_PAD(pad), nullptr);
  TlxEvent *found = nullptr;
  TLX_OBJECT_LOCK(pad);
  for (guint i = 0; i < priv(pad)->sticky->len && !found; ++i) {
    auto *event = static_cast<TlxEvent *>(g_ptr_array_index(priv(pad)->sticky, i));
    if (TLX_EVENT_TYPE(event) == type && idx-- == 0) found = tlx_event_ref(event);
  }
  TLX_OBJECT_UNLOCK(pad);
  return found;
}

guint tlx_pad_get_sticky_events_cookie(TlxPad *pad) {
  g_return_val_if_fail(TLX_IS_PAD(pad), 0);
  return static_cast<guint>(g_atomic_int_get(&priv(pad)->sticky_cookie));
}

gboolean tlx_pad_is_eos(TlxPad *pad) {
  g_return_val_if_fail(TLX_IS_PAD(pad), FALSE);
  return hot_flag(pad, TLX_PAD_FLAG_EOS);
}

gboolean tlx_pad_set_monitor(TlxPad *pad, GObject *monitor) {
  g_return_val_if_fail(TLX_IS_PAD(pad) && G_IS_OBJECT(monitor), FALSE);
  g_object_ref(monitor);
  if (g_atomic_pointer_compare_and_exchange(&priv(pad)->monitor, nullptr, monitor)) return TRUE;
  g_object_unref(monitor);
  return FALSE;
}

GObject *tlx_pad_peek_monitor(TlxPad *pad) {
  return static_cast<GObject *>(g_atomic_pointer_get(&priv(pad)->monitor));
}

// Checked on every buffer by converters: the common answer needs no lock.
gboolean tlx_pad_check_reconfigure(TlxPad *pad) {
  if (!hot_flag(pad, TLX_PAD_FLAG_NEED_RECONFIGURE)) return FALSE;
  TLX_OBJECT_LOCK(pad);
  gboolean needed = TLX_OBJECT_FLAG_IS_SET(pad, TLX_PAD_FLAG_NEED_RECONFIGURE);
  unset_flags(pad, TLX_PAD_FLAG_NEED_RECONFIGURE);
  TLX_OBJECT_UNLOCK(pad);
  return needed;
}

void tlx_pad_mark_reconfigure(TlxPad *pad) {
  TLX_OBJECT_LOCK(pad);
  set_flags(pad, TLX_PAD_FLAG_NEED_RECONFIGURE);
  TLX_OBJECT_UNLOCK(pad);
}

gboolean tlx_pad_needs_reconfigure(TlxPad *pad) { return hot_flag(pad, TLX_PAD_FLAG_NEED_RECONFIGURE); }

void _tlx_pad_clear_eos(TlxPad *pad) {
  TLX_OBJECT_LOCK(pad);
  unset_flags(pad, TLX_PAD_FLAG_EOS);
  TLX_OBJECT_UNLOCK(pad);
}

// ---- Data and events ------------------------------------------------------------

// The parent is read without a reference: while the stream lock is held
// the pad cannot be removed from its element (removal deactivates the pad,
// which waits for the stream lock, before unparenting it).
TlxFlowReturn tlx_pad_chain(TlxPad *pad, TlxBuffer *buffer) {
  TLX_PAD_STREAM_LOCK(pad);
  TlxFlowReturn ret;
  guint hot = static_cast<guint>(g_atomic_int_get(&priv(pad)->hot));
  if (hot & TLX_PAD_FLAG_FLUSHING) {
    ret = TLX_FLOW_FLUSHING;
    tlx_buffer_unref(buffer);
  } else if (hot & TLX_PAD_FLAG_EOS) {
    ret = TLX_FLOW_EOS;
    tlx_buffer_unref(buffer);
  } else if (!pad->chainfunc) {
    ret = TLX_FLOW_NOT_NEGOTIATED;
    tlx_buffer_unref(buffer);
  } else {
    ret = pad->chainfunc(pad, TLX_OBJECT_PARENT(pad), buffer);
  }
  TLX_PAD_STREAM_UNLOCK(pad);
  return ret;
}

// One object lock section for the peer and its reference: the peer may be
// unlinked (and released by its element) from another thread at any time.
TlxFlowReturn tlx_pad_push(TlxPad *pad, TlxBuffer *buffer) {
  g_return_val_if_fail(TLX_IS_PAD(pad) && TLX_PAD_IS_SRC(pad), TLX_FLOW_ERROR);
  guint hot = static_cast<guint>(g_atomic_int_get(&priv(pad)->hot));
  if (hot & TLX_PAD_FLAG_FLUSHING) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_FLUSHING;
  }
  if (G_UNLIKELY(hot & TLX_PAD_FLAG_PENDING_EVENTS)) send_pending_events(pad, nullptr, nullptr);
  TLX_OBJECT_LOCK(pad);
  TlxPad *peer = pad->peer;
  if (peer) g_object_ref(peer);
  TLX_OBJECT_UNLOCK(pad);
  if (!peer) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_NOT_LINKED;
  }
  TLX_TRACER_DISPATCH("pad-push-pre", TlxTracerPadPushPreHook, pad, buffer);
  TlxFlowReturn ret = tlx_pad_chain(peer, buffer);
  g_object_unref(peer);
  return ret;
}

namespace {

// Flush events pass a flushing pad; the others are refused there.
bool passes_flushing(TlxEvent *event) {
  return TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_START || TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_STOP;
}

// The state a pad keeps from an event before its handler sees it: flushing,
// end of stream, the request to negotiate again.
void note_event(TlxPad *pad, TlxEvent *event) {
  TLX_OBJECT_LOCK(pad);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_FLUSH_START:
      set_flags(pad, TLX_PAD_FLAG_FLUSHING);
      break;
    case TLX_EVENT_FLUSH_STOP:
      unset_flags(pad, TLX_PAD_FLAG_FLUSHING | TLX_PAD_FLAG_EOS);
      drop_sticky_after_flush(pad);
      break;
    case TLX_EVENT_EOS:
      if (TLX_PAD_IS_SINK(pad)) set_flags(pad, TLX_PAD_FLAG_EOS);
      break;
    case TLX_EVENT_RECONFIGURE:
      if (TLX_PAD_IS_SRC(pad)) set_flags(pad, TLX_PAD_FLAG_NEED_RECONFIGURE);
      break;
    default:
      break;
  }
  TLX_OBJECT_UNLOCK(pad);
}

// Caps reach a sink pad's handler only when the pad accepts them.
bool refuses_caps(TlxPad *pad, TlxEvent *event) {
  if (TLX_EVENT_TYPE(event) != TLX_EVENT_CAPS || !TLX_PAD_IS_SINK(pad)) return false;
  TlxCaps *caps = nullptr;
  tlx_event_parse_caps(event, &caps);
  return !caps || !tlx_pad_query_accept_caps(pad, caps);
}

// A sink pad keeps the sticky events its handler took.
void keep_sticky(TlxPad *pad, TlxEvent *event) {
  TLX_OBJECT_LOCK(pad);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_CAPS) set_caps_locked(pad, event);
  store_sticky(pad, event);
  TLX_OBJECT_UNLOCK(pad);
}

gboolean deliver_event(TlxPad *pad, TlxEvent *event, bool *dropped_flushing) {
  bool serialized = TLX_EVENT_IS_SERIALIZED(event);
  if (serialized) TLX_PAD_STREAM_LOCK(pad);
  gboolean result = FALSE;
  bool dropped = is_flushing(pad) && !passes_flushing(event);
  if (dropped || refuses_caps(pad, event)) {
    tlx_event_unref(event);
  } else {
    note_event(pad, event);
    bool sticky = TLX_EVENT_IS_STICKY(event) && TLX_PAD_IS_SINK(pad);
    if (sticky) tlx_event_ref(event);
    TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(pad));
    if (pad->eventfunc) {
      result = pad->eventfunc(pad, parent, event);
    } else {
      result = tlx_pad_event_default(pad, parent, event);
    }
    if (parent) tlx_object_unref(parent);
    if (sticky) {
      // A refused end of stream still ends the pad's stream.
      if (result || TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) keep_sticky(pad, event);
      tlx_event_unref(event);
    }
  }
  if (serialized) TLX_PAD_STREAM_UNLOCK(pad);
  if (dropped_flushing) *dropped_flushing = dropped;
  return result;
}

}  // namespace

gboolean tlx_pad_send_event(TlxPad *pad, TlxEvent *event) {
  g_return_val_if_fail(TLX_IS_PAD(pad) && event != nullptr, FALSE);
  return deliver_event(pad, event, nullptr);
}

gboolean tlx_pad_push_event(TlxPad *pad, TlxEvent *event) {
  g_return_val_if_fail(TLX_IS_PAD(pad) && event != nullptr, FALSE);
  bool sticky = TLX_PAD_IS_SRC(pad) && TLX_EVENT_IS_STICKY(event);
  if (TLX_PAD_IS_SRC(pad)) {
    TLX_OBJECT_LOCK(pad);
    if (TLX_EVENT_TYPE(event) == TLX_EVENT_CAPS) set_caps_locked(pad, event);
    if (sticky) store_sticky(pad, event);
    if (TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_STOP) drop_sticky_after_flush(pad);
    TLX_OBJECT_UNLOCK(pad);
  }
  // Events that keep their place in the stream come after the sticky ones
  // the peer has not seen yet; a sticky one goes in its own place among them.
  gboolean result = FALSE;
  // A flush stop goes first: the peer takes what it has not seen once flushing ends.
  if (TLX_PAD_IS_SRC(pad) && TLX_EVENT_IS_SERIALIZED(event) && TLX_EVENT_TYPE(event) != TLX_EVENT_FLUSH_STOP &&
      send_pending_events(pad, event, &result)) {
    tlx_event_unref(event);
    return result;
  }
  TlxPad *peer = tlx_pad_get_peer(pad);
  if (!peer) {
    if (sticky) mark_pending(pad);
    tlx_event_unref(event);
    return FALSE;
  }
  // A sticky event that a flushing peer dropped unseen is not lost: the
  // peer gets it before the pad's next data, as a data flow that started
  // while a flush went by would otherwise come without its caps.
  bool dropped = false;
  result = deliver_event(peer, event, &dropped);
  if (sticky && dropped) mark_pending(pad);
  tlx_object_unref(peer);
  return result;
}

// Passes the event through the element: one that arrived on a sink pad leaves by the source pads,
// and the reverse.
gboolean tlx_pad_event_default(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  gboolean result = FALSE;
  if (parent && TLX_IS_ELEMENT(parent)) {
    TlxElement *element = TLX_ELEMENT(parent);
    GList *others = nullptr;
    // The pads are collected with references under the lock and pushed to after it is released,
    // because a push runs other elements' code, which may need this lock.
    TLX_OBJECT_LOCK(element);
    for (GList *l = element->pads; l; l = l->next) {
      auto *other = TLX_PAD(l->data);
      if (other->direction != pad->direction) others = g_list_prepend(others, tlx_object_ref(other));
    }
    TLX_OBJECT_UNLOCK(element);
    // Prepending built the list backwards; this restores the element's pad order.
    others = g_list_reverse(others);
    // Forwarded to every pad. An EOS counts as handled when no pad refused
    // it, any other event when one pad took it.
    bool all = TLX_EVENT_TYPE(event) == TLX_EVENT_EOS;
    // If one pad returns TRUE and another FALSE, an EOS gives FALSE and any other event gives
    // TRUE. With no pad to forward to, both give FALSE.
    result = all && others != nullptr;
    for (GList *l = others; l; l = l->next) {
      // Each push uses up one reference, so each gets a new one; the original is dropped at the
      // end. The push is a statement of its own so that the || below can't skip a pad.
      gboolean handled = tlx_pad_push_event(TLX_PAD(l->data), tlx_event_ref(event));
      result = all ? (result && handled) : (result || handled);
    }
    g_list_free_full(others, tlx_object_unref);
  }
  tlx_event_unref(event);
  return result;
}

// ---- Queries ----------------------------------------------------------------------

gboolean tlx_pad_query(TlxPad *pad, TlxQuery *query) {
  g_return_val_if_fail(TLX_IS_PAD(pad) && query != nullptr, FALSE);
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(pad));
  gboolean result = pad->queryfunc ? pad->queryfunc(pad, parent, query) : tlx_pad_query_default(pad, parent, query);
  if (parent) tlx_object_unref(parent);
  return result;
}

gboolean tlx_pad_peer_query(TlxPad *pad, TlxQuery *query) {
  TlxPad *peer = tlx_pad_get_peer(pad);
  if (!peer) return FALSE;
  gboolean result = tlx_pad_query(peer, query);
  tlx_object_unref(peer);
  return result;
}

namespace {

// The pads of pad's element on the other side (new references).
GList *other_pads(TlxPad *pad) {
  TlxElement *element = tlx_pad_get_parent_element(pad);
  if (!element) return nullptr;
  GList *others = nullptr;
  TLX_OBJECT_LOCK(element);
  for (GList *l = element->pads; l; l = l->next) {
    auto *other = TLX_PAD(l->data);
    if (other->direction != pad->direction) others = g_list_append(others, tlx_object_ref(other));
  }
  TLX_OBJECT_UNLOCK(element);
  tlx_object_unref(element);
  return others;
}

// Narrows *caps (owned) to other (taken).
void narrow(TlxCaps **caps, TlxCaps *other, TlxCapsIntersectMode mode) {
  TlxCaps *met = tlx_caps_intersect_full(*caps, other, mode);
  tlx_caps_unref(*caps);
  tlx_caps_unref(other);
  *caps = met;
}

// The flags word also holds flushing, which activation changes under the
// object lock while queries run on streaming threads: read it under the lock.
bool proxies_caps(TlxPad *pad) {
  TLX_OBJECT_LOCK(pad);
  bool proxy = TLX_OBJECT_FLAG_IS_SET(pad, TLX_PAD_FLAG_PROXY_CAPS);
  TLX_OBJECT_UNLOCK(pad);
  return proxy;
}

gboolean default_query_caps(TlxPad *pad, TlxQuery *query) {
  if (proxies_caps(pad)) return tlx_pad_proxy_query_caps(pad, query);
  TlxCaps *filter = nullptr;
  tlx_query_parse_caps(query, &filter);
  TlxCaps *caps = tlx_pad_get_pad_template_caps(pad);
  if (filter) narrow(&caps, tlx_caps_ref(filter), TLX_CAPS_INTERSECT_FIRST);
  tlx_query_set_caps_result(query, caps);
  tlx_caps_unref(caps);
  return TRUE;
}

gboolean default_query_accept_caps(TlxPad *pad, TlxQuery *query) {
  if (proxies_caps(pad)) return tlx_pad_proxy_query_accept_caps(pad, query);
  TlxCaps *caps = nullptr;
  tlx_query_parse_accept_caps(query, &caps);
  TlxCaps *allowed = tlx_pad_query_caps(pad, caps);
  tlx_query_set_accept_caps_result(query, caps && tlx_caps_is_subset(caps, allowed));
  tlx_caps_unref(allowed);
  return TRUE;
}

}  // namespace

gboolean tlx_pad_proxy_query_caps(TlxPad *pad, TlxQuery *query) {
  TlxCaps *filter = nullptr;
  tlx_query_parse_caps(query, &filter);
  TlxCaps *caps = tlx_pad_get_pad_template_caps(pad);
  if (filter) narrow(&caps, tlx_caps_ref(filter), TLX_CAPS_INTERSECT_FIRST);
  GList *others = other_pads(pad);
  for (GList *l = others; l && !tlx_caps_is_empty(caps); l = l->next) {
    auto *other = TLX_PAD(l->data);
    TlxCaps *other_template = tlx_pad_get_pad_template_caps(other);
    narrow(&caps, other_template, TLX_CAPS_INTERSECT_FIRST);
    narrow(&caps, tlx_pad_peer_query_caps(other, caps), TLX_CAPS_INTERSECT_FIRST);
  }
  g_list_free_full(others, tlx_object_unref);
  tlx_query_set_caps_result(query, caps);
  tlx_caps_unref(caps);
  return TRUE;
}

gboolean tlx_pad_proxy_query_accept_caps(TlxPad *pad, TlxQuery *query) {
  TlxCaps *caps = nullptr;
  tlx_query_parse_accept_caps(query, &caps);
  TlxCaps *templ = tlx_pad_get_pad_template_caps(pad);
  gboolean result = caps && tlx_caps_is_subset(caps, templ);
  tlx_caps_unref(templ);
  GList *others = other_pads(pad);
  for (GList *l = others; l && result; l = l->next) {
    // An unlinked pad has nobody to refuse the caps.
    auto *other = TLX_PAD(l->data);
    if (tlx_pad_is_linked(other)) result = tlx_pad_peer_query_accept_caps(other, caps);
  }
  g_list_free_full(others, tlx_object_unref);
  tlx_query_set_accept_caps_result(query, result);
  return TRUE;
}

TlxCaps *tlx_pad_query_caps(TlxPad *pad, TlxCaps *filter) {
  g_return_val_if_fail(TLX_IS_PAD(pad), nullptr);
  TlxQuery *query = tlx_query_new_caps(filter);
  TlxCaps *caps = nullptr;
  if (tlx_pad_query(pad, query)) tlx_query_parse_caps_result(query, &caps);
  if (caps) {
    tlx_caps_ref(caps);
  } else {
    // Unanswered: what the template allows.
    caps = tlx_pad_get_pad_template_caps(pad);
    if (filter) narrow(&caps, tlx_caps_ref(filter), TLX_CAPS_INTERSECT_FIRST);
  }
  tlx_query_unref(query);
  return caps;
}

TlxCaps *tlx_pad_peer_query_caps(TlxPad *pad, TlxCaps *filter) {
  g_return_val_if_fail(TLX_IS_PAD(pad), nullptr);
  TlxPad *peer = tlx_pad_get_peer(pad);
  if (!peer) return filter ? tlx_caps_ref(filter) : tlx_caps_new_any();
  TlxCaps *caps = tlx_pad_query_caps(peer, filter);
  tlx_object_unref(peer);
  return caps;
}

gboolean tlx_pad_query_accept_caps(TlxPad *pad, TlxCaps *caps) {
  g_return_val_if_fail(TLX_IS_PAD(pad) && caps != nullptr, FALSE);
  TlxQuery *query = tlx_query_new_accept_caps(caps);
  gboolean result = FALSE;
  if (tlx_pad_query(pad, query)) tlx_query_parse_accept_caps_result(query, &result);
  tlx_query_unref(query);
  return result;
}

gboolean tlx_pad_peer_query_accept_caps(TlxPad *pad, TlxCaps *caps) {
  TlxPad *peer = tlx_pad_get_peer(pad);
  // Nobody on the other side refuses.
  if (!peer) return TRUE;
  gboolean result = tlx_pad_query_accept_caps(peer, caps);
  tlx_object_unref(peer);
  return result;
}

gboolean tlx_pad_query_default(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  if (TLX_QUERY_TYPE(query) == TLX_QUERY_CAPS) return default_query_caps(pad, query);
  if (TLX_QUERY_TYPE(query) == TLX_QUERY_ACCEPT_CAPS) return default_query_accept_caps(pad, query);
  if (!parent || !TLX_IS_ELEMENT(parent)) return FALSE;
  GList *others = other_pads(pad);
  gboolean result = FALSE;
  for (GList *l = others; l && !result; l = l->next) result = tlx_pad_peer_query(TLX_PAD(l->data), query);
  g_list_free_full(others, tlx_object_unref);
  return result;
}

// ---- Streaming thread -------------------------------------------------------

namespace {

// The state is also read without the lock at each iteration (an atomic
// copy), so that a running task costs no lock per buffer.
gpointer task_thread(gpointer data) {
  TlxPad *pad = TLX_PAD(data);
  PadTask &task = priv(pad)->task;
  g_mutex_lock(&task.lock);
  while (true) {
    while (task.state == TaskState::kPaused) g_cond_wait(&task.cond, &task.lock);
    if (task.state == TaskState::kStopped) break;
    TlxTaskFunction func = task.func;
    gpointer user_data = task.data;
    gint generation = task.generation;
    g_mutex_unlock(&task.lock);
    // The stream lock is held across iterations while the task runs:
    // whoever waits for it (pausing, stopping, deactivating the pad) first
    // ends the running state or makes the pad flush, which ends the loop.
    TLX_PAD_STREAM_LOCK(pad);
    do {
      func(user_data);
    } while (g_atomic_int_get(&task.running) == 1 && g_atomic_int_get(&task.generation) == generation);
    TLX_PAD_STREAM_UNLOCK(pad);
    g_mutex_lock(&task.lock);
  }
  g_mutex_unlock(&task.lock);
  return nullptr;
}

// Called with the task lock held.
void set_task_state(PadTask &task, TaskState state) {
  task.state = state;
  g_atomic_int_set(&task.running, state == TaskState::kStarted ? 1 : 0);
}

}  // namespace

gboolean tlx_pad_start_task(TlxPad *pad, TlxTaskFunction func, gpointer user_data, GDestroyNotify notify) {
  g_return_val_if_fail(TLX_IS_PAD(pad) && func != nullptr, FALSE);
  PadTask &task = priv(pad)->task;
  g_mutex_lock(&task.lock);
  if (task.func != func || task.data != user_data) {
    if (task.notify) task.notify(task.data);
    task.func = func;
    task.data = user_data;
    task.notify = notify;
    g_atomic_int_inc(&task.generation);
  }
  set_task_state(task, TaskState::kStarted);
  if (!task.thread) {
    gchar *name = g_strdup_printf("%s:%s", TLX_OBJECT_PARENT(pad) ? TLX_OBJECT_NAME(TLX_OBJECT_PARENT(pad)) : "",
                                  TLX_OBJECT_NAME(pad));
    task.thread = g_thread_new(name, task_thread, pad);
    g_free(name);
  }
  g_cond_broadcast(&task.cond);
  g_mutex_unlock(&task.lock);
  return TRUE;
}

// Waits for the iteration under way (the stream lock) unless called from the
// streaming thread itself.
gboolean tlx_pad_pause_task(TlxPad *pad) {
  PadTask &task = priv(pad)->task;
  g_mutex_lock(&task.lock);
  if (task.state == TaskState::kStarted) set_task_state(task, TaskState::kPaused);
  GThread *thread = task.thread;
  g_mutex_unlock(&task.lock);
  if (thread && thread != g_thread_self()) {
    TLX_PAD_STREAM_LOCK(pad);
    TLX_PAD_STREAM_UNLOCK(pad);
  }
  return TRUE;
}

void tlx_pad_task_stop_from_inside(TlxPad *pad) {
  PadTask &task = priv(pad)->task;
  g_mutex_lock(&task.lock);
  if (task.state == TaskState::kStarted) set_task_state(task, TaskState::kPaused);
  g_mutex_unlock(&task.lock);
}

gboolean tlx_pad_stop_task(TlxPad *pad) {
  PadTask &task = priv(pad)->task;
  g_mutex_lock(&task.lock);
  set_task_state(task, TaskState::kStopped);
  GThread *thread = task.thread;
  task.thread = nullptr;
  g_cond_broadcast(&task.cond);
  g_mutex_unlock(&task.lock);
  if (thread) {
    if (thread == g_thread_self()) {
      g_critical("a streaming thread can't join itself");
      g_thread_unref(thread);
    } else {
      g_thread_join(thread);
    }
  }
  g_mutex_lock(&task.lock);
  GDestroyNotify notify = task.notify;
  gpointer data = task.data;
  task.func = nullptr;
  task.data = nullptr;
  task.notify = nullptr;
  g_atomic_int_inc(&task.generation);
  g_mutex_unlock(&task.lock);
  if (notify) notify(data);
  return TRUE;
}
