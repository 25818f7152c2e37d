// The pipeline: the bus, clock selection and the running time.
#include <tlx/pipeline.h>

#include <tlx/message.h>

#include "runtime/bin_internal.h"

namespace {

// Runs a bin as the clocked top of a graph. The state change handler wraps the parent's: before
// PAUSED to PLAYING it settles the clock and base time, and after PLAYING to PAUSED it stores the
// running time reached as the start time, which the next start subtracts. The message handler
// feeds into this by marking the clock dirty or by restarting the time at 0. The fixed clock and
// the dirty flag are shared between application calls, messages and state changes, so they are
// touched under the object lock. A new clock choice takes effect at the next start, not while
// playing.
struct PipelinePrivate {
  gboolean clock_dirty;     // pick a clock again at the next start; guarded by the object lock
  gboolean keep_bus;        // no auto-flush: messages stay on the bus at NULL
};

PipelinePrivate *priv(TlxPipeline *pipeline) { return static_cast<PipelinePrivate *>(pipeline->priv); }

// The fixed clock, else one a child provides, else the system clock.
TlxClock *choose_clock(TlxPipeline *pipeline) {
  // The reference is taken under the lock, so the clock stays alive even if tlx_pipeline_use_clock
  // replaces it right after. The caller owns the returned reference whichever source it came from.
  TLX_OBJECT_LOCK(pipeline);
  TlxClock *clock = pipeline->fixed_clock ? TLX_CLOCK(tlx_object_ref(pipeline->fixed_clock)) : nullptr;
  TLX_OBJECT_UNLOCK(pipeline);
  if (!clock) clock = TLX_ELEMENT_CLASS(g_type_class_peek(TLX_TYPE_BIN))->provide_clock(TLX_ELEMENT(pipeline));
  if (!clock) clock = tlx_system_clock_obtain();
  return clock;
}

// At each start: a clock (announced when it changed or the old one was
// lost) and the base time that makes the running time go on from where it
// stopped.
void start_running(TlxPipeline *pipeline) {
  TlxElement *element = TLX_ELEMENT(pipeline);
  TLX_OBJECT_LOCK(pipeline);
  // An element without a clock counts as dirty too, so the else branch below has a clock to fetch.
  bool dirty = priv(pipeline)->clock_dirty || !element->clock;
  TLX_OBJECT_UNLOCK(pipeline);
  TlxClock *clock = nullptr;
  if (dirty) {
    clock = choose_clock(pipeline);
    TLX_OBJECT_LOCK(pipeline);
    priv(pipeline)->clock_dirty = FALSE;
    TLX_OBJECT_UNLOCK(pipeline);
    // This calls the base element's set_clock, not the bin's. The clock is handed down further on,
    // together with the base time that belongs to it.
    TLX_ELEMENT_CLASS(g_type_class_peek(TLX_TYPE_ELEMENT))->set_clock(element, clock);
    tlx_element_post_message(element, tlx_message_new_new_clock(TLX_OBJECT(pipeline), clock));
  } else {
    clock = tlx_element_get_clock(element);
  }
  // Running time is clock time minus base time. Started at clock 100 with start time 0, the base
  // is 100; paused at 130, the start time becomes 30; started again at 200, the base is 170 and
  // the running time goes on from 30.
  TlxClockTime base_time = tlx_clock_get_time(clock) - tlx_element_get_start_time(element);
  tlx_element_set_base_time(element, base_time);
  _tlx_bin_distribute_time(TLX_BIN(pipeline), clock, base_time);
  // Both branches above leave one reference owned here.
  tlx_object_unref(clock);
}

void stop_running(TlxPipeline *pipeline) {
  TlxClockTime running = tlx_element_get_current_running_time(TLX_ELEMENT(pipeline));
  // Without a valid running time the earlier start time stays in force.
  if (running != TLX_CLOCK_TIME_NONE) tlx_element_set_start_time(TLX_ELEMENT(pipeline), running);
}

}  // namespace

G_DEFINE_TYPE(TlxPipeline, tlx_pipeline, TLX_TYPE_BIN)

static TlxStateChangeReturn pipeline_change_state(TlxElement *element, TlxStateChange transition) {
  TlxPipeline *pipeline = TLX_PIPELINE(element);
  switch (transition) {
    case TLX_STATE_CHANGE_NULL_TO_READY: {
      TlxBus *bus = tlx_element_get_bus(element);
      if (bus) {
        // Undoes the flushing set at READY to NULL; a flushing bus refuses every post.
        tlx_bus_set_flushing(bus, FALSE);
        tlx_object_unref(bus);
      }
      break;
    }
    case TLX_STATE_CHANGE_READY_TO_PAUSED:
      // Leaving READY begins a new run, so time starts at 0 and the clock is picked afresh,
      // whatever an earlier run used.
      tlx_element_set_start_time(element, 0);
      TLX_OBJECT_LOCK(pipeline);
      priv(pipeline)->clock_dirty = TRUE;
      TLX_OBJECT_UNLOCK(pipeline);
      break;
    case TLX_STATE_CHANGE_PAUSED_TO_PLAYING:
      // Must come before the parent's change_state, so that clock and base time are in place when
      // the parent carries out the transition.
      start_running(pipeline);
      break;
    default:
      break;
  }
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_pipeline_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_PLAYING_TO_PAUSED) stop_running(pipeline);
  if (transition == TLX_STATE_CHANGE_READY_TO_NULL && !tlx_pipeline_get_auto_flush_bus(pipeline)) return ret;
  if (transition == TLX_STATE_CHANGE_READY_TO_NULL) {
    TlxBus *bus = tlx_element_get_bus(element);
    if (bus) {
      // Flushing comes after the parent's transition, so messages posted during it are discarded
      // as well.
      tlx_bus_set_flushing(bus, TRUE);
      tlx_object_unref(bus);
    }
  }
  return ret;
}

