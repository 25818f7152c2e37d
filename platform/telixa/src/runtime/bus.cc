// The bus: a locked message queue, the synchronous handler called on the
// posting thread, and main-loop sources that dispatch queued messages.
#include <tlx/bus.h>

namespace {

// Function pointers pass through GSource callbacks as GSourceFunc.
template <typename To, typename From>
To function_cast(From f) {
  // The value goes through a plain function pointer type and must be cast back to its real
  // signature before it is called, as source_dispatch does with TlxBusFunc.
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(f));
}

enum { kSignalSyncMessage, kSignalMessage, kSignalCount };
guint bus_signals[kSignalCount];

// State behind bus->priv, created in tlx_bus_init and freed in tlx_bus_finalize. Callbacks,
// signals and destroy notifies are run with the lock released, because they may call back into the
// bus and GMutex is not recursive.
struct BusPrivate {
  GMutex lock;          // guards everything below
  GCond cond;           // a message was queued or taken
  GQueue queue;         // TlxMessage*, owned
  // While this is set, tlx_bus_post releases the message it was given and returns FALSE.
  gboolean flushing;
  TlxBusSyncHandler sync_handler;
  gpointer sync_data;
  GDestroyNotify sync_notify;
  // Entries go in when new_bus_source creates a source and come out in source_finalize.
  GSList *sources;      // BusSource* that dispatch this bus (not references)
  GSource *watch;       // the one watch added with tlx_bus_add_watch, or NULL
  // The step from 0 to 1 creates signal_watch and the step back to 0 destroys it; steps in between
  // change just the number.
  gint signal_watchers; // count of tlx_bus_add_signal_watch calls
  GSource *signal_watch;
  gint sync_emission;   // count of enable_sync_message_emission calls
};

// A main-loop source dispatching one queued message per iteration. Posting
// wakes it with a ready time of 0.
struct BusSource {
  // Must stay the first member: the code casts between GSource and BusSource pointers, and
  // g_source_new allocates the whole struct.
  GSource source;
  // Keeps the bus alive while the source exists, so tlx_bus_finalize cannot run until the sources
  // are gone.
  TlxBus *bus;  // owned reference
};

BusPrivate *priv(TlxBus *bus) { return static_cast<BusPrivate *>(bus->priv); }

// The caller holds the bus lock, which protects the list. A ready time of 0 lies in the past, so
// GLib treats the source as due at once and wakes its main context.
void wake_sources_locked(TlxBus *bus) {
  for (GSList *l = priv(bus)->sources; l; l = l->next) {
    g_source_set_ready_time(&static_cast<BusSource *>(l->data)->source, 0);
  }
}

gboolean source_dispatch(GSource *source, GSourceFunc callback, gpointer user_data) {
  auto *bs = reinterpret_cast<BusSource *>(source);
  // Cleared before the pop, not after: a message posted in between sets the time to 0 again, and
  // clearing later would erase that wake-up.
  g_source_set_ready_time(source, -1);
  TlxMessage *message = tlx_bus_pop(bs->bus);
  BusPrivate *p = priv(bs->bus);
  g_mutex_lock(&p->lock);
  // Rearms for what is left, so three queued messages take three loop iterations and other sources
  // get a turn between them.
  if (!g_queue_is_empty(&p->queue)) g_source_set_ready_time(source, 0);
  g_mutex_unlock(&p->lock);
  // Another reader may have emptied the queue first. That is no reason to remove the source.
  if (!message) return G_SOURCE_CONTINUE;
  gboolean keep = G_SOURCE_CONTINUE;
  // Without a callback the message is simply dropped. The callback borrows the message and must
  // take its own reference to keep it; returning FALSE makes GLib remove the source.
  if (callback) keep = function_cast<TlxBusFunc>(callback)(bs->bus, message, user_data);
  tlx_message_unref(message);
  return keep;
}

void source_finalize(GSource *source) {
  auto *bs = reinterpret_cast<BusSource *>(source);
  BusPrivate *p = priv(bs->bus);
  g_mutex_lock(&p->lock);
  p->sources = g_slist_remove(p->sources, bs);
  // Clearing the field here is what lets tlx_bus_add_watch_full accept a new watch later.
  if (p->watch == source) p->watch = nullptr;
  if (p->signal_watch == source) p->signal_watch = nullptr;
  g_mutex_unlock(&p->lock);
  // Comes after the unlock because it may drop the last reference, and finalizing the bus clears
  // the mutex.
  tlx_object_unref(bs->bus);
}

