// "typefind": the data that arrives first is held (up to the bytes the
// finders look at) and every type finder of the registry, highest rank
// first, is shown it. A finder that is certain decides at once; otherwise
// the most probable guess is taken once enough data came or the stream
// ended. The type is announced before any data goes on: first the
// "have-type" signal, then a caps event on the source pad, then the events
// held back, then the data. Data no finder knows is an error; an empty
// stream announces nothing and ends.
#include "typefind_element.h"

#include <tlx/buffer.h>
#include <tlx/caps.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/typefindfactory.h>

#include <memory>
#include <vector>

#include "pending_state.h"
#include "type_finders.h"

namespace {

enum { kPropZero, kPropCaps, kPropMinimum };
enum { kSignalHaveType, kSignalCount };
guint signals[kSignalCount];

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

struct TlxTypeFindElement {
  TlxElement parent;
  TlxPad *sinkpad;  // borrowed (owned by the element)
  TlxPad *srcpad;
  // Guarded by the object lock.
  TlxCaps *caps;     // the type found, or NULL
  guint minimum;     // the least probability taken
  // Used by the streaming thread only (under the sink pad's stream lock).
  std::vector<guint8> held;        // data not yet handed on (built in init, destroyed in finalize)
  std::vector<TlxEvent *> events;  // serialized events held until the type is known
  gboolean typed;
};
struct TlxTypeFindElementClass {
  TlxElementClass parent_class;
  void (*have_type)(TlxTypeFindElement *element, guint probability, TlxCaps *caps);
};

TlxTypeFindElement *self(gpointer p) { return static_cast<TlxTypeFindElement *>(p); }

// The best guess of the finders so far, and the data they are shown.
struct FindState {
  const std::vector<guint8> *data;
  bool complete;       // the stream ended: its length is known
  guint probability = 0;
  TlxCaps *caps = nullptr;  // owned
};

const guint8 *peek_held(gpointer data, gint64 offset, guint size) {
  auto *state = static_cast<FindState *>(data);
  const guint64 total = state->data->size();
  if (offset < 0) {
    if (!state->complete || static_cast<guint64>(-offset) > total) return nullptr;
    offset = static_cast<gint64>(total - static_cast<guint64>(-offset));
  }
  const auto start = static_cast<guint64>(offset);
  if (start > total || size > total - start) return nullptr;
  return state->data->data() + start;
}

// A higher probability wins; between equal ones the finder of higher rank,
// which ran first.
void take_suggestion(gpointer data, guint probability, TlxCaps *caps) {
  auto *state = static_cast<FindState *>(data);
  if (!caps || probability <= state->probability) return;
  if (state->caps) tlx_caps_unref(state->caps);
  state->caps = tlx_caps_ref(caps);
  state->probability = probability;
}

guint64 held_length(gpointer data) {
  auto *state = static_cast<FindState *>(data);
  return state->complete ? state->data->size() : 0;
}

// Runs every registered finder on the held data.
void run_finders(FindState *state) {
  TlxTypeFind find = {};
  find.peek = peek_held;
  find.suggest = take_suggestion;
  find.get_length = held_length;
  find.data = state;
  GList *factories = tlx_type_find_factory_get_list();
  for (GList *l = factories; l && state->probability < TLX_TYPE_FIND_MAXIMUM; l = l->next) {
    tlx_type_find_factory_call_function(TLX_TYPE_FIND_FACTORY(l->data), &find);
  }
  g_list_free_full(factories, tlx_object_unref);
}

void drop_held(TlxTypeFindElement *tf) {
  tf->held.clear();
  tf->held.shrink_to_fit();
  for (TlxEvent *event : tf->events) tlx_event_unref(event);
  tf->events.clear();
}

// Announces the type, then hands on what was held.
TlxFlowReturn announce(TlxTypeFindElement *tf, guint probability, TlxCaps *caps) {
  TLX_OBJECT_LOCK(tf);
  if (tf->caps) tlx_caps_unref(tf->caps);
  tf->caps = tlx_caps_ref(caps);
  TLX_OBJECT_UNLOCK(tf);
  tf->typed = TRUE;
  g_signal_emit(tf, signals[kSignalHaveType], 0, probability, caps);
  tlx_pad_push_event(tf->srcpad, tlx_event_new_caps(caps));
  std::vector<TlxEvent *> events;
  events.swap(tf->events);
  for (TlxEvent *event : events) tlx_pad_push_event(tf->srcpad, event);
  if (tf->held.empty()) return TLX_FLOW_OK;
  TlxBuffer *buffer = tlx_buffer_new_memdup(tf->held.data(), tf->held.size());
  tf->held.clear();
  tf->held.shrink_to_fit();
  return tlx_pad_push(tf->srcpad, buffer);
}

// Decides when a finder is certain, when enough data is held, or at the
// end; TLX_FLOW_OK while more data is wanted.
TlxFlowReturn try_to_type(TlxTypeFindElement *tf, bool complete) {
  FindState state{&tf->held, complete};
  run_finders(&state);
  g_autoptr(TlxCaps) caps = state.caps;
  const bool certain = state.probability >= TLX_TYPE_FIND_MAXIMUM;
  if (!certain && !complete && tf->held.size() < tlx::typefind::kMaxPeek) return TLX_FLOW_OK;
  TLX_OBJECT_LOCK(tf);
  const guint minimum = tf->minimum;
  TLX_OBJECT_UNLOCK(tf);
  if (caps && state.probability >= minimum) return announce(tf, state.probability, caps);
  TLX_ELEMENT_ERROR(tf, STREAM, FAILED, ("Could not determine type of stream."), (NULL));
  tlx::media::abort_waiting_state_changes(TLX_ELEMENT(tf));
  drop_held(tf);
  return TLX_FLOW_ERROR;
}

TlxFlowReturn sink_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  TlxTypeFindElement *tf = self(parent);
  if (tf->typed) return tlx_pad_push(tf->srcpad, buffer);
  TlxMapInfo map;
  if (tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    tf->held.insert(tf->held.end(), map.data, map.data + map.size);
    tlx_buffer_unmap(buffer, &map);
  }
  tlx_buffer_unref(buffer);
  return try_to_type(tf, false);
}

