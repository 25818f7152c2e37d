// Element state changes, bus and clock, messages, events and queries.
//
// A state change walks one step at a time toward the target: set_state
// picks the next step, change_state does it, continue_state commits it and
// takes the next. A step that returns ASYNC is committed later, from the
// thread that completes it, through tlx_element_continue_state.
#include <tlx/element.h>

#include <tlx/bus.h>
#include <tlx/clock.h>
#include <tlx/context.h>
#include <tlx/event.h>
#include <tlx/message.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/tracer.h>

#include "runtime/element_internal.h"
#include "core/object_list.h"

namespace {

// Relies on the states being numbered in order, so that NULL toward PAUSED gives READY. The two
// must differ, since equal values would give a step down; both callers rule that out first.
TlxState step_toward(TlxState current, TlxState target) {
  return static_cast<TlxState>(current < target ? current + 1 : current - 1);
}

// The message first: what the element does on reaching the state (a bin's
// end of stream, say) comes after it.
void post_state_changed(TlxElement *element, TlxState old_state, TlxState new_state, TlxState pending) {
  // Must be called without the object lock: posting takes it again to look up the bus, and may run
  // the parent bin's handler.
  tlx_element_post_message(element,
                           tlx_message_new_state_changed(TLX_OBJECT(element), old_state, new_state, pending));
  TlxElementClass *klass = TLX_ELEMENT_GET_CLASS(element);
  if (klass->state_changed) klass->state_changed(element, old_state, new_state, pending);
}

// Activates every pad on the way up to PAUSED, deactivates on the way down.
gboolean activate_pads(TlxElement *element, gboolean active) {
  TLX_OBJECT_LOCK(element);
  // Works on a referenced copy, because activating a pad with the lock held would block anything
  // in it that needs the element's lock, and the list may change meanwhile.
  GList *pads = tlx::ref_list_copy(element->pads);
  TLX_OBJECT_UNLOCK(element);
  for (GList *l = pads; l; l = l->next) tlx_pad_set_active(TLX_PAD(l->data), active);
  g_list_free_full(pads, tlx_object_unref);
  return TRUE;
}

// Does the work common to elements and never waits: every transition ends in SUCCESS. Pads are
// active from the step into PAUSED until the step back to READY, and the clock is let go on the
// way to NULL.
TlxStateChangeReturn default_change_state(TlxElement *element, TlxStateChange transition) {
  switch (transition) {
    case TLX_STATE_CHANGE_READY_TO_PAUSED:
      activate_pads(element, TRUE);
      break;
    case TLX_STATE_CHANGE_PAUSED_TO_READY:
      activate_pads(element, FALSE);
      break;
    case TLX_STATE_CHANGE_READY_TO_NULL: {
      TLX_OBJECT_LOCK(element);
      // The pointer is taken out under the lock and released after it, since dropping the last
      // reference may run the clock's own cleanup.
      TlxClock *clock = element->clock;
      element->clock = nullptr;
      TLX_OBJECT_UNLOCK(element);
      if (clock) tlx_object_unref(clock);
      break;
    }
    default:
      break;
  }
  return TLX_STATE_CHANGE_SUCCESS;
}

// Either redirects a change already under way, reports that the state is already reached, or
// starts the first step. The recursive state lock is held across the steps run from here, so one
// caller at a time drives the element and a step may call back in on the same thread. The object
// lock guards just the fields and is dropped before any step runs.
TlxStateChangeReturn default_set_state(TlxElement *element, TlxState state) {
  g_rec_mutex_lock(&element->state_lock);
  TLX_OBJECT_LOCK(element);
  element->target_state = state;
  TlxState current = element->current_state;
  TlxState old_pending = element->pending_state;
  TlxState old_next = element->next_state;
  if (old_pending != TLX_STATE_VOID_PENDING) {
    // An asynchronous step is under way. Further up, or to the state it is
    // reaching: it carries on toward the new target once it completes.
    if (old_pending <= state || old_next == state) {
      // Only the target moves; tlx_element_continue_state reads it when the running step is
      // committed. With READY to PAUSED under way, asking for PAUSED again changes nothing and the
      // caller is told ASYNC.
      element->pending_state = state;
      TLX_OBJECT_UNLOCK(element);
      g_rec_mutex_unlock(&element->state_lock);
      return TLX_STATE_CHANGE_ASYNC;
    }
    // Back down: start from the state being reached, so that its step
    // down undoes what the unfinished step began.
    if (old_next > state && element->last_return == TLX_STATE_CHANGE_ASYNC) current = old_next;
  }
  if (current == state) {
    element->pending_state = TLX_STATE_VOID_PENDING;
    element->next_state = TLX_STATE_VOID_PENDING;
    // NO_PREROLL is kept, so asking again for the same state gives the same answer as the first
    // time. Any other earlier result, a FAILURE included, becomes SUCCESS.
    TlxStateChangeReturn ret = element->last_return == TLX_STATE_CHANGE_NO_PREROLL ? TLX_STATE_CHANGE_NO_PREROLL
                                                                                   : TLX_STATE_CHANGE_SUCCESS;
    element->last_return = ret;
    g_cond_broadcast(&element->state_cond);
    TLX_OBJECT_UNLOCK(element);
    g_rec_mutex_unlock(&element->state_lock);
    return ret;
  }
  TlxState next = step_toward(current, state);
  // Stored again because current may have been moved up to the state that the unfinished step was
  // reaching.
  element->current_state = current;
  element->pending_state = state;
  element->next_state = next;
  // The step is marked ASYNC before it runs, so tlx_element_get_state called from another thread
  // waits for it.
  element->last_return = TLX_STATE_CHANGE_ASYNC;
  // A new cookie tells threads waiting in default_get_state that the change they were waiting for
  // has been replaced.
  element->state_cookie++;
  TLX_OBJECT_UNLOCK(element);
  TlxStateChangeReturn ret = tlx_element_change_state(element, TLX_STATE_TRANSITION(current, next));
  g_rec_mutex_unlock(&element->state_lock);
  return ret;
}

// Reports the last result and waits only while that is ASYNC. A timeout of 0 polls,
// TLX_CLOCK_TIME_NONE waits without limit, and when time runs out the result is still ASYNC. Both
// out parameters may be null.
TlxStateChangeReturn default_get_state(TlxElement *element, TlxState *state, TlxState *pending,
                                       TlxClockTime timeout) {
  TLX_OBJECT_LOCK(element);
  TlxStateChangeReturn ret = element->last_return;
  if (ret == TLX_STATE_CHANGE_ASYNC && timeout != 0) {
    // The timeout is in nanoseconds and the monotonic clock in microseconds, hence the division:
    // 5000000 becomes 5000. The deadline is absolute, so waking early does not lengthen the wait.
    gint64 deadline =
        timeout == TLX_CLOCK_TIME_NONE ? -1 : g_get_monotonic_time() + static_cast<gint64>(timeout / 1000);
    guint32 cookie = element->state_cookie;
    // Tested again after every wakeup, as a condition variable may wake with nothing changed. The
    // wait releases the object lock, which is what lets another thread commit the state.
    while (element->last_return == TLX_STATE_CHANGE_ASYNC && cookie == element->state_cookie) {
      if (deadline < 0) {
        g_cond_wait(&element->state_cond, TLX_OBJECT_GET_LOCK(element));
      } else if (!g_cond_wait_until(&element->state_cond, TLX_OBJECT_GET_LOCK(element), deadline)) {
        break;
      }
    }
    ret = element->last_return;
  }
  // State, pending state and result are read in one locked stretch, so they belong together.
  if (state) *state = element->current_state;
  if (pending) *pending = element->pending_state;
  TLX_OBJECT_UNLOCK(element);
  return ret;
}

TlxClock *default_provide_clock(TlxElement *) { return nullptr; }

gboolean default_set_clock(TlxElement *element, TlxClock *clock) {
  TLX_OBJECT_LOCK(element);
  tlx_object_replace(reinterpret_cast<TlxObject **>(&element->clock), TLX_OBJECT(clock));
  TLX_OBJECT_UNLOCK(element);
  return TRUE;
}

void default_set_bus(TlxElement *element, TlxBus *bus) {
  TLX_OBJECT_LOCK(element);
  tlx_object_replace(reinterpret_cast<TlxObject **>(&element->bus), TLX_OBJECT(bus));
  TLX_OBJECT_UNLOCK(element);
}

// Messages of a child go to its bin; an element outside a bin posts on its
// own bus, when it has one.
gboolean default_post_message(TlxElement *element, TlxMessage *message) {
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(element));
  if (parent && TLX_IS_ELEMENT(parent)) {
    // The message is handed over to the bin, so it must not be used after this call.
    gboolean ok = _tlx_bin_handle_child_message(TLX_ELEMENT(parent), message);
    tlx_object_unref(parent);
    return ok;
  }
  if (parent) tlx_object_unref(parent);
  TlxBus *bus = tlx_element_get_bus(element);
  if (!bus) {
    // The message was given to this function, so it has to be released even when there is no bus
    // to take it.
    tlx_message_unref(message);
    return FALSE;
  }
  gboolean ok = tlx_bus_post(bus, message);
  tlx_object_unref(bus);
  return ok;
}

