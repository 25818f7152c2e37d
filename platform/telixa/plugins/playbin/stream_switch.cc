/*
 * Merges several request inputs into one output by passing on the active input and dropping the
 * buffers of the others. Each input's events are recorded in a shared, lock-guarded state, and an
 * input that becomes active sends its stream start, caps, segment and tags just ahead of its next
 * buffer. Inputs belong to numbered groups, and a group's offset moves its segments later so that
 * groups can play one after another. End of stream on an input is only reported to the owner
 * through a callback; the output ends when the owner calls switch_finish. The lock is released
 * before anything is pushed or called back.
 */
#include "stream_switch.h"

#include <tlx/event.h>
#include <tlx/query.h>
#include <tlx/segment.h>

#include <map>
#include <memory>
#include <vector>

namespace {

struct Input {
  TlxPad *pad;               // borrowed: the element owns it
  // Inputs with the same number share one offset, count as drained together and are removed
  // together.
  int group;
  bool eos = false;
  bool need_sticky = true;   // caps and segment must go out before its next buffer
  TlxSegment segment{};      // the last one received (format undefined before)
  bool have_segment = false;
};

struct SwitchState {
  GMutex lock;
  std::vector<Input> inputs;  // guarded by lock
  TlxPad *active = nullptr;   // guarded by lock
  std::map<int, TlxClockTime> offsets;  // guarded by lock
  TlxClockTime end_running = 0;         // guarded by lock
  // Tells switch_finish whether the output still needs a stream start and a segment before its end
  // of stream.
  bool sent_anything = false;           // guarded by lock
  bool finished = false;                // finish() ended the output; guarded by lock
  tlx::playbin::SwitchCallbacks callbacks;
  // Only counts up, so a pad name is not reused: after sink_0 and sink_1 are removed, the next
  // input is sink_2.
  guint next_pad = 0;
};

}  // namespace

struct TlxStreamSwitch {
  TlxElement parent;
  TlxPad *srcpad;  // borrowed
  SwitchState state;  // built in init, destroyed in finalize
};
struct TlxStreamSwitchClass {
  TlxElementClass parent_class;
};

G_DEFINE_TYPE(TlxStreamSwitch, tlx_stream_switch, TLX_TYPE_ELEMENT)

namespace {

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink_%u", TLX_PAD_SINK, TLX_PAD_REQUEST, TLX_STATIC_CAPS_ANY);

TlxStreamSwitch *self(gpointer p) { return reinterpret_cast<TlxStreamSwitch *>(p); }

// Called with the lock held. The result points into the vector and is good only until the lock is
// released, since adding or removing an input can move the entries.
Input *find_input(SwitchState &s, TlxPad *pad) {
  for (Input &input : s.inputs) {
    if (input.pad == pad) return &input;
  }
  return nullptr;
}

// The segment as it goes out: moved later by its group's offset.
TlxEvent *shifted_segment(SwitchState &s, const Input &input) {
  // Works on a copy: the stored segment must stay unshifted, because note_end adds the offset
  // itself and would otherwise count it twice.
  TlxSegment segment = input.segment;
  auto offset = s.offsets.find(input.group);
  // With a base of 0 and an offset of 10 s, a buffer at running time 2 s plays at 12 s.
  if (offset != s.offsets.end()) segment.base += offset->second;
  return tlx_event_new_segment(&segment);
}

// The events an input that just became the one that goes on must send
// first; empty when none are needed. Called with the lock held.
std::vector<TlxEvent *> sticky_events(SwitchState &s, Input &input) {
  std::vector<TlxEvent *> events;
  if (!input.need_sticky) return events;
  input.need_sticky = false;
  // The order matters downstream: stream start, then caps, then segment, all before data. The pad
  // has kept these events even if they arrived while the input was inactive.
  if (TlxEvent *start = tlx_pad_get_sticky_event(input.pad, TLX_EVENT_STREAM_START, 0)) events.push_back(start);
  if (TlxEvent *caps = tlx_pad_get_sticky_event(input.pad, TLX_EVENT_CAPS, 0)) events.push_back(caps);
  if (input.have_segment) events.push_back(shifted_segment(s, input));
  if (TlxEvent *tags = tlx_pad_get_sticky_event(input.pad, TLX_EVENT_TAG, 0)) events.push_back(tags);
  return events;
}

void push_events(TlxStreamSwitch *sw, const std::vector<TlxEvent *> &events) {
  for (TlxEvent *event : events) tlx_pad_push_event(sw->srcpad, event);
}

// Moves end_running up to where this buffer ends on the output. For example, pts 9.5 s plus
// duration 0.5 s in a plain segment gives 10 s, or 20 s if the group's offset is 10 s. Called with
// the lock held.
void note_end(SwitchState &s, const Input &input, TlxBuffer *buffer) {
  if (!input.have_segment || !TLX_CLOCK_TIME_IS_VALID(buffer->pts)) return;
  TlxClockTime end = buffer->pts;
  if (TLX_CLOCK_TIME_IS_VALID(buffer->duration)) end += buffer->duration;
  // In reverse playback running time grows as timestamps fall, so the buffer ends at its pts.
  if (input.segment.rate < 0) end = buffer->pts;
  TlxClockTime running = tlx_segment_to_running_time(&input.segment, TLX_FORMAT_TIME, end);
  // A position that has no running time in the segment must not reach the sum or the maximum
  // below.
  if (!TLX_CLOCK_TIME_IS_VALID(running)) return;
  auto offset = s.offsets.find(input.group);
  if (offset != s.offsets.end()) running += offset->second;
  s.end_running = MAX(s.end_running, running);
}

// Decides under the lock and pushes after releasing it, because downstream may send a query or
// event back during the push, and those handlers take the same non-recursive lock.
TlxFlowReturn switch_chain(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer) {
  TlxStreamSwitch *sw = self(parent);
  SwitchState &s = sw->state;
  std::vector<TlxEvent *> first;
  bool forward = false;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    Input *input = find_input(s, pad);
    forward = input && s.active == pad;
    if (forward) {
      first = sticky_events(s, *input);
      note_end(s, *input, buffer);
      s.sent_anything = true;
    }
  }
  if (!forward) {
    // Dropping still reports OK, so upstream of an inactive input keeps running and can be
    // switched to later.
    tlx_buffer_unref(buffer);
    return TLX_FLOW_OK;
  }
  push_events(sw, first);
  return tlx_pad_push(sw->srcpad, buffer);
}

