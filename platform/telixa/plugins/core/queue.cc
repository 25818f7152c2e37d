// "queue": hands data to a second streaming thread. The sink side stores
// buffers and serialized events (at most "max-size-buffers" buffers and,
// when set, "max-size-bytes" bytes of them) and the thread of the src pad
// pushes them on in order. "current-level-buffers" and "current-level-bytes"
// say what it holds; "overrun" is emitted on the upstream thread each time
// a buffer finds the queue full and has to wait for room.
#include <tlx/buffer.h>
#include <tlx/element.h>
#include <tlx/event.h>
#include <tlx/pad.h>

#include "core_elements.h"

namespace {

enum { kPropZero, kPropMaxSizeBuffers, kPropMaxSizeBytes, kPropCurrentLevelBuffers, kPropCurrentLevelBytes };
enum { kSignalOverrun, kLastSignal };
guint signals[kLastSignal];

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

// An item: a buffer or an event.
struct Item {
  TlxBuffer *buffer;
  TlxEvent *event;
};

struct TlxQueue {
  TlxElement parent;
  TlxPad *sinkpad, *srcpad;  // borrowed
  GMutex lock;               // guards everything below
  GCond changed;             // an item came or went, or flushing changed
  GQueue items;              // Item*
  guint buffers;             // buffers in items
  guint64 bytes;             // their bytes
  guint max_buffers;
  guint max_bytes;
  gboolean flushing;
  TlxFlowReturn last_flow;   // what the src thread got last; returned to upstream
};
struct TlxQueueClass {
  TlxElementClass parent_class;
};

TlxQueue *self(gpointer p) { return static_cast<TlxQueue *>(p); }

// For items that were never pushed. queue_loop frees only the struct, because by then the buffer
// or event has gone to the push.
void free_item(gpointer data) {
  auto *item = static_cast<Item *>(data);
  if (item->buffer) tlx_buffer_unref(item->buffer);
  if (item->event) tlx_event_unref(item->event);
  g_free(item);
}

void clear_items(TlxQueue *q) {
  while (auto *item = static_cast<Item *>(g_queue_pop_head(&q->items))) free_item(item);
  q->buffers = 0;
  q->bytes = 0;
}

// Whether a buffer must wait: either bound (0 turns one off) is reached.
// A buffer larger than the byte bound still goes in when the queue is empty.
bool full(const TlxQueue *q) {
  return (q->max_buffers && q->buffers >= q->max_buffers) || (q->max_bytes && q->bytes >= q->max_bytes);
}

// Whether a buffer must wait for room. It does not once the src thread
// has stopped on a flow return: nothing would make room again.
bool must_wait(const TlxQueue *q, const TlxBuffer *buffer) {
  return buffer && !q->flushing && q->last_flow == TLX_FLOW_OK && full(q);
}

// Waits for room (buffers only), then stores the item. Otherwise what the
// src thread stopped on, or TLX_FLOW_FLUSHING.
TlxFlowReturn enqueue(TlxQueue *q, TlxBuffer *buffer, TlxEvent *event) {
  g_mutex_lock(&q->lock);
  if (must_wait(q, buffer)) {
    // Outside the lock: a handler may read the levels.
    g_mutex_unlock(&q->lock);
    g_signal_emit(q, signals[kSignalOverrun], 0);
    g_mutex_lock(&q->lock);
  }
  while (must_wait(q, buffer)) {
    g_cond_wait(&q->changed, &q->lock);
  }
  const TlxFlowReturn ret = q->flushing ? TLX_FLOW_FLUSHING : buffer ? q->last_flow : TLX_FLOW_OK;
  const bool ok = ret == TLX_FLOW_OK;
  if (ok) {
    auto *item = g_new0(Item, 1);
    item->buffer = buffer;
    item->event = event;
    g_queue_push_tail(&q->items, item);
    if (buffer) {
      q->buffers++;
      q->bytes += tlx_buffer_get_size(buffer);
    }
    g_cond_broadcast(&q->changed);
  }
  g_mutex_unlock(&q->lock);
  if (!ok) {
    if (buffer) tlx_buffer_unref(buffer);
    if (event) tlx_event_unref(event);
  }
  return ret;
}

TlxFlowReturn queue_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  return enqueue(self(parent), buffer, nullptr);
}