// There is no prepare or check function, so the ready time alone decides when GLib dispatches the
// source.
GSourceFuncs bus_source_funcs = {nullptr, nullptr, source_dispatch, source_finalize, nullptr, nullptr};

// Creates a source that is listed on the bus but not yet attached to a context. The caller owns
// the returned reference.
GSource *new_bus_source(TlxBus *bus) {
  GSource *source = g_source_new(&bus_source_funcs, sizeof(BusSource));
  g_source_set_name(source, "TlxBus watch");
  auto *bs = reinterpret_cast<BusSource *>(source);
  bs->bus = TLX_BUS(tlx_object_ref(bus));
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  p->sources = g_slist_prepend(p->sources, bs);
  // Messages posted before the source was listed did not wake it, so a queue that already holds
  // something makes it due immediately.
  if (!g_queue_is_empty(&p->queue)) g_source_set_ready_time(source, 0);
  g_mutex_unlock(&p->lock);
  return source;
}

}  // namespace

G_DEFINE_TYPE(TlxBus, tlx_bus, TLX_TYPE_OBJECT)

static void tlx_bus_finalize(GObject *object) {
  TlxBus *bus = TLX_BUS(object);
  BusPrivate *p = priv(bus);
  while (auto *m = static_cast<TlxMessage *>(g_queue_pop_head(&p->queue))) tlx_message_unref(m);
  // Releases the data of the handler still installed; data of replaced handlers was released in
  // tlx_bus_set_sync_handler.
  if (p->sync_notify) p->sync_notify(p->sync_data);
  g_mutex_clear(&p->lock);
  g_cond_clear(&p->cond);
  g_free(p);
  G_OBJECT_CLASS(tlx_bus_parent_class)->finalize(object);
}

static void tlx_bus_class_init(TlxBusClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_bus_finalize;
  // G_SIGNAL_DETAILED lets a handler connect to one kind of message, because the emitters pass the
  // message type name as the detail.
  bus_signals[kSignalSyncMessage] = g_signal_new(
      "sync-message", G_TYPE_FROM_CLASS(klass), static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_DETAILED),
      G_STRUCT_OFFSET(TlxBusClass, sync_message), nullptr, nullptr, nullptr, G_TYPE_NONE, 1, TLX_TYPE_MESSAGE);
  bus_signals[kSignalMessage] = g_signal_new(
      "message", G_TYPE_FROM_CLASS(klass), static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_DETAILED),
      G_STRUCT_OFFSET(TlxBusClass, message), nullptr, nullptr, nullptr, G_TYPE_NONE, 1, TLX_TYPE_MESSAGE);
}

static void tlx_bus_init(TlxBus *bus) {
  auto *p = g_new0(BusPrivate, 1);
  g_mutex_init(&p->lock);
  g_cond_init(&p->cond);
  g_queue_init(&p->queue);
  bus->priv = p;
}

TlxBus *tlx_bus_new(void) {
  TlxBus *bus = TLX_BUS(g_object_new(TLX_TYPE_BUS, nullptr));
  g_object_ref_sink(bus);
  return bus;
}

// Once past the argument check, the bus takes over the caller's reference, whether the message is
// queued, dropped by the handler or refused while flushing. FALSE then means flushing; a message
// dropped by the handler still returns TRUE.
gboolean tlx_bus_post(TlxBus *bus, TlxMessage *message) {
  g_return_val_if_fail(TLX_IS_BUS(bus) && message != nullptr, FALSE);
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  // The settings are copied in one locked step, so the code below works with one consistent set
  // after the unlock.
  gboolean flushing = p->flushing;
  TlxBusSyncHandler handler = p->sync_handler;
  gpointer data = p->sync_data;
  gboolean emit_sync = p->sync_emission > 0;
  g_mutex_unlock(&p->lock);
  if (flushing) {
    tlx_message_unref(message);
    return FALSE;
  }
  // The handler runs without the bus lock: it may post or dump graphs.
  if (emit_sync) {
    // Signal handlers see the message on the posting thread, before the sync handler decides
    // whether it reaches the queue.
    g_signal_emit(bus, bus_signals[kSignalSyncMessage], g_quark_from_string(TLX_MESSAGE_TYPE_NAME(message)), message);
  }
  TlxBusSyncReply reply = handler ? handler(bus, message, data) : TLX_BUS_PASS;
  if (reply == TLX_BUS_DROP) {
    tlx_message_unref(message);
    return TRUE;
  }
  g_mutex_lock(&p->lock);
  // The queue's reference goes to whichever reader takes the message. This second one keeps the
  // pointer valid for the search below, so its address cannot be reused by a new message during
  // the wait.
  if (reply == TLX_BUS_ASYNC) tlx_message_ref(message);
  g_queue_push_tail(&p->queue, message);
  g_cond_broadcast(&p->cond);
  wake_sources_locked(bus);
  // The posting thread sleeps here until another thread pops or flushes the message, so it must
  // not be the one expected to read the queue.
  if (reply == TLX_BUS_ASYNC) {
    // Wait until a reader has taken it (or the bus flushed it).
    while (g_queue_find(&p->queue, message)) g_cond_wait(&p->cond, &p->lock);
    tlx_message_unref(message);
  }
  g_mutex_unlock(&p->lock);
  return TRUE;
}