// What an input's event does: kept in the input's state, passed on while
// the input is active, and end of stream told to the owner.
gboolean switch_sink_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  TlxStreamSwitch *sw = self(parent);
  SwitchState &s = sw->state;
  const TlxEventType type = TLX_EVENT_TYPE(event);
  bool forward = false;
  TlxTagList *tags = nullptr;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    Input *input = find_input(s, pad);
    if (!input) {
      tlx_event_unref(event);
      return FALSE;
    }
    const bool active = s.active == pad;
    switch (type) {
      case TLX_EVENT_SEGMENT:
        tlx_event_copy_segment(event, &input->segment);
        input->have_segment = true;
        // Once the input's first events are out, a new segment goes on directly in its shifted
        // form. Before that it is only stored, and sticky_events sends it with the next buffer.
        if (active && !input->need_sticky) {
          tlx_event_unref(event);
          event = shifted_segment(s, *input);
        }
        break;
      case TLX_EVENT_FLUSH_STOP:
        // After a flush the input can deliver again, so its group no longer counts as drained, and
        // note_end ignores buffers until a new segment arrives.
        input->eos = false;
        input->have_segment = false;
        break;
      case TLX_EVENT_EOS:
        input->eos = true;
        break;
      case TLX_EVENT_TAG:
        tlx_event_parse_tag(event, &tags);
        if (tags) tlx_tag_list_ref(tags);
        break;
      default:
        break;
    }
    // Sticky events of an input that waits for its first buffer go out then.
    const bool sticky = TLX_EVENT_IS_STICKY(event) && type != TLX_EVENT_EOS;
    // Caps on a newly active input are held back until its first buffer, while an event that is
    // not sticky, such as a flush start, passes at once. End of stream does not pass here in any
    // case.
    forward = active && type != TLX_EVENT_EOS && !(sticky && input->need_sticky);
    if (forward) s.sent_anything = true;
  }
  if (tags) {
    // Callbacks run without the lock, so the owner may call functions such as switch_set_active
    // from them. Tags are reported for inactive inputs too.
    if (s.callbacks.tags) s.callbacks.tags(TLX_ELEMENT(sw), pad, tags);
    tlx_tag_list_unref(tags);
  }
  if (type == TLX_EVENT_EOS && s.callbacks.drained) s.callbacks.drained(TLX_ELEMENT(sw), pad);
  if (type == TLX_EVENT_FLUSH_STOP && s.callbacks.flushed) s.callbacks.flushed(TLX_ELEMENT(sw));
  if (!forward) {
    // Taken: the pad keeps sticky events for a later switch to this input.
    tlx_event_unref(event);
    return TRUE;
  }
  return tlx_pad_push_event(sw->srcpad, event);
}