// An event sent to an element enters it as if from its neighbours: a
// downstream event through a sink pad, an upstream one through a source
// pad. An element without such pads (a source, a sink) passes it on from
// its other side instead.
gboolean default_send_event(TlxElement *element, TlxEvent *event) {
  bool downstream = TLX_EVENT_IS_DOWNSTREAM(event);
  TLX_OBJECT_LOCK(element);
  // Only the first pad of the chosen side is used. A downstream event to a source element finds no
  // sink pad, so it is pushed out of the source pad to the peer.
  GList *entry = downstream ? element->sinkpads : element->srcpads;
  bool enter = entry != nullptr;
  if (!entry) entry = downstream ? element->srcpads : element->sinkpads;
  TlxPad *pad = entry ? TLX_PAD(tlx_object_ref(entry->data)) : nullptr;
  TLX_OBJECT_UNLOCK(element);
  if (!pad) {
    // The event is owned here, so it is released when the element has no pads at all.
    tlx_event_unref(event);
    return FALSE;
  }
  // Sending hands the event to this pad as though it had arrived there; pushing makes the pad pass
  // it to its peer.
  gboolean ok = enter ? tlx_pad_send_event(pad, event) : tlx_pad_push_event(pad, event);
  tlx_object_unref(pad);
  return ok;
}