gboolean tlx_bus_have_pending(TlxBus *bus) {
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  gboolean pending = !g_queue_is_empty(&p->queue);
  g_mutex_unlock(&p->lock);
  return pending;
}

// Returns the head without removing it, or NULL when the queue is empty. The reference is taken
// under the lock because another thread could pop and release the message right after the unlock.
TlxMessage *tlx_bus_peek(TlxBus *bus) {
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  auto *m = static_cast<TlxMessage *>(g_queue_peek_head(&p->queue));
  if (m) tlx_message_ref(m);
  g_mutex_unlock(&p->lock);
  return m;
}

TlxMessage *tlx_bus_pop(TlxBus *bus) { return tlx_bus_timed_pop_filtered(bus, 0, TLX_MESSAGE_ANY); }

TlxMessage *tlx_bus_pop_filtered(TlxBus *bus, TlxMessageType types) { return tlx_bus_timed_pop_filtered(bus, 0, types); }

namespace {

// Types with the top bit set are compared as whole values, the others as bit flags. Type 0x2
// matches mask 0x6, since they share a bit. Type 0x80000001 matches mask 0x80000001, or 0x80000000
// alone, but not 0x80000003.
bool type_matches(TlxMessage *m, TlxMessageType types) {
  guint type = static_cast<guint>(m->type);
  guint mask = static_cast<guint>(types);
  if (mask == 0xffffffffu) return true;
  if (type & 0x80000000u) return type == mask || (mask & 0x80000000u && mask == 0x80000000u);
  return (type & mask) != 0;
}

}  // namespace

// Returns the first message of a wanted type, with its reference passed to the caller, or NULL.
// Messages of other types ahead of it are removed and released, not put back, so a narrow filter
// discards what it skips.
TlxMessage *tlx_bus_timed_pop_filtered(TlxBus *bus, TlxClockTime timeout, TlxMessageType types) {
  g_return_val_if_fail(TLX_IS_BUS(bus), nullptr);
  BusPrivate *p = priv(bus);
  // The timeout is in nanoseconds and the deadline in microseconds: 5000000 becomes now plus 5000.
  // The value -1 marks a wait without end.
  gint64 deadline = timeout == TLX_CLOCK_TIME_NONE ? -1 : g_get_monotonic_time() + static_cast<gint64>(timeout / 1000);
  g_mutex_lock(&p->lock);
  TlxMessage *found = nullptr;
  while (!found) {
    while (auto *m = static_cast<TlxMessage *>(g_queue_pop_head(&p->queue))) {
      // Each removal is announced, also for a message about to be discarded, because a
      // TLX_BUS_ASYNC poster may be waiting for it to leave the queue.
      g_cond_broadcast(&p->cond);
      if (type_matches(m, types)) {
        found = m;
        break;
      }
      tlx_message_unref(m);
    }
    // A zero timeout leaves after one pass over the queue, which is how tlx_bus_pop avoids
    // blocking.
    if (found || timeout == 0) break;
    if (deadline < 0) {
      // A wake-up does not promise a message: it may be spurious, or another reader may have been
      // faster, so the loop looks at the queue again.
      g_cond_wait(&p->cond, &p->lock);
    } else if (!g_cond_wait_until(&p->cond, &p->lock, deadline)) {
      break;
    }
  }
  g_mutex_unlock(&p->lock);
  return found;
}