gboolean sink_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  TlxTypeFindElement *tf = self(parent);
  if (tf->typed) return tlx_pad_event_default(pad, parent, event);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_CAPS:
      // Upstream's caps say nothing about the content: ours replace them.
      tlx_event_unref(event);
      return TRUE;
    case TLX_EVENT_STREAM_START:
    case TLX_EVENT_FLUSH_START:
      return tlx_pad_event_default(pad, parent, event);
    case TLX_EVENT_FLUSH_STOP:
      drop_held(tf);
      return tlx_pad_event_default(pad, parent, event);
    case TLX_EVENT_EOS:
      // An empty stream: nothing to announce, it just ends.
      if (tf->held.empty()) {
        std::vector<TlxEvent *> events;
        events.swap(tf->events);
        for (TlxEvent *held : events) tlx_pad_push_event(tf->srcpad, held);
        return tlx_pad_event_default(pad, parent, event);
      }
      if (try_to_type(tf, true) != TLX_FLOW_OK && !tf->typed) {
        tlx_event_unref(event);
        return FALSE;
      }
      return tlx_pad_event_default(pad, parent, event);
    default:
      if (TLX_EVENT_IS_SERIALIZED(event)) {
        tf->events.push_back(event);
        return TRUE;
      }
      return tlx_pad_event_default(pad, parent, event);
  }
}

// Before the type is known, downstream may take anything; after, the type.
gboolean src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  TlxTypeFindElement *tf = self(parent);
  if (TLX_QUERY_TYPE(query) != TLX_QUERY_CAPS) return tlx_pad_query_default(pad, parent, query);
  TLX_OBJECT_LOCK(tf);
  TlxCaps *caps = tf->caps ? tlx_caps_ref(tf->caps) : tlx_caps_new_any();
  TLX_OBJECT_UNLOCK(tf);
  TlxCaps *filter = nullptr;
  tlx_query_parse_caps(query, &filter);
  if (filter) {
    TlxCaps *narrowed = tlx_caps_intersect_full(filter, caps, TLX_CAPS_INTERSECT_FIRST);
    tlx_caps_unref(caps);
    caps = narrowed;
  }
  tlx_query_set_caps_result(query, caps);
  tlx_caps_unref(caps);
  return TRUE;
}