// Asks the peers: downstream for position, upstream for the rest.
gboolean default_query(TlxElement *element, TlxQuery *query) {
  TLX_OBJECT_LOCK(element);
  GList *pads = TLX_QUERY_TYPE(query) == TLX_QUERY_POSITION ? element->srcpads : element->sinkpads;
  // This fallback serves the queries that go upstream: a source element has no sink pads, so its
  // duration query goes to the peer of its first source pad. A position query on an element
  // without source pads ends in FALSE.
  if (!pads) pads = element->srcpads;
  TlxPad *pad = pads ? TLX_PAD(tlx_object_ref(pads->data)) : nullptr;
  TLX_OBJECT_UNLOCK(element);
  if (!pad) return FALSE;
  gboolean ok = tlx_pad_peer_query(pad, query);
  tlx_object_unref(pad);
  return ok;
}

// Keeps at most one context per type: a newer one takes the old one's place in the list. The list
// holds its own reference to each entry.
void default_set_context(TlxElement *element, TlxContext *context) {
  TLX_OBJECT_LOCK(element);
  for (GList *l = element->contexts; l; l = l->next) {
    auto *old = static_cast<TlxContext *>(l->data);
    if (g_strcmp0(tlx_context_get_context_type(old), tlx_context_get_context_type(context)) == 0) {
      tlx_context_unref(old);
      l->data = tlx_context_ref(context);
      TLX_OBJECT_UNLOCK(element);
      return;
    }
  }
  element->contexts = g_list_prepend(element->contexts, tlx_context_ref(context));
  TLX_OBJECT_UNLOCK(element);
}

}  // namespace