void tlx_bus_set_flushing(TlxBus *bus, gboolean flushing) {
  BusPrivate *p = priv(bus);
  GQueue dropped = G_QUEUE_INIT;
  g_mutex_lock(&p->lock);
  p->flushing = flushing;
  if (flushing) {
    // The struct copy moves the whole list to the local queue, and the reinit empties the shared
    // one without freeing nodes. The messages are then released outside the lock. The broadcast
    // frees posters waiting in TLX_BUS_ASYNC.
    dropped = p->queue;
    g_queue_init(&p->queue);
    g_cond_broadcast(&p->cond);
  }
  g_mutex_unlock(&p->lock);
  while (auto *m = static_cast<TlxMessage *>(g_queue_pop_head(&dropped))) tlx_message_unref(m);
}

void tlx_bus_set_sync_handler(TlxBus *bus, TlxBusSyncHandler func, gpointer user_data, GDestroyNotify notify) {
  g_return_if_fail(TLX_IS_BUS(bus));
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  GDestroyNotify old_notify = p->sync_notify;
  gpointer old_data = p->sync_data;
  p->sync_handler = func;
  p->sync_data = user_data;
  p->sync_notify = notify;
  g_mutex_unlock(&p->lock);
  // Runs after the new handler is in place and the lock is released, so the notify may itself use
  // the bus.
  if (old_notify) old_notify(old_data);
}

// The caller attaches the source and sets its callback. Such sources are not recorded as the bus's
// one watch, so several can exist, but each message goes to just one of them.
GSource *tlx_bus_create_watch(TlxBus *bus) {
  g_return_val_if_fail(TLX_IS_BUS(bus), nullptr);
  return new_bus_source(bus);
}

// Returns the source id, or 0 when the bus already has a watch; in that case notify is not called
// and user_data stays with the caller.
guint tlx_bus_add_watch_full(TlxBus *bus, gint priority, TlxBusFunc func, gpointer user_data, GDestroyNotify notify) {
  g_return_val_if_fail(TLX_IS_BUS(bus) && func != nullptr, 0);
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  gboolean taken = p->watch != nullptr;
  g_mutex_unlock(&p->lock);
  if (taken) {
    g_critical("the bus already has a watch");
    return 0;
  }
  GSource *source = new_bus_source(bus);
  if (priority != G_PRIORITY_DEFAULT) g_source_set_priority(source, priority);
  g_source_set_callback(source, function_cast<GSourceFunc>(func), user_data, notify);
  g_mutex_lock(&p->lock);
  p->watch = source;
  g_mutex_unlock(&p->lock);
  // Attaches to the calling thread's default context, so a loop must run on that context for func
  // to be called. The context now holds the source, and p->watch is a borrowed pointer.
  guint id = g_source_attach(source, g_main_context_get_thread_default());
  g_source_unref(source);
  return id;
}

guint tlx_bus_add_watch(TlxBus *bus, TlxBusFunc func, gpointer user_data) {
  return tlx_bus_add_watch_full(bus, G_PRIORITY_DEFAULT, func, user_data, nullptr);
}

gboolean tlx_bus_remove_watch(TlxBus *bus) {
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  // The reference taken under the lock keeps the source valid until it is destroyed. The watch
  // field is cleared by source_finalize, so during a running dispatch it can stay set a little
  // longer.
  GSource *watch = p->watch ? g_source_ref(p->watch) : nullptr;
  g_mutex_unlock(&p->lock);
  if (!watch) return FALSE;
  g_source_destroy(watch);
  g_source_unref(watch);
  return TRUE;
}

gboolean tlx_bus_async_signal_func(TlxBus *bus, TlxMessage *message, gpointer) {
  g_signal_emit(bus, bus_signals[kSignalMessage], g_quark_from_string(TLX_MESSAGE_TYPE_NAME(message)), message);
  return G_SOURCE_CONTINUE;
}

void tlx_bus_add_signal_watch_full(TlxBus *bus, gint priority) {
  g_return_if_fail(TLX_IS_BUS(bus));
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  // The old count decides: just the caller that saw 0 creates the source. Later callers share it,
  // and their priority has no effect.
  gint count = p->signal_watchers++;
  g_mutex_unlock(&p->lock);
  if (count > 0) return;
  GSource *source = new_bus_source(bus);
  g_source_set_priority(source, priority);
  g_source_set_callback(source, function_cast<GSourceFunc>(tlx_bus_async_signal_func), nullptr, nullptr);
  g_mutex_lock(&p->lock);
  p->signal_watch = source;
  g_mutex_unlock(&p->lock);
  g_source_attach(source, g_main_context_get_thread_default());
  g_source_unref(source);
}