void queue_loop(gpointer data);
void set_flushing(TlxQueue *q, gboolean flushing);

// A flush empties the queue and stops its thread until the flush ends.
gboolean queue_flush(TlxQueue *q, TlxEvent *event) {
  bool start = TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_START;
  // Set before the event travels on, so the stored items are gone and waiting threads are woken by
  // the time downstream sees the flush.
  if (start) set_flushing(q, TRUE);
  gboolean ok = tlx_pad_push_event(q->srcpad, event);
  if (start) {
    tlx_pad_pause_task(q->srcpad);
    return ok;
  }
  // At the end of a flush the event goes out first and the queue opens afterwards, so no new
  // buffer can overtake it.
  set_flushing(q, FALSE);
  TLX_OBJECT_LOCK(q);
  // Below PAUSED the task is left alone; queue_change_state starts it on the way up.
  bool streaming = TLX_STATE(q) >= TLX_STATE_PAUSED;
  TLX_OBJECT_UNLOCK(q);
  if (streaming) tlx_pad_start_task(q->srcpad, queue_loop, q, nullptr);
  return ok;
}

gboolean queue_sink_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  TlxQueue *q = self(parent);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_START || TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_STOP) {
    return queue_flush(q, event);
  }
  if (!TLX_EVENT_IS_SERIALIZED(event)) return tlx_pad_event_default(pad, parent, event);
  return enqueue(q, nullptr, event) == TLX_FLOW_OK;
}

// One iteration of the src thread: take an item and push it.
void queue_loop(gpointer data) {
  TlxQueue *q = self(data);
  g_mutex_lock(&q->lock);
  while (!q->flushing && g_queue_is_empty(&q->items)) g_cond_wait(&q->changed, &q->lock);
  if (q->flushing) {
    g_mutex_unlock(&q->lock);
    tlx_pad_task_stop_from_inside(q->srcpad);
    return;
  }
  auto *item = static_cast<Item *>(g_queue_pop_head(&q->items));
  if (item->buffer) {
    q->buffers--;
    q->bytes -= tlx_buffer_get_size(item->buffer);
  }
  g_cond_broadcast(&q->changed);
  g_mutex_unlock(&q->lock);
  TlxFlowReturn ret = TLX_FLOW_OK;
  bool eos = item->event && TLX_EVENT_TYPE(item->event) == TLX_EVENT_EOS;
  if (item->buffer) {
    ret = tlx_pad_push(q->srcpad, item->buffer);
  } else {
    tlx_pad_push_event(q->srcpad, item->event);
  }
  g_free(item);
  if (ret != TLX_FLOW_OK || eos) {
    g_mutex_lock(&q->lock);
    q->last_flow = ret != TLX_FLOW_OK ? ret : TLX_FLOW_EOS;
    g_cond_broadcast(&q->changed);  // a buffer waiting for room gets the answer
    g_mutex_unlock(&q->lock);
    tlx_pad_task_stop_from_inside(q->srcpad);
  }
}

void set_flushing(TlxQueue *q, gboolean flushing) {
  g_mutex_lock(&q->lock);
  q->flushing = flushing;
  if (flushing) clear_items(q);
  // Cleared at both ends of a flush, so an error or end of stream from before it does not block
  // the data that follows.
  q->last_flow = TLX_FLOW_OK;
  g_cond_broadcast(&q->changed);
  g_mutex_unlock(&q->lock);
}

// Going up, the queue opens before the parent's change and the task starts only if that change did
// not fail. Going down, flushing comes first: it wakes a queue_loop waiting for items and an
// enqueue waiting for room before the task is stopped.
TlxStateChangeReturn queue_change_state(TlxElement *element, TlxStateChange transition) {
  TlxQueue *q = self(element);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) set_flushing(q, FALSE);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    set_flushing(q, TRUE);
    tlx_pad_set_flushing(q->srcpad, TRUE);
    tlx_pad_stop_task(q->srcpad);
  }
  // The class is looked up by type because tlx_queue_parent_class is only declared by the
  // G_DEFINE_TYPE further down.
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(g_type_class_peek(TLX_TYPE_ELEMENT))->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED && ret != TLX_STATE_CHANGE_FAILURE) {
    tlx_pad_start_task(q->srcpad, queue_loop, q, nullptr);
  }
  return ret;
}

}  // namespace