// The public functions call these slots without checking for null, so a subclass may replace them
// but must not clear them.
void _tlx_element_class_init_runtime(TlxElementClass *klass) {
  klass->set_state = default_set_state;
  klass->get_state = default_get_state;
  klass->change_state = default_change_state;
  klass->set_bus = default_set_bus;
  klass->provide_clock = default_provide_clock;
  klass->set_clock = default_set_clock;
  klass->post_message = default_post_message;
  klass->send_event = default_send_event;
  klass->query = default_query;
  klass->set_context = default_set_context;
}

// Clearing the fields under the lock makes a second call harmless, which matters because GObject
// may run dispose more than once. The references are dropped after unlocking, as the objects' own
// cleanup may run then.
void _tlx_element_release_runtime(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  TlxBus *bus = element->bus;
  TlxClock *clock = element->clock;
  GList *contexts = element->contexts;
  element->bus = nullptr;
  element->clock = nullptr;
  element->contexts = nullptr;
  TLX_OBJECT_UNLOCK(element);
  if (bus) tlx_object_unref(bus);
  if (clock) tlx_object_unref(clock);
  g_list_free_full(contexts, reinterpret_cast<GDestroyNotify>(tlx_mini_object_unref));
}

TlxStateChangeReturn tlx_element_set_state(TlxElement *element, TlxState state) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element), TLX_STATE_CHANGE_FAILURE);
  return TLX_ELEMENT_GET_CLASS(element)->set_state(element, state);
}

TlxStateChangeReturn tlx_element_get_state(TlxElement *element, TlxState *state, TlxState *pending,
                                           TlxClockTime timeout) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element), TLX_STATE_CHANGE_FAILURE);
  return TLX_ELEMENT_GET_CLASS(element)->get_state(element, state, pending, timeout);
}

// Runs one step and settles its result. FAILURE ends the whole change; ASYNC leaves it open until
// some thread calls tlx_element_continue_state; SUCCESS and NO_PREROLL are committed at once. That
// commit calls back here for the next step, so NULL to PAUSED runs NULL to READY and then READY to
// PAUSED in nested calls, and the value returned is that of the last step run.
TlxStateChangeReturn tlx_element_change_state(TlxElement *element, TlxStateChange transition) {
  TlxStateChangeReturn ret = TLX_ELEMENT_GET_CLASS(element)->change_state(element, transition);
  // Tracers get the result of this single step, before it is committed or the change aborted.
  TLX_TRACER_DISPATCH("element-change-state-post", TlxTracerChangeStatePostHook, element, transition, ret);
  switch (ret) {
    case TLX_STATE_CHANGE_FAILURE:
      tlx_element_abort_state(element);
      break;
    case TLX_STATE_CHANGE_ASYNC:
      break;
    default:
      ret = tlx_element_continue_state(element, ret);
      break;
  }
  return ret;
}