// Caps questions go to what the output leads to.
gboolean switch_sink_query(TlxPad *, TlxObject *parent, TlxQuery *query) {
  // Does not look at which input is active, so an inactive input also negotiates against the real
  // downstream.
  return tlx_pad_peer_query(self(parent)->srcpad, query);
}

// The input that answers for the output: the active one, else the first.
TlxPad *answering_input(SwitchState &s) {
  // Returns a new reference, taken under the lock, so the pad outlives a switch_remove_group on
  // another thread; the caller must release it.
  if (s.active) return TLX_PAD(tlx_object_ref(s.active));
  return s.inputs.empty() ? nullptr : TLX_PAD(tlx_object_ref(s.inputs.front().pad));
}

gboolean switch_src_event(TlxPad *, TlxObject *parent, TlxEvent *event) {
  SwitchState &s = self(parent)->state;
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEEK && s.callbacks.seek) {
    // The owner gets the first say on a seek. An empty answer lets it travel upstream like other
    // events; otherwise the answer is returned, and the event is released here, so the callback
    // must not release it.
    if (std::optional<gboolean> sought = s.callbacks.seek(TLX_ELEMENT(parent), event)) {
      tlx_event_unref(event);
      return *sought;
    }
  }
  TlxPad *input = nullptr;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    input = answering_input(s);
  }
  if (!input) {
    tlx_event_unref(event);
    return FALSE;
  }
  const gboolean ok = tlx_pad_push_event(input, event);
  tlx_object_unref(input);
  return ok;
}

gboolean switch_src_query(TlxPad *, TlxObject *parent, TlxQuery *query) {
  SwitchState &s = self(parent)->state;
  TlxPad *input = nullptr;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    input = answering_input(s);
  }
  // Without an input there is nobody to answer, and the query fails.
  if (!input) return FALSE;
  const gboolean ok = tlx_pad_peer_query(input, query);
  tlx_object_unref(input);
  return ok;
}

}  // namespace

static void tlx_stream_switch_finalize(GObject *object) {
  TlxStreamSwitch *sw = self(object);
  // The mutex lives inside the state, so it is cleared first; the parent's finalize comes last
  // because the instance must not be touched after it.
  g_mutex_clear(&sw->state.lock);
  std::destroy_at(&sw->state);
  G_OBJECT_CLASS(tlx_stream_switch_parent_class)->finalize(object);
}

static void tlx_stream_switch_class_init(TlxStreamSwitchClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_stream_switch_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_set_metadata(element_class, "Stream switch", "Generic",
                                 "Passes on one of its inputs and drops the others", "The Telixa developers");
}

static void tlx_stream_switch_init(TlxStreamSwitch *sw) {
  // GObject hands over zeroed memory without running C++ constructors, so the vector, map and
  // callbacks must be built in place before use.
  std::construct_at(&sw->state);
  g_mutex_init(&sw->state.lock);
  sw->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_pad_set_event_function_full(sw->srcpad, switch_src_event, nullptr, nullptr);
  tlx_pad_set_query_function_full(sw->srcpad, switch_src_query, nullptr, nullptr);
  tlx_element_add_pad(TLX_ELEMENT(sw), sw->srcpad);
}

namespace tlx::playbin {

// Stored without the lock, and the pad functions read it without the lock as well, so call this
// before data flows.
void switch_set_callbacks(TlxElement *sw, SwitchCallbacks callbacks) { self(sw)->state.callbacks = std::move(callbacks); }

TlxPad *switch_add_input(TlxElement *element, int group) {
  TlxStreamSwitch *sw = self(element);
  g_autofree gchar *name = g_strdup_printf("sink_%u", sw->state.next_pad++);
  TlxPad *pad = tlx_pad_new_from_static_template(&sink_template, name);
  tlx_pad_set_chain_function_full(pad, switch_chain, nullptr, nullptr);
  tlx_pad_set_event_function_full(pad, switch_sink_event, nullptr, nullptr);
  tlx_pad_set_query_function_full(pad, switch_sink_query, nullptr, nullptr);
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&sw->state.lock);
    Input input{pad, group};
    tlx_segment_init(&input.segment, TLX_FORMAT_UNDEFINED);
    // Recorded before the pad is added to the element, because an event on a pad without an entry
    // is refused and a buffer dropped.
    sw->state.inputs.push_back(input);
  }
  // The state is read under the object lock: a state change may be under
  // way on another thread (the input comes from a streaming thread).
  TLX_OBJECT_LOCK(element);
  const bool streaming = TLX_STATE(element) > TLX_STATE_READY;
  TLX_OBJECT_UNLOCK(element);
  // A pad added to an element that is already past READY must be activated here, or it would
  // refuse data.
  if (streaming) tlx_pad_set_active(pad, TRUE);
  tlx_element_add_pad(element, pad);
  return pad;
}