void tlx_bus_add_signal_watch(TlxBus *bus) { tlx_bus_add_signal_watch_full(bus, G_PRIORITY_DEFAULT); }

void tlx_bus_remove_signal_watch(TlxBus *bus) {
  g_return_if_fail(TLX_IS_BUS(bus));
  BusPrivate *p = priv(bus);
  g_mutex_lock(&p->lock);
  if (p->signal_watchers == 0) {
    g_mutex_unlock(&p->lock);
    g_critical("the bus has no signal watch to remove");
    return;
  }
  GSource *source = nullptr;
  // Two calls to add need two calls to remove before the source goes away.
  if (--p->signal_watchers == 0 && p->signal_watch) source = g_source_ref(p->signal_watch);
  g_mutex_unlock(&p->lock);
  if (source) {
    g_source_destroy(source);
    g_source_unref(source);
  }
}

void tlx_bus_enable_sync_message_emission(TlxBus *bus) {
  g_mutex_lock(&priv(bus)->lock);
  ++priv(bus)->sync_emission;
  g_mutex_unlock(&priv(bus)->lock);
}

void tlx_bus_disable_sync_message_emission(TlxBus *bus) {
  g_mutex_lock(&priv(bus)->lock);
  // A disable without a matching enable is ignored, so the count cannot go below zero.
  if (priv(bus)->sync_emission > 0) --priv(bus)->sync_emission;
  g_mutex_unlock(&priv(bus)->lock);
}

namespace {

// Lives on the stack of tlx_bus_poll, so the signal handler and the timer that point to it must be
// gone before that function returns.
struct PollData {
  GMainLoop *loop;
  TlxMessageType events;
  TlxMessage *message;
};

void poll_func(TlxBus *, TlxMessage *message, PollData *data) {
  // The first match wins. Messages ignored here have already been popped by the watch and are
  // released after the signal.
  if (data->message || !type_matches(message, data->events)) return;
  data->message = tlx_message_ref(message);
  g_main_loop_quit(data->loop);
}

gboolean poll_timeout(gpointer user_data) {
  g_main_loop_quit(static_cast<PollData *>(user_data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

// Waits by running a nested main loop, so other sources on the same context are dispatched
// meanwhile. Returns a reference the caller owns, or NULL when the time ran out.
TlxMessage *tlx_bus_poll(TlxBus *bus, TlxMessageType events, TlxClockTime timeout) {
  g_return_val_if_fail(TLX_IS_BUS(bus), nullptr);
  PollData data{g_main_loop_new(g_main_context_get_thread_default(), FALSE), events, nullptr};
  tlx_bus_add_signal_watch(bus);
  gulong handler = g_signal_connect(bus, "message", G_CALLBACK(poll_func), &data);
  GSource *timer = nullptr;
  // Two seconds is 2000000000 ns and becomes 2000 ms. Without a timeout there is no timer, and
  // just a matching message ends the wait.
  if (timeout != TLX_CLOCK_TIME_NONE) {
    // Milliseconds; a longer wait than a guint holds is as good as forever.
    timer = g_timeout_source_new(static_cast<guint>(MIN(timeout / 1000000, G_MAXUINT)));
    g_source_set_callback(timer, poll_timeout, &data, nullptr);
    g_source_attach(timer, g_main_context_get_thread_default());
  }
  g_main_loop_run(data.loop);
  // The watch hands out one message per iteration: when the time ran out,
  // the messages already queued then still get their turn.
  g_mutex_lock(&priv(bus)->lock);
  guint queued = g_queue_get_length(&priv(bus)->queue);
  g_mutex_unlock(&priv(bus)->lock);
  GMainContext *context = g_main_loop_get_context(data.loop);
  // The count taken above bounds the loop, so messages posted meanwhile cannot prolong it. FALSE
  // keeps an iteration from blocking when nothing is ready.
  for (guint i = 0; i < queued && !data.message; ++i) g_main_context_iteration(context, FALSE);
  g_signal_handler_disconnect(bus, handler);
  tlx_bus_remove_signal_watch(bus);
  if (timer) {
    // Also valid when poll_timeout has already removed the source, since our own reference kept it
    // alive.
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  g_main_loop_unref(data.loop);
  return data.message;
}