// Commits the step in next_state, then either finishes or starts the next step. It may run on a
// different thread from the one that called tlx_element_set_state, so it reads the target afresh
// under the lock; a target raised during the wait is followed from here.
TlxStateChangeReturn tlx_element_continue_state(TlxElement *element, TlxStateChangeReturn ret) {
  TLX_OBJECT_LOCK(element);
  TlxState pending = element->pending_state;
  TlxState old_state = element->current_state;
  TlxState reached = element->next_state;
  // With no step under way there is no state to commit. The result is recorded and waiters are
  // woken.
  if (reached == TLX_STATE_VOID_PENDING) {
    element->last_return = ret;
    g_cond_broadcast(&element->state_cond);
    TLX_OBJECT_UNLOCK(element);
    return ret;
  }
  element->current_state = reached;
  element->last_return = ret;
  // The target is reached. The fields are cleared and waiters woken before the message goes out,
  // so a handler that asks for the state sees the change finished.
  if (pending == reached || pending == TLX_STATE_VOID_PENDING) {
    element->pending_state = TLX_STATE_VOID_PENDING;
    element->next_state = TLX_STATE_VOID_PENDING;
    g_cond_broadcast(&element->state_cond);
    TLX_OBJECT_UNLOCK(element);
    post_state_changed(element, old_state, reached, TLX_STATE_VOID_PENDING);
    return ret;
  }
  TlxState next = step_toward(reached, pending);
  element->next_state = next;
  // Overwrites the finished step's result, so a thread in default_get_state keeps waiting until
  // the last step. On the way from NULL to PAUSED it does not return at READY.
  element->last_return = TLX_STATE_CHANGE_ASYNC;
  TLX_OBJECT_UNLOCK(element);
  // The message for the intermediate state names the final target as pending, which tells a
  // receiver that more steps follow.
  post_state_changed(element, old_state, reached, pending);
  return tlx_element_change_state(element, TLX_STATE_TRANSITION(reached, next));
}

namespace {

// Called with the object lock held.
void abort_locked(TlxElement *element) {
  // current_state is left as it was: when READY to PAUSED fails, the element stays in READY with
  // FAILURE as its last result. The broadcast releases threads waiting for the change.
  element->next_state = TLX_STATE_VOID_PENDING;
  element->pending_state = TLX_STATE_VOID_PENDING;
  element->last_return = TLX_STATE_CHANGE_FAILURE;
  g_cond_broadcast(&element->state_cond);
}

}  // namespace

void tlx_element_abort_state(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  abort_locked(element);
  TLX_OBJECT_UNLOCK(element);
}

// Every step is marked ASYNC while it runs, so a step down that another
// thread is taking (to NULL after an error, say) looks the same as a wait
// for preroll; only a step up, or a preroll again in PAUSED, is ended,
// checked and ended under one lock so that a step down begun meanwhile is
// never cut short.
gboolean tlx_element_abort_preroll(TlxElement *element) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element), FALSE);
  TLX_OBJECT_LOCK(element);
  // READY with next PAUSED passes, and so does PAUSED with next PAUSED as set by
  // tlx_element_lost_state. PAUSED with next READY fails the last test and goes on undisturbed.
  const gboolean waiting = element->last_return == TLX_STATE_CHANGE_ASYNC &&
                           element->next_state != TLX_STATE_VOID_PENDING &&
                           element->next_state >= element->current_state;
  if (waiting) abort_locked(element);
  TLX_OBJECT_UNLOCK(element);
  return waiting;
}

// A paused element that must preroll again counts as changing to PAUSED
// until it has (the completion is a step from PAUSED to PAUSED).
void tlx_element_lost_state(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  // Nothing happens while a change is already under way, in any state other than PAUSED, or after
  // a failure, which would otherwise be hidden behind ASYNC.
  if (element->next_state == TLX_STATE_VOID_PENDING && element->current_state == TLX_STATE_PAUSED &&
      element->last_return != TLX_STATE_CHANGE_FAILURE) {
    // Equal next and pending states make tlx_element_continue_state commit a single step and stop.
    // If a higher target is set meanwhile, only pending_state moves and the commit carries on
    // upward from PAUSED.
    element->next_state = TLX_STATE_PAUSED;
    element->pending_state = TLX_STATE_PAUSED;
    element->last_return = TLX_STATE_CHANGE_ASYNC;
    element->state_cookie++;
  }
  TLX_OBJECT_UNLOCK(element);
}