// Takes effect with the input's next buffer. A null input leaves none active, so all buffers are
// dropped.
void switch_set_active(TlxElement *element, TlxPad *input) {
  SwitchState &s = self(element)->state;
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  // Setting the same input again must not set need_sticky, or its first events would go out twice.
  if (s.active == input) return;
  s.active = input;
  if (Input *in = find_input(s, input)) in->need_sticky = true;
}

// May return null. No reference is added, so the pad is good only while the element keeps it.
TlxPad *switch_get_active(TlxElement *element) {
  SwitchState &s = self(element)->state;
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  return s.active;
}

// One input without end of stream is enough for false; a group with no inputs counts as drained.
bool switch_group_drained(TlxElement *element, int group) {
  SwitchState &s = self(element)->state;
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  for (const Input &input : s.inputs) {
    if (input.group == group && !input.eos) return false;
  }
  return true;
}

// Stays 0 until a buffer has been counted. It already includes group offsets, so if group 0 ends
// at 10 s, this value used as group 1's offset starts that group at 10 s.
TlxClockTime switch_end_running_time(TlxElement *element) {
  SwitchState &s = self(element)->state;
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  return s.end_running;
}

// Set this before the group's first buffer: a segment that has already gone out is not sent again
// with the new offset.
void switch_set_group_offset(TlxElement *element, int group, TlxClockTime offset) {
  SwitchState &s = self(element)->state;
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  s.offsets[group] = offset;
}

void switch_finish(TlxElement *element) {
  TlxStreamSwitch *sw = self(element);
  bool sent = false;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&sw->state.lock);
    sent = sw->state.sent_anything;
    // Marked under the lock before pushing, so a second call does not open the stream again.
    sw->state.sent_anything = true;
    sw->state.finished = true;
  }
  // An end of stream needs a stream start and a segment before it, so an output that has carried
  // nothing gets an empty stream.
  if (!sent) {
    tlx_pad_push_event(sw->srcpad, tlx_event_new_stream_start("empty"));
    TlxSegment segment;
    tlx_segment_init(&segment, TLX_FORMAT_TIME);
    tlx_pad_push_event(sw->srcpad, tlx_event_new_segment(&segment));
  }
  tlx_pad_push_event(sw->srcpad, tlx_event_new_eos());
}

void switch_end_again(TlxElement *element, guint32 seqnum) {
  TlxStreamSwitch *sw = self(element);
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&sw->state.lock);
    // finished stays set once the output has ended, so the check for an active input is what keeps
    // this from flushing an entry that has taken over.
    if (!sw->state.finished || sw->state.active) return;
  }
  const auto numbered = [seqnum](TlxEvent *event) {
    tlx_event_set_seqnum(event, seqnum);
    return event;
  };
  // The flush lifts the earlier end of stream downstream, and a fresh segment must follow it
  // before the new end. All four events carry the caller's seqnum, so they can be matched to one
  // request.
  tlx_pad_push_event(sw->srcpad, numbered(tlx_event_new_flush_start()));
  tlx_pad_push_event(sw->srcpad, numbered(tlx_event_new_flush_stop(TRUE)));
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_TIME);
  tlx_pad_push_event(sw->srcpad, numbered(tlx_event_new_segment(&segment)));
  tlx_pad_push_event(sw->srcpad, numbered(tlx_event_new_eos()));
}

void switch_remove_group(TlxElement *element, int group) {
  TlxStreamSwitch *sw = self(element);
  SwitchState &s = sw->state;
  std::vector<TlxPad *> pads;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    // The entries go first, so anything still arriving on these pads is dropped or refused.
    std::erase_if(s.inputs, [&](const Input &input) {
      if (input.group != group) return false;
      pads.push_back(input.pad);
      // The next entry's first stream may not have come yet.
      if (s.active == input.pad) s.active = nullptr;
      return true;
    });
    // If the group number is used again, it starts without an offset.
    s.offsets.erase(group);
  }
  // Done after the lock is released, since removing a pad notifies listeners, which may call back
  // into functions that take it.
  for (TlxPad *pad : pads) tlx_element_remove_pad(element, pad);
}

}  // namespace tlx::playbin