void reset(TlxTypeFindElement *tf) {
  drop_held(tf);
  tf->typed = FALSE;
  TLX_OBJECT_LOCK(tf);
  g_clear_pointer(&tf->caps, tlx_caps_unref);
  TLX_OBJECT_UNLOCK(tf);
}

}  // namespace

G_DEFINE_TYPE(TlxTypeFindElement, tlx_type_find_element, TLX_TYPE_ELEMENT)

static TlxStateChangeReturn type_find_change_state(TlxElement *element, TlxStateChange transition) {
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_type_find_element_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    TLX_PAD_STREAM_LOCK(self(element)->sinkpad);
    reset(self(element));
    TLX_PAD_STREAM_UNLOCK(self(element)->sinkpad);
  }
  return ret;
}

static void tlx_type_find_element_set_property(GObject *object, guint prop_id, const GValue *value,
                                               GParamSpec *pspec) {
  TlxTypeFindElement *tf = self(object);
  if (prop_id != kPropMinimum) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  TLX_OBJECT_LOCK(tf);
  tf->minimum = g_value_get_uint(value);
  TLX_OBJECT_UNLOCK(tf);
}

static void tlx_type_find_element_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxTypeFindElement *tf = self(object);
  TLX_OBJECT_LOCK(tf);
  switch (prop_id) {
    case kPropCaps: g_value_set_boxed(value, tf->caps); break;
    case kPropMinimum: g_value_set_uint(value, tf->minimum); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
  TLX_OBJECT_UNLOCK(tf);
}

static void tlx_type_find_element_finalize(GObject *object) {
  TlxTypeFindElement *tf = self(object);
  reset(tf);
  std::destroy_at(&tf->held);
  std::destroy_at(&tf->events);
  G_OBJECT_CLASS(tlx_type_find_element_parent_class)->finalize(object);
}

static void tlx_type_find_element_class_init(TlxTypeFindElementClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_type_find_element_set_property;
  gobject_class->get_property = tlx_type_find_element_get_property;
  gobject_class->finalize = tlx_type_find_element_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = type_find_change_state;
  g_object_class_install_property(
      gobject_class, kPropCaps,
      g_param_spec_boxed("caps", "caps", "detected capabilities in stream", TLX_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, kPropMinimum,
      g_param_spec_uint("minimum", "minimum", "minimum probability required to accept caps", TLX_TYPE_FIND_MINIMUM,
                        TLX_TYPE_FIND_MAXIMUM, TLX_TYPE_FIND_MINIMUM,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // The caps are the element's own while the handler runs: a handler that
  // keeps them takes a copy or a reference.
  signals[kSignalHaveType] = g_signal_new(
      "have-type", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(TlxTypeFindElementClass, have_type),
      nullptr, nullptr, nullptr, G_TYPE_NONE, 2, G_TYPE_UINT, TLX_TYPE_CAPS | G_SIGNAL_TYPE_STATIC_SCOPE);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "TypeFind", "Generic", "Finds the media type of a stream",
                                 "The Telixa developers");
}

static void tlx_type_find_element_init(TlxTypeFindElement *tf) {
  std::construct_at(&tf->held);
  std::construct_at(&tf->events);
  tf->minimum = TLX_TYPE_FIND_MINIMUM;
  tf->sinkpad = tlx_pad_new_from_static_template(&sink_template, "sink");
  tlx_pad_set_chain_function(tf->sinkpad, sink_chain);
  tlx_pad_set_event_function(tf->sinkpad, sink_event);
  tlx_element_add_pad(TLX_ELEMENT(tf), tf->sinkpad);
  tf->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_pad_set_query_function(tf->srcpad, src_query);
  tlx_element_add_pad(TLX_ELEMENT(tf), tf->srcpad);
}