// Brings an element added to a running bin to the bin's state. Returns FALSE without a parent
// element or when the change fails; a change that is still ASYNC counts as success.
gboolean tlx_element_sync_state_with_parent(TlxElement *element) {
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(element));
  if (!parent || !TLX_IS_ELEMENT(parent)) {
    if (parent) tlx_object_unref(parent);
    return FALSE;
  }
  TLX_OBJECT_LOCK(parent);
  // A parent in the middle of a change is followed to its target: if it is in READY and going to
  // PAUSED, the child is sent to PAUSED.
  TlxState target = TLX_ELEMENT(parent)->pending_state != TLX_STATE_VOID_PENDING ? TLX_ELEMENT(parent)->pending_state
                                                                                 : TLX_ELEMENT(parent)->current_state;
  // The parent is unlocked before the child changes state, because the child's messages are handed
  // to the parent during the change.
  TLX_OBJECT_UNLOCK(parent);
  tlx_object_unref(parent);
  return tlx_element_set_state(element, target) != TLX_STATE_CHANGE_FAILURE;
}

gboolean tlx_element_is_locked_state(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  gboolean locked = TLX_OBJECT_FLAG_IS_SET(element, TLX_ELEMENT_FLAG_LOCKED_STATE);
  TLX_OBJECT_UNLOCK(element);
  return locked;
}

gboolean tlx_element_set_locked_state(TlxElement *element, gboolean locked_state) {
  TLX_OBJECT_LOCK(element);
  // The old value is read under the same lock that covers the update, so two callers cannot both
  // see themselves as the one that changed the flag.
  gboolean was = TLX_OBJECT_FLAG_IS_SET(element, TLX_ELEMENT_FLAG_LOCKED_STATE);
  if (locked_state) {
    TLX_OBJECT_FLAG_SET(element, TLX_ELEMENT_FLAG_LOCKED_STATE);
  } else {
    TLX_OBJECT_FLAG_UNSET(element, TLX_ELEMENT_FLAG_LOCKED_STATE);
  }
  TLX_OBJECT_UNLOCK(element);
  return was != locked_state;
}

void tlx_element_set_bus(TlxElement *element, TlxBus *bus) { TLX_ELEMENT_GET_CLASS(element)->set_bus(element, bus); }

// Returns a new reference that the caller must drop, or null when no bus is set.
TlxBus *tlx_element_get_bus(TlxElement *element) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element), nullptr);
  TLX_OBJECT_LOCK(element);
  TlxBus *bus = element->bus ? TLX_BUS(tlx_object_ref(element->bus)) : nullptr;
  TLX_OBJECT_UNLOCK(element);
  return bus;
}

gboolean tlx_element_set_clock(TlxElement *element, TlxClock *clock) {
  return TLX_ELEMENT_GET_CLASS(element)->set_clock(element, clock);
}

// As with the bus, the caller owns the returned reference; null means that the element has no
// clock.
TlxClock *tlx_element_get_clock(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  TlxClock *clock = element->clock ? TLX_CLOCK(tlx_object_ref(element->clock)) : nullptr;
  TLX_OBJECT_UNLOCK(element);
  return clock;
}

TlxClock *tlx_element_provide_clock(TlxElement *element) {
  return TLX_ELEMENT_GET_CLASS(element)->provide_clock(element);
}

void tlx_element_set_base_time(TlxElement *element, TlxClockTime time) {
  TLX_OBJECT_LOCK(element);
  element->base_time = static_cast<TlxClockTimeDiff>(time);
  TLX_OBJECT_UNLOCK(element);
}

TlxClockTime tlx_element_get_base_time(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  TlxClockTime time = static_cast<TlxClockTime>(element->base_time);
  TLX_OBJECT_UNLOCK(element);
  return time;
}

void tlx_element_set_start_time(TlxElement *element, TlxClockTime time) {
  TLX_OBJECT_LOCK(element);
  element->start_time = time;
  TLX_OBJECT_UNLOCK(element);
}

TlxClockTime tlx_element_get_start_time(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  TlxClockTime time = element->start_time;
  TLX_OBJECT_UNLOCK(element);
  return time;
}