G_DEFINE_TYPE(TlxQueue, tlx_queue, TLX_TYPE_ELEMENT)

static void tlx_queue_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxQueue *q = self(object);
  if (prop_id != kPropMaxSizeBuffers && prop_id != kPropMaxSizeBytes) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  g_mutex_lock(&q->lock);
  (prop_id == kPropMaxSizeBuffers ? q->max_buffers : q->max_bytes) = g_value_get_uint(value);
  g_cond_broadcast(&q->changed);
  g_mutex_unlock(&q->lock);
}

static void tlx_queue_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxQueue *q = self(object);
  g_mutex_lock(&q->lock);
  switch (prop_id) {
    case kPropMaxSizeBuffers: g_value_set_uint(value, q->max_buffers); break;
    case kPropMaxSizeBytes: g_value_set_uint(value, q->max_bytes); break;
    case kPropCurrentLevelBuffers: g_value_set_uint(value, q->buffers); break;
    case kPropCurrentLevelBytes: g_value_set_uint(value, static_cast<guint>(MIN(q->bytes, G_MAXUINT))); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec); break;
  }
  g_mutex_unlock(&q->lock);
}

static void tlx_queue_finalize(GObject *object) {
  TlxQueue *q = self(object);
  clear_items(q);
  g_mutex_clear(&q->lock);
  g_cond_clear(&q->changed);
  G_OBJECT_CLASS(tlx_queue_parent_class)->finalize(object);
}

static void tlx_queue_class_init(TlxQueueClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_queue_set_property;
  gobject_class->get_property = tlx_queue_get_property;
  gobject_class->finalize = tlx_queue_finalize;
  g_object_class_install_property(
      gobject_class, kPropMaxSizeBuffers,
      g_param_spec_uint("max-size-buffers", "Max. size (buffers)", "Max. number of buffers in the queue (0=disable)",
                        0, G_MAXUINT, 200, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, kPropMaxSizeBytes,
      g_param_spec_uint("max-size-bytes", "Max. size (bytes)", "Max. amount of data in the queue (bytes, 0=disable)",
                        0, G_MAXUINT, 0, static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, kPropCurrentLevelBuffers,
      g_param_spec_uint("current-level-buffers", "Current level (buffers)", "Current number of buffers in the queue", 0,
                        G_MAXUINT, 0, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, kPropCurrentLevelBytes,
      g_param_spec_uint("current-level-bytes", "Current level (bytes)", "Current amount of data in the queue (bytes)", 0,
                        G_MAXUINT, 0, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  signals[kSignalOverrun] = g_signal_new("overrun", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_FIRST, 0, nullptr, nullptr,
                                         nullptr, G_TYPE_NONE, 0);
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = queue_change_state;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Queue", "Generic", "Simple data queue", "The Telixa developers");
}

static void tlx_queue_init(TlxQueue *q) {
  g_mutex_init(&q->lock);
  g_cond_init(&q->changed);
  g_queue_init(&q->items);
  q->max_buffers = 200;
  q->flushing = TRUE;
  q->sinkpad = tlx_pad_new_from_static_template(&sink_template, "sink");
  tlx_pad_set_chain_function(q->sinkpad, queue_chain);
  tlx_pad_set_event_function(q->sinkpad, queue_sink_event);
  tlx_element_add_pad(TLX_ELEMENT(q), q->sinkpad);
  q->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_element_add_pad(TLX_ELEMENT(q), q->srcpad);
  // The queue does not change caps: caps questions pass through it.
  TLX_OBJECT_FLAG_SET(q->sinkpad, TLX_PAD_FLAG_PROXY_CAPS);
  TLX_OBJECT_FLAG_SET(q->srcpad, TLX_PAD_FLAG_PROXY_CAPS);
}