// After a flush that resets the running time, it starts again at 0: at
// once when playing, at the next start otherwise.
static void reset_running_time(TlxPipeline *pipeline) {
  TlxElement *element = TLX_ELEMENT(pipeline);
  tlx_element_set_start_time(element, 0);
  TLX_OBJECT_LOCK(pipeline);
  // State and clock are read in one locked section; the extra reference keeps the clock valid
  // after unlocking.
  bool playing = TLX_STATE(pipeline) == TLX_STATE_PLAYING;
  TlxClock *clock = element->clock ? TLX_CLOCK(tlx_object_ref(element->clock)) : nullptr;
  TLX_OBJECT_UNLOCK(pipeline);
  if (playing && clock) {
    // With the base time equal to the current clock time, the running time is 0 from here. When
    // not playing, the start time of 0 set above does the same at the next start_running.
    TlxClockTime base_time = tlx_clock_get_time(clock);
    tlx_element_set_base_time(element, base_time);
    _tlx_bin_distribute_time(TLX_BIN(pipeline), clock, base_time);
  }
  if (clock) tlx_object_unref(clock);
}

// A lost clock is replaced at the next start.
static void pipeline_handle_message(TlxBin *bin, TlxMessage *message) {
  if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_RESET_TIME) {
    reset_running_time(TLX_PIPELINE(bin));
    // The message ends here and is not passed to the parent, so this handler has to release it.
    tlx_message_unref(message);
    return;
  }
  if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_CLOCK_LOST) {
    TlxClock *lost = nullptr;
    tlx_message_parse_clock_lost(message, &lost);
    TLX_OBJECT_LOCK(bin);
    // A message naming no clock counts as a loss of the current one; the loss of some other clock
    // changes nothing.
    if (!lost || lost == TLX_ELEMENT(bin)->clock) priv(TLX_PIPELINE(bin))->clock_dirty = TRUE;
    TLX_OBJECT_UNLOCK(bin);
  }
  TLX_BIN_CLASS(tlx_pipeline_parent_class)->handle_message(bin, message);
}

static void tlx_pipeline_finalize(GObject *object) {
  TlxPipeline *pipeline = TLX_PIPELINE(object);
  if (pipeline->fixed_clock) tlx_object_unref(pipeline->fixed_clock);
  g_free(pipeline->priv);
  G_OBJECT_CLASS(tlx_pipeline_parent_class)->finalize(object);
}

static void tlx_pipeline_class_init(TlxPipelineClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_pipeline_finalize;
  TLX_ELEMENT_CLASS(klass)->change_state = pipeline_change_state;
  TLX_BIN_CLASS(klass)->handle_message = pipeline_handle_message;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Pipeline object", "Generic/Bin",
                                 "Complete pipeline object", "The Telixa developers");
}

static void tlx_pipeline_init(TlxPipeline *pipeline) {
  // Zeroed fields mean that auto-flush is on and that no clock choice is pending.
  pipeline->priv = g_new0(PipelinePrivate, 1);
  TlxBus *bus = tlx_bus_new();
  tlx_element_set_bus(TLX_ELEMENT(pipeline), bus);
  tlx_object_unref(bus);
}

TlxElement *tlx_pipeline_new(const gchar *name) {
  return TLX_ELEMENT(g_object_new(TLX_TYPE_PIPELINE, "name", name, nullptr));
}

TlxBus *tlx_pipeline_get_bus(TlxPipeline *pipeline) { return tlx_element_get_bus(TLX_ELEMENT(pipeline)); }

// A null clock removes the fixed one and brings back automatic choice. A playing pipeline keeps
// its present clock until it is paused and started again.
void tlx_pipeline_use_clock(TlxPipeline *pipeline, TlxClock *clock) {
  TLX_OBJECT_LOCK(pipeline);
  tlx_object_replace(reinterpret_cast<TlxObject **>(&pipeline->fixed_clock), TLX_OBJECT(clock));
  priv(pipeline)->clock_dirty = TRUE;
  TLX_OBJECT_UNLOCK(pipeline);
}

void tlx_pipeline_auto_clock(TlxPipeline *pipeline) { tlx_pipeline_use_clock(pipeline, nullptr); }

// Makes a fresh choice without installing it, so the result can differ from the clock now in use.
// The caller must unref it.
TlxClock *tlx_pipeline_get_pipeline_clock(TlxPipeline *pipeline) { return choose_clock(pipeline); }

void tlx_pipeline_set_auto_flush_bus(TlxPipeline *pipeline, gboolean auto_flush) {
  TLX_OBJECT_LOCK(pipeline);
  priv(pipeline)->keep_bus = !auto_flush;
  TLX_OBJECT_UNLOCK(pipeline);
}

gboolean tlx_pipeline_get_auto_flush_bus(TlxPipeline *pipeline) {
  TLX_OBJECT_LOCK(pipeline);
  gboolean auto_flush = !priv(pipeline)->keep_bus;
  TLX_OBJECT_UNLOCK(pipeline);
  return auto_flush;
}