// Running time is the clock's time less the base time. Without a clock the result is
// TLX_CLOCK_TIME_NONE.
TlxClockTime tlx_element_get_current_running_time(TlxElement *element) {
  TlxClock *clock = tlx_element_get_clock(element);
  if (!clock) return TLX_CLOCK_TIME_NONE;
  TlxClockTime now = tlx_clock_get_time(clock);
  tlx_object_unref(clock);
  TlxClockTime base = tlx_element_get_base_time(element);
  // The times are unsigned, so a clock still short of the base time would wrap to a huge value.
  // With base 200, a clock at 500 gives 300 and a clock at 100 gives 0.
  return now >= base ? now - base : 0;
}

// Gives the message away: default_post_message passes it on or releases it, so the caller must not
// unref it afterwards. The tracer hook runs before that, while the message is still held here.
gboolean tlx_element_post_message(TlxElement *element, TlxMessage *message) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element) && message != nullptr, FALSE);
  TLX_TRACER_DISPATCH("message-post-pre", TlxTracerMessagePostPreHook, element, message);
  return TLX_ELEMENT_GET_CLASS(element)->post_message(element, message);
}

// Gives the event away in the same manner; default_send_event releases it itself if there is no
// pad to take it.
gboolean tlx_element_send_event(TlxElement *element, TlxEvent *event) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element) && event != nullptr, FALSE);
  return TLX_ELEMENT_GET_CLASS(element)->send_event(element, event);
}

// The query stays with the caller, who reads the answer from it and then unrefs it.
gboolean tlx_element_query(TlxElement *element, TlxQuery *query) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element) && query != nullptr, FALSE);
  return TLX_ELEMENT_GET_CLASS(element)->query(element, query);
}

gboolean tlx_element_query_position(TlxElement *element, TlxFormat format, gint64 *cur) {
  TlxQuery *query = tlx_query_new_position(format);
  gboolean ok = tlx_element_query(element, query);
  // The out parameter is written only on success, so a caller's starting value survives a failed
  // query.
  if (ok && cur) tlx_query_parse_position(query, nullptr, cur);
  tlx_query_unref(query);
  return ok;
}

gboolean tlx_element_query_duration(TlxElement *element, TlxFormat format, gint64 *duration) {
  TlxQuery *query = tlx_query_new_duration(format);
  gboolean ok = tlx_element_query(element, query);
  if (ok && duration) tlx_query_parse_duration(query, nullptr, duration);
  tlx_query_unref(query);
  return ok;
}

gboolean tlx_element_seek(TlxElement *element, gdouble rate, TlxFormat format, guint flags, gint start_type,
                          gint64 start, gint stop_type, gint64 stop) {
  return tlx_element_send_event(element,
                                tlx_event_new_seek(rate, format, static_cast<TlxSeekFlags>(flags),
                                                   static_cast<TlxSeekType>(start_type), start,
                                                   static_cast<TlxSeekType>(stop_type), stop));
}

gboolean tlx_element_seek_simple(TlxElement *element, TlxFormat format, guint seek_flags, gint64 seek_pos) {
  // Normal speed with a start position and no stop: TLX_SEEK_TYPE_NONE marks the stop value of -1
  // as not to be applied.
  return tlx_element_seek(element, 1.0, format, seek_flags, TLX_SEEK_TYPE_SET, seek_pos, TLX_SEEK_TYPE_NONE, -1);
}

const gchar *tlx_element_state_get_name(TlxState state) { return tlx_state_get_name(state); }

void tlx_element_set_context(TlxElement *element, TlxContext *context) {
  TLX_ELEMENT_GET_CLASS(element)->set_context(element, context);
}

// Takes ownership of text and debug and frees both, so they must come from the GLib allocator or
// be null. Any type other than error or warning is posted as info.
void tlx_element_message_full(TlxElement *element, guint32 type, GQuark domain, gint code, gchar *text,
                              gchar *debug, const gchar *file, const gchar *function, gint line) {
  GError *error = g_error_new_literal(domain, code, text ? text : "(no message)");
  gchar *path = tlx_object_get_path_string(TLX_OBJECT(element));
  // Only the last part of the path is shown: "src/runtime/a.cc" becomes "a.cc", and a name without
  // a slash is used whole.
  const gchar *base = file ? strrchr(file, '/') : nullptr;
  gchar *full_debug = debug ? g_strdup_printf("%s(%d): %s (): %s:\n%s", base ? base + 1 : file, line, function, path,
                                              debug)
                            : nullptr;
  TlxMessage *message = nullptr;
  if (type == TLX_MESSAGE_ERROR) {
    message = tlx_message_new_error(TLX_OBJECT(element), error, full_debug);
  } else if (type == TLX_MESSAGE_WARNING) {
    message = tlx_message_new_warning(TLX_OBJECT(element), error, full_debug);
  } else {
    message = tlx_message_new_info(TLX_OBJECT(element), error, full_debug);
  }
  tlx_element_post_message(element, message);
  g_error_free(error);
  g_free(full_debug);
  g_free(path);
  g_free(text);
  g_free(debug);
}

// ---- Property notify watches --------------------------------------------------

namespace {

// The data of one property watch. It belongs to the signal connection made in add_watch and lives
// exactly as long as that does.
struct NotifyWatch {
  TlxElement *element;  // not a reference: the watch lives on it
  gchar *name;
  gboolean include_value;
};

// GLib calls this when the handler's closure goes away, either through
// tlx_element_remove_property_notify_watch or along with the element.
void free_watch(gpointer data, GClosure *) {
  auto *w = static_cast<NotifyWatch *>(data);
  g_free(w->name);
  g_free(w);
}

void post_property_notify(TlxElement *element, TlxObject *object, GParamSpec *pspec, gboolean include_value) {
  GValue value = G_VALUE_INIT;
  GValue *v = nullptr;
  // A property that cannot be read is still announced, by name and without a value, as v stays
  // null.
  if (include_value && (pspec->flags & G_PARAM_READABLE)) {
    g_value_init(&value, pspec->value_type);
    g_object_get_property(G_OBJECT(object), pspec->name, &value);
    v = &value;
  }
  tlx_element_post_message(element, tlx_message_new_property_notify(object, pspec->name, v));
  if (v) g_value_unset(&value);
}

// The property changed on orig, which becomes the subject of the message, while the message is
// posted by the element that carries the watch.
void on_deep_notify(TlxObject *, TlxObject *orig, GParamSpec *pspec, NotifyWatch *w) {
  post_property_notify(w->element, orig, pspec, w->include_value);
}

void on_notify(GObject *object, GParamSpec *pspec, NotifyWatch *w) {
  post_property_notify(w->element, TLX_OBJECT(object), pspec, w->include_value);
}

// Connects a handler on the element itself and returns its id, which is what the remove function
// takes.
gulong add_watch(TlxElement *element, const gchar *property_name, gboolean include_value, const char *signal,
                 GCallback callback) {
  auto *w = g_new0(NotifyWatch, 1);
  w->element = element;
  w->name = g_strdup(property_name);
  w->include_value = include_value;
  // The signal detail limits the watch to one property: "volume" with "notify" gives
  // "notify::volume". A null name connects without detail and so reports every property.
  gchar *detailed = property_name ? g_strdup_printf("%s::%s", signal, property_name) : g_strdup(signal);
  // From here on the connection owns w, with free_watch as its destroy notifier.
  gulong id = g_signal_connect_data(element, detailed, callback, w, free_watch, static_cast<GConnectFlags>(0));
  g_free(detailed);
  return id;
}

}  // namespace

gulong tlx_element_add_property_deep_notify_watch(TlxElement *element, const gchar *property_name,
                                                  gboolean include_value) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element), 0);
  return add_watch(element, property_name, include_value, "deep-notify", G_CALLBACK(on_deep_notify));
}

gulong tlx_element_add_property_notify_watch(TlxElement *element, const gchar *property_name,
                                             gboolean include_value) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element), 0);
  return add_watch(element, property_name, include_value, "notify", G_CALLBACK(on_notify));
}

void tlx_element_remove_property_notify_watch(TlxElement *element, gulong watch_id) {
  // Disconnecting also frees the watch data, so nothing else has to be released.
  g_signal_handler_disconnect(element, watch_id);
}
