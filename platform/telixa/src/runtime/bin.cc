// Bins: children, state changes from the sinks up with combined results,
// asynchronous completion, end-of-stream collection, and the messages,
// events and queries that pass between the bin and its children.
#include <tlx/bin.h>

#include <tlx/bus.h>
#include <tlx/clock.h>
#include <tlx/event.h>
#include <tlx/message.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/tracer.h>

#include "runtime/bin_internal.h"
#include "core/object_list.h"
#include "runtime/element_internal.h"
#include "runtime/pad_internal.h"

namespace {

// These values index bin_signals, and kSignalCount gives its size, so a new signal goes before
// kSignalCount and needs its own g_signal_new call in tlx_bin_class_init.
enum {
  kSignalElementAdded,
  kSignalElementRemoved,
  kSignalDeepElementAdded,
  kSignalDeepElementRemoved,
  kSignalDoLatency,
  kSignalCount
};
guint bin_signals[kSignalCount];

// Bookkeeping of state changes and end of stream, guarded by lock.
struct BinPrivate {
  GMutex lock;
  GList *async_children;  // children whose asynchronous step is still under way (not references)
  gboolean waiting_async; // the bin's own step waits for async_children
  guint32 async_cookie;   // the state cookie of the step that waits
  // Children whose async-done came while they were not listed, each with its
  // state cookie then: a bin posts its async-done just before it commits its
  // state, so the step that lists children may still find it changing.
  GHashTable *done_unlisted;
  gboolean relost;        // waiting because children must preroll again (after a flush), not for a step
  GList *eos_children;    // sink children that reached end of stream (not references)
  gboolean eos_waiting;   // every sink is done, the bin has not announced PLAYING yet
  gboolean announced_playing;  // the bin's state-changed to PLAYING has been posted
  gboolean eos_posted;
};

BinPrivate *priv(TlxBin *bin) { return static_cast<BinPrivate *>(bin->priv); }

bool is_sink(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  bool sink = TLX_OBJECT_FLAG_IS_SET(element, TLX_ELEMENT_FLAG_SINK);
  TLX_OBJECT_UNLOCK(element);
  return sink;
}

// An element without sink pads counts as a source even if it does not carry the flag, since
// nothing upstream could hand it an event.
bool is_source(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  bool source = TLX_OBJECT_FLAG_IS_SET(element, TLX_ELEMENT_FLAG_SOURCE) || element->numsinkpads == 0;
  TLX_OBJECT_UNLOCK(element);
  return source;
}

// A bin is a sink (or source) when a child is. A child that is a bin sets
// its own flags as its children come and go: they are read under its lock.
void update_flags(TlxBin *bin) {
  bool sink = false, source = false;
  TLX_OBJECT_LOCK(bin);
  for (GList *l = bin->children; l; l = l->next) {
    TLX_OBJECT_LOCK(l->data);
    guint32 flags = TLX_OBJECT_FLAGS(l->data);
    TLX_OBJECT_UNLOCK(l->data);
    sink = sink || (flags & TLX_ELEMENT_FLAG_SINK);
    source = source || (flags & TLX_ELEMENT_FLAG_SOURCE);
  }
  if (sink) {
    TLX_OBJECT_FLAG_SET(bin, TLX_ELEMENT_FLAG_SINK);
  } else {
    TLX_OBJECT_FLAG_UNSET(bin, TLX_ELEMENT_FLAG_SINK);
  }
  if (source) {
    TLX_OBJECT_FLAG_SET(bin, TLX_ELEMENT_FLAG_SOURCE);
  } else {
    TLX_OBJECT_FLAG_UNSET(bin, TLX_ELEMENT_FLAG_SOURCE);
  }
  TLX_OBJECT_UNLOCK(bin);
}

// The copy holds a reference on each child, so callers can walk it and call into children without
// the object lock while another thread adds or removes elements. Callers free it with
// g_list_free_full and tlx_object_unref.
GList *children_copy(TlxBin *bin) {
  TLX_OBJECT_LOCK(bin);
  GList *copy = tlx::ref_list_copy(bin->children);
  TLX_OBJECT_UNLOCK(bin);
  return copy;
}

// The element of this bin that holds pad's peer (directly or inside a
// sub-bin), or NULL.
TlxElement *child_holding_peer(TlxBin *bin, TlxPad *pad) {
  TlxPad *peer = tlx_pad_get_peer(pad);
  if (!peer) return nullptr;
  TlxObject *holder = tlx_object_get_parent(TLX_OBJECT(peer));
  tlx_object_unref(peer);
  while (holder) {
    TlxObject *parent = tlx_object_get_parent(holder);
    if (parent == TLX_OBJECT(bin)) {
      tlx_object_unref(parent);
      // A link to one of the bin's own ghost pads leads out of the bin: the
      // pad found is the ghost pad, no child.
      if (TLX_IS_ELEMENT(holder)) return TLX_ELEMENT(holder);
      tlx_object_unref(holder);
      return nullptr;
    }
    tlx_object_unref(holder);
    holder = parent;
  }
  return nullptr;
}

// Whether every element downstream of element (inside the bin) is already
// in the sorted list.
bool downstream_done(TlxBin *bin, TlxElement *element, GList *done) {
  TLX_OBJECT_LOCK(element);
  GList *pads = tlx::ref_list_copy(element->srcpads);
  TLX_OBJECT_UNLOCK(element);
  bool ok = true;
  for (GList *l = pads; l && ok; l = l->next) {
    TlxElement *next = child_holding_peer(bin, TLX_PAD(l->data));
    if (next) {
      // An element linked to itself does not wait for itself. Source pads without a peer, or with
      // a peer outside the bin, put no condition on the order.
      ok = next == element || g_list_find(done, next) != nullptr;
      tlx_object_unref(next);
    }
  }
  g_list_free_full(pads, tlx_object_unref);
  return ok;
}

// Whether one of element's source pads is linked (inside the bin or out
// through a ghost pad).
bool feeds_something(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  GList *pads = tlx::ref_list_copy(element->srcpads);
  TLX_OBJECT_UNLOCK(element);
  bool linked = false;
  for (GList *l = pads; l && !linked; l = l->next) linked = tlx_pad_is_linked(TLX_PAD(l->data));
  g_list_free_full(pads, tlx_object_unref);
  return linked;
}

// Emits the signal on the bin itself and then on each enclosing bin, so a listener on the
// outermost one hears of changes at any depth. sub_bin stays the bin that really changed. The
// reference on current keeps each level alive while its handlers run.
void emit_deep(TlxBin *bin, guint signal, TlxBin *sub_bin, TlxElement *child) {
  TlxObject *current = TLX_OBJECT(tlx_object_ref(bin));
  while (current && TLX_IS_BIN(current)) {
    g_signal_emit(current, bin_signals[signal], 0, sub_bin, child);
    TlxObject *parent = tlx_object_get_parent(current);
    tlx_object_unref(current);
    current = parent;
  }
  if (current) tlx_object_unref(current);
}

}  // namespace

G_DEFINE_TYPE(TlxBin, tlx_bin, TLX_TYPE_ELEMENT)

static gboolean bin_add_element(TlxBin *bin, TlxElement *element) {
  gchar *name = tlx_object_get_name(TLX_OBJECT(element));
  TLX_OBJECT_LOCK(bin);
  // Names have to be unique among direct children only; a sub-bin may hold an element of the same
  // name.
  for (GList *l = bin->children; l; l = l->next) {
    if (g_strcmp0(TLX_OBJECT_NAME(l->data), name) == 0) {
      TLX_OBJECT_UNLOCK(bin);
      g_warning("name '%s' is not unique in bin '%s', not adding", name, TLX_OBJECT_NAME(bin));
      g_free(name);
      return FALSE;
    }
  }
  TLX_OBJECT_UNLOCK(bin);
  g_free(name);
  // Fails when the element cannot take this bin as its parent, and nothing has been changed in the
  // bin by then. The children list takes no reference of its own; the parent link made here is
  // undone by tlx_object_unparent on removal.
  if (!tlx_object_set_parent(TLX_OBJECT(element), TLX_OBJECT(bin))) return FALSE;
  TLX_OBJECT_LOCK(bin);
  bin->children = g_list_append(bin->children, element);
  bin->numchildren++;
  bin->children_cookie++;
  TLX_OBJECT_UNLOCK(bin);
  update_flags(bin);
  // An element that joins late gets the clock and base time the bin already has, so that it runs
  // on the same time as its siblings. Its state is left as it is.
  TlxClock *clock = tlx_element_get_clock(TLX_ELEMENT(bin));
  if (clock) {
    tlx_element_set_clock(element, clock);
    tlx_object_unref(clock);
  }
  tlx_element_set_base_time(element, tlx_element_get_base_time(TLX_ELEMENT(bin)));
  g_signal_emit(bin, bin_signals[kSignalElementAdded], 0, element);
  emit_deep(bin, kSignalDeepElementAdded, bin, element);
  return TRUE;
}

// An element taken out of a bin keeps no links: its pads are unlinked from
// their peers, so that what it fed (or what fed it) can be linked again.
static void unlink_pads(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  GList *pads = tlx::ref_list_copy(element->pads);
  TLX_OBJECT_UNLOCK(element);
  for (GList *l = pads; l; l = l->next) _tlx_pad_unlink_peer(TLX_PAD(l->data));
  g_list_free_full(pads, tlx_object_unref);
}

static gboolean bin_remove_element(TlxBin *bin, TlxElement *element) {
  TLX_OBJECT_LOCK(bin);
  GList *link = g_list_find(bin->children, element);
  if (!link) {
    TLX_OBJECT_UNLOCK(bin);
    return FALSE;
  }
  bin->children = g_list_delete_link(bin->children, link);
  bin->numchildren--;
  bin->children_cookie++;
  TLX_OBJECT_UNLOCK(bin);
  g_mutex_lock(&priv(bin)->lock);
  priv(bin)->async_children = g_list_remove(priv(bin)->async_children, element);
  g_hash_table_remove(priv(bin)->done_unlisted, element);
  priv(bin)->eos_children = g_list_remove(priv(bin)->eos_children, element);
  g_mutex_unlock(&priv(bin)->lock);
  update_flags(bin);
  tlx_object_ref(element);
  unlink_pads(element);
  tlx_object_unparent(TLX_OBJECT(element));
  g_signal_emit(bin, bin_signals[kSignalElementRemoved], 0, element);
  emit_deep(bin, kSignalDeepElementRemoved, bin, element);
  tlx_object_unref(element);
  return TRUE;
}

// ---- State changes -----------------------------------------------------------------

namespace {

struct Continuation {
  TlxBin *bin;  // owned reference
  // The bin's state cookie when the wait began. If it differs once the thread gets the state lock,
  // another state change has come in between and this step is no longer the one to complete.
  guint32 cookie;
  gboolean relost;  // children prerolled again: announce it, and commit a lost PAUSED
};

// Completes the bin's asynchronous step away from the streaming thread that
// finished the last child: that thread must not wait for the state lock.
gpointer continue_state_thread(gpointer data) {
  auto *c = static_cast<Continuation *>(data);
  TlxElement *element = TLX_ELEMENT(c->bin);
  g_rec_mutex_lock(&element->state_lock);
  TLX_OBJECT_LOCK(element);
  // Checked with the state lock held, so no other state change can slip in between the check and
  // tlx_element_continue_state. The step must still be the same one and still be asynchronous.
  bool current = element->state_cookie == c->cookie && element->last_return == TLX_STATE_CHANGE_ASYNC;
  TLX_OBJECT_UNLOCK(element);
  // The async-done message is posted before the state goes on, so listeners hear of the preroll
  // before any state change that follows from it. After a flush it is posted even when there is no
  // step left to complete, as for a bin that was already playing.
  if (current || c->relost) {
    tlx_element_post_message(element, tlx_message_new_async_done(TLX_OBJECT(element), TLX_CLOCK_TIME_NONE));
  }
  if (current) tlx_element_continue_state(element, TLX_STATE_CHANGE_SUCCESS);
  g_rec_mutex_unlock(&element->state_lock);
  tlx_object_unref(c->bin);
  g_free(c);
  return nullptr;
}

// The thread gets its own reference on the bin, which keeps the bin alive until the continuation
// has run. Nobody joins the thread, so its handle is released at once.
void schedule_continuation(TlxBin *bin, guint32 cookie, gboolean relost = FALSE) {
  auto *c = g_new0(Continuation, 1);
  c->bin = TLX_BIN(tlx_object_ref(bin));
  c->cookie = cookie;
  c->relost = relost;
  g_thread_unref(g_thread_new("bin-continue", continue_state_thread, c));
}

guint32 state_cookie_of(TlxElement *element) {
  TLX_OBJECT_LOCK(element);
  guint32 cookie = element->state_cookie;
  TLX_OBJECT_UNLOCK(element);
  return cookie;
}

void child_async_done(TlxBin *bin, TlxElement *child) {
  BinPrivate *p = priv(bin);
  g_mutex_lock(&p->lock);
  GList *link = g_list_find(p->async_children, child);
  bool finished = false;
  if (link) {
    p->async_children = g_list_delete_link(p->async_children, link);
    finished = p->waiting_async && p->async_children == nullptr;
    if (finished) p->waiting_async = FALSE;
  } else {
    g_hash_table_insert(p->done_unlisted, child, GUINT_TO_POINTER(state_cookie_of(child)));
  }
  guint32 cookie = p->async_cookie;
  gboolean relost = finished && p->relost;
  if (finished) p->relost = FALSE;
  g_mutex_unlock(&p->lock);
  if (finished) schedule_continuation(bin, cookie, relost);
}

// A child lost its preroll (a flush while paused or playing): the bin waits
// for it to preroll again, and a paused bin counts as changing state until
// then. A bin inside a bin passes the news on.
void child_async_start(TlxBin *bin, TlxElement *child) {
  BinPrivate *p = priv(bin);
  g_mutex_lock(&p->lock);
  bool first = !p->waiting_async;
  g_hash_table_remove(p->done_unlisted, child);
  if (!g_list_find(p->async_children, child)) p->async_children = g_list_prepend(p->async_children, child);
  if (first) {
    p->waiting_async = TRUE;
    p->relost = TRUE;
    tlx_element_lost_state(TLX_ELEMENT(bin));
    TLX_OBJECT_LOCK(bin);
    p->async_cookie = TLX_ELEMENT(bin)->state_cookie;
    TLX_OBJECT_UNLOCK(bin);
  }
  g_mutex_unlock(&p->lock);
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(bin));
  if (first && parent) tlx_element_post_message(TLX_ELEMENT(bin), tlx_message_new_async_start(TLX_OBJECT(bin)));
  if (parent) tlx_object_unref(parent);
}

// Starts a new run: the sinks have to report end of stream again, and the bin may post its own
// message once more.
void reset_eos(TlxBin *bin) {
  g_mutex_lock(&priv(bin)->lock);
  g_list_free(priv(bin)->eos_children);
  priv(bin)->eos_children = nullptr;
  priv(bin)->eos_posted = FALSE;
  priv(bin)->eos_waiting = FALSE;
  g_mutex_unlock(&priv(bin)->lock);
}

void reset_async(TlxBin *bin) {
  g_mutex_lock(&priv(bin)->lock);
  g_list_free(priv(bin)->async_children);
  priv(bin)->async_children = nullptr;
  priv(bin)->waiting_async = FALSE;
  g_hash_table_remove_all(priv(bin)->done_unlisted);
  g_mutex_unlock(&priv(bin)->lock);
}

// TRUE when the child's async-done for the step it is in came already.
bool done_before_listed(BinPrivate *p, TlxElement *child) {
  gpointer cookie = nullptr;
  if (!g_hash_table_lookup_extended(p->done_unlisted, child, nullptr, &cookie)) return false;
  return GPOINTER_TO_UINT(cookie) == state_cookie_of(child);
}

// Remembers the children still changing state. Checked under the lock that
// their async-done messages take, after their step has begun, so that none
// is missed (one that came before, while the child still looked busy,
// counts as well). The bin's step is asynchronous whenever a child's was: when
// they have all finished already, it completes at once from the
// continuation thread, so that callers see the same result every time.
TlxStateChangeReturn wait_for_async_children(TlxBin *bin, GList *async_children) {
  BinPrivate *p = priv(bin);
  g_mutex_lock(&p->lock);
  g_list_free(p->async_children);
  p->async_children = nullptr;
  for (GList *l = async_children; l; l = l->next) {
    auto *child = TLX_ELEMENT(l->data);
    bool changing = tlx_element_get_state(child, nullptr, nullptr, 0) == TLX_STATE_CHANGE_ASYNC;
    if (changing && !done_before_listed(p, child)) {
      p->async_children = g_list_prepend(p->async_children, child);
    }
  }
  TLX_OBJECT_LOCK(bin);
  p->async_cookie = TLX_ELEMENT(bin)->state_cookie;
  TLX_OBJECT_UNLOCK(bin);
  g_hash_table_remove_all(p->done_unlisted);
  p->waiting_async = p->async_children != nullptr;
  p->relost = FALSE;
  bool finished = !p->waiting_async;
  guint32 cookie = p->async_cookie;
  g_mutex_unlock(&p->lock);
  if (finished) schedule_continuation(bin, cookie);
  return TLX_STATE_CHANGE_ASYNC;
}

}  // namespace

// Applies the step to every child, sinks first. The result is the worst of
// the children's: failure, then no-preroll, then asynchronous, then success.
static TlxStateChangeReturn bin_change_state(TlxElement *element, TlxStateChange transition) {
  TlxBin *bin = TLX_BIN(element);
  TlxState next = TLX_STATE_TRANSITION_NEXT(transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED || transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    reset_eos(bin);
  }
  reset_async(bin);
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(tlx_bin_parent_class);
  // Going to PAUSED, the bin's own pads (its ghost pads) take data before any
  // child starts: a source inside could otherwise push through a ghost pad
  // still flushing, take that for a flush and stop for good.
  bool own_step_first = transition == TLX_STATE_CHANGE_READY_TO_PAUSED;
  if (own_step_first && element_class->change_state(element, transition) == TLX_STATE_CHANGE_FAILURE) {
    return TLX_STATE_CHANGE_FAILURE;
  }
  GList *children = tlx_bin_get_sorted_children(bin);
  GList *async_children = nullptr;
  bool no_preroll = false;
  TlxStateChangeReturn ret = TLX_STATE_CHANGE_SUCCESS;
  // On the way down every child gets the step, whatever the others did.
  bool upward = TLX_STATE_TRANSITION_CURRENT(transition) < next;
  for (GList *l = children; l; l = l->next) {
    auto *child = TLX_ELEMENT(l->data);
    if (tlx_element_is_locked_state(child)) continue;
    TlxStateChangeReturn child_ret = tlx_element_set_state(child, next);
    if (child_ret == TLX_STATE_CHANGE_FAILURE && upward) {
      ret = TLX_STATE_CHANGE_FAILURE;
      break;
    }
    if (child_ret == TLX_STATE_CHANGE_ASYNC) async_children = g_list_prepend(async_children, child);
    if (child_ret == TLX_STATE_CHANGE_NO_PREROLL) no_preroll = true;
  }
  if (ret != TLX_STATE_CHANGE_FAILURE && !own_step_first) {
    ret = element_class->change_state(element, transition);
  }
  if (ret == TLX_STATE_CHANGE_FAILURE && own_step_first) {
    element_class->change_state(element, TLX_STATE_CHANGE_PAUSED_TO_READY);  // the bin stays READY
  }
  if (ret != TLX_STATE_CHANGE_FAILURE) {
    if (no_preroll) {
      ret = TLX_STATE_CHANGE_NO_PREROLL;
    } else if (async_children) {
      ret = wait_for_async_children(bin, async_children);
    }
  }
  g_list_free(async_children);
  g_list_free_full(children, tlx_object_unref);
  return ret;
}

// ---- Messages ---------------------------------------------------------------------

namespace {

// End of stream reached when every sink child has posted it.
bool all_sinks_eos(TlxBin *bin, GList *eos_children) {
  GList *children = children_copy(bin);
  bool all = true, any_sink = false;
  for (GList *l = children; l; l = l->next) {
    auto *child = TLX_ELEMENT(l->data);
    if (!is_sink(child)) continue;
    any_sink = true;
    all = all && g_list_find(eos_children, child) != nullptr;
  }
  g_list_free_full(children, tlx_object_unref);
  return any_sink && all;
}

// Returns TRUE when the bin posts its one end-of-stream message now. Until
// the bin has announced PLAYING it waits, so that its state change comes
// first.
bool collect_eos(TlxBin *bin, TlxElement *child) {
  BinPrivate *p = priv(bin);
  g_mutex_lock(&p->lock);
  // A sink that posts end of stream twice is counted once.
  if (!g_list_find(p->eos_children, child)) p->eos_children = g_list_prepend(p->eos_children, child);
  bool post = false;
  if (!p->eos_posted && all_sinks_eos(bin, p->eos_children)) {
    // If the bin is not yet in PLAYING, eos_waiting records the debt and bin_state_changed pays it
    // later. Either way just one of eos_posted and eos_waiting is set here.
    post = p->announced_playing;
    p->eos_posted = post;
    p->eos_waiting = !post;
  }
  g_mutex_unlock(&p->lock);
  return post;
}

// Called after the state-changed message is posted.
void bin_state_changed(TlxElement *element, TlxState, TlxState new_state, TlxState pending) {
  BinPrivate *p = priv(TLX_BIN(element));
  g_mutex_lock(&p->lock);
  // PLAYING counts only as the final state, with nothing pending. Any other change switches
  // announced_playing off again, but leaves eos_waiting alone, so an end of stream collected while
  // paused survives until the bin plays.
  p->announced_playing = new_state == TLX_STATE_PLAYING && pending == TLX_STATE_VOID_PENDING;
  if (!p->announced_playing) {
    g_mutex_unlock(&p->lock);
    return;
  }
  bool post = p->eos_waiting && !p->eos_posted;
  if (post) p->eos_posted = TRUE;
  p->eos_waiting = FALSE;
  g_mutex_unlock(&p->lock);
  // Posted without the lock. When all sinks end while the bin is still paused, collect_eos holds
  // the message back and it goes out here, right after the state-changed message to PLAYING.
  if (post) tlx_element_post_message(element, tlx_message_new_eos(TLX_OBJECT(element)));
}

// Finds the direct child that a message came from, even when its source is a pad or an element
// deeper down. The result carries a reference for the caller. It is NULL for a NULL source, for
// the bin itself, for anything outside it, and when the direct child is not an element.
TlxElement *child_of(TlxBin *bin, TlxObject *src) {
  TlxObject *current = src ? TLX_OBJECT(tlx_object_ref(src)) : nullptr;
  while (current) {
    TlxObject *parent = tlx_object_get_parent(current);
    if (parent == TLX_OBJECT(bin)) {
      tlx_object_unref(parent);
      if (TLX_IS_ELEMENT(current)) return TLX_ELEMENT(current);
      tlx_object_unref(current);
      return nullptr;
    }
    tlx_object_unref(current);
    current = parent;
  }
  return nullptr;
}

}  // namespace

// Takes over the caller's reference on the message. The asynchronous and end-of-stream messages of
// children stop here and come back as the bin's own, so the application or the parent bin sees one
// for the whole bin; others are passed on with their original source.
static void bin_handle_message(TlxBin *bin, TlxMessage *message) {
  TlxElement *child = child_of(bin, TLX_MESSAGE_SRC(message));
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_ASYNC_DONE:
      if (child) child_async_done(bin, child);
      tlx_message_unref(message);
      break;
    case TLX_MESSAGE_ASYNC_START:
      if (child) child_async_start(bin, child);
      tlx_message_unref(message);
      break;
    case TLX_MESSAGE_EOS:
      // The message can go before the child is used, because child_of took a separate reference on
      // the child.
      tlx_message_unref(message);
      if (child && collect_eos(bin, child)) {
        tlx_element_post_message(TLX_ELEMENT(bin), tlx_message_new_eos(TLX_OBJECT(bin)));
      }
      break;
    default:
      tlx_element_post_message(TLX_ELEMENT(bin), message);
      break;
  }
  if (child) tlx_object_unref(child);
}

// Uses up the message in both cases. The call goes through the class pointer, so a subclass can
// handle messages first and chain up to bin_handle_message.
gboolean _tlx_bin_handle_child_message(TlxElement *bin, TlxMessage *message) {
  if (!TLX_IS_BIN(bin)) {
    tlx_message_unref(message);
    return FALSE;
  }
  TLX_BIN_GET_CLASS(bin)->handle_message(TLX_BIN(bin), message);
  return TRUE;
}

// ---- Events, queries, clocks ----------------------------------------------------------

namespace {

// A flushing seek starts the stream again: the sinks' ends of stream
// before it no longer count.
bool is_flushing_seek(TlxEvent *event) {
  if (TLX_EVENT_TYPE(event) != TLX_EVENT_SEEK) return false;
  TlxSeekFlags flags;
  tlx_event_parse_seek(event, nullptr, nullptr, &flags, nullptr, nullptr, nullptr, nullptr);
  return (flags & TLX_SEEK_FLAG_FLUSH) != 0;
}

// Downstream events start at the sources, upstream ones at the sinks.
gboolean bin_send_event(TlxElement *element, TlxEvent *event) {
  if (is_flushing_seek(event)) reset_eos(TLX_BIN(element));
  GList *children = children_copy(TLX_BIN(element));
  bool downstream = TLX_EVENT_IS_DOWNSTREAM(event);
  gboolean result = TRUE;
  bool sent = false;
  for (GList *l = children; l; l = l->next) {
    auto *child = TLX_ELEMENT(l->data);
    if (downstream ? !is_source(child) : !is_sink(child)) continue;
    sent = true;
    result = tlx_element_send_event(child, tlx_event_ref(event)) && result;
  }
  g_list_free_full(children, tlx_object_unref);
  tlx_event_unref(event);
  return sent && result;
}

void combine_latency(TlxQuery *query, gboolean *live, TlxClockTime *min, TlxClockTime *max) {
  gboolean child_live;
  TlxClockTime child_min, child_max;
  tlx_query_parse_latency(query, &child_live, &child_min, &child_max);
  // A child that is not live puts no demand on latency and is left out of both values.
  if (!child_live) return;
  *live = TRUE;
  *min = MAX(*min, child_min);
  // TLX_CLOCK_TIME_NONE means no upper limit, so it must not enter the comparison as a number.
  // Children with maxima of NONE, 50 and 30 combine to 30, and with minima of 20, 40 and 10 the
  // result is 40.
  if (child_max != TLX_CLOCK_TIME_NONE) *max = *max == TLX_CLOCK_TIME_NONE ? child_max : MIN(*max, child_max);
}

// Any other query (seeking, ...) gets the first sink's answer.
gboolean first_sink_answer(TlxElement *element, TlxQuery *query) {
  GList *children = children_copy(TLX_BIN(element));
  gboolean answered = FALSE;
  for (GList *l = children; l && !answered; l = l->next) {
    auto *child = TLX_ELEMENT(l->data);
    if (is_sink(child)) answered = tlx_element_query(child, query);
  }
  g_list_free_full(children, tlx_object_unref);
  return answered;
}

// Position and duration: the largest answer of the sinks. Latency: the
// largest minimum of the live ones.
gboolean bin_query(TlxElement *element, TlxQuery *query) {
  TlxQueryType type = TLX_QUERY_TYPE(query);
  if (type != TLX_QUERY_POSITION && type != TLX_QUERY_DURATION && type != TLX_QUERY_LATENCY) {
    return first_sink_answer(element, query);
  }
  GList *children = children_copy(TLX_BIN(element));
  gboolean answered = FALSE;
  gint64 best = -1;
  gboolean live = FALSE;
  TlxClockTime min = 0, max = TLX_CLOCK_TIME_NONE;
  TlxFormat format = TLX_FORMAT_TIME;
  for (GList *l = children; l; l = l->next) {
    auto *child = TLX_ELEMENT(l->data);
    if (!is_sink(child)) continue;
    auto *copy = reinterpret_cast<TlxQuery *>(tlx_mini_object_copy(TLX_MINI_OBJECT_CAST(query)));
    if (tlx_element_query(child, copy)) {
      answered = TRUE;
      gint64 value = -1;
      switch (TLX_QUERY_TYPE(query)) {
        case TLX_QUERY_POSITION: tlx_query_parse_position(copy, &format, &value); break;
        case TLX_QUERY_DURATION: tlx_query_parse_duration(copy, &format, &value); break;
        case TLX_QUERY_LATENCY: combine_latency(copy, &live, &min, &max); break;
        default: break;
      }
      best = MAX(best, value);
    }
    tlx_query_unref(copy);
  }
  g_list_free_full(children, tlx_object_unref);
  if (!answered) return FALSE;
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_POSITION: tlx_query_set_position(query, format, best); break;
    case TLX_QUERY_DURATION: tlx_query_set_duration(query, format, best); break;
    case TLX_QUERY_LATENCY: tlx_query_set_latency(query, live, min, max); break;
    default: break;
  }
  return TRUE;
}

gboolean bin_set_clock(TlxElement *element, TlxClock *clock) {
  GList *children = children_copy(TLX_BIN(element));
  gboolean ok = TRUE;
  // The call comes before && ok, so a child that refuses the clock does not keep the rest from
  // getting it. The parent class is called for the bin itself in any case, for the same reason.
  for (GList *l = children; l; l = l->next) ok = tlx_element_set_clock(TLX_ELEMENT(l->data), clock) && ok;
  g_list_free_full(children, tlx_object_unref);
  return TLX_ELEMENT_CLASS(tlx_bin_parent_class)->set_clock(element, clock) && ok;
}

// The clock of the last child that provides one.
TlxClock *bin_provide_clock(TlxElement *element) {
  GList *children = children_copy(TLX_BIN(element));
  TlxClock *clock = nullptr;
  for (GList *l = children; l; l = l->next) {
    TlxClock *provided = tlx_element_provide_clock(TLX_ELEMENT(l->data));
    if (provided) {
      // The clock found earlier gives up its reference when a later child provides one, so the
      // caller receives a single reference, or NULL when no child has a clock.
      if (clock) tlx_object_unref(clock);
      clock = provided;
    }
  }
  g_list_free_full(children, tlx_object_unref);
  return clock;
}

// Runs in two passes: the query collects what the live sinks need, and the event then tells the
// children one common value. With live minima of 20 and 40 it carries 40, so the faster branch
// waits for the slower one; without a live child it carries 0.
gboolean bin_do_latency(TlxBin *bin) {
  TlxQuery *query = tlx_query_new_latency();
  gboolean ok = tlx_element_query(TLX_ELEMENT(bin), query);
  if (ok) {
    gboolean live;
    TlxClockTime min, max;
    tlx_query_parse_latency(query, &live, &min, &max);
    ok = tlx_element_send_event(TLX_ELEMENT(bin), tlx_event_new_latency(live ? min : 0));
  } else {
    // Nothing to configure without live sources.
    ok = TRUE;
  }
  tlx_query_unref(query);
  return ok;
}

}  // namespace

// Children leave through bin_remove_element, so they are unparented and the removal signals are
// sent as for a normal removal. The head is read anew each time because the list shrinks. GObject
// may run dispose more than once, and a second run finds no children.
static void tlx_bin_dispose(GObject *object) {
  TlxBin *bin = TLX_BIN(object);
  while (bin->children) bin_remove_element(bin, TLX_ELEMENT(bin->children->data));
  G_OBJECT_CLASS(tlx_bin_parent_class)->dispose(object);
}

static void tlx_bin_finalize(GObject *object) {
  BinPrivate *p = priv(TLX_BIN(object));
  g_list_free(p->async_children);
  g_hash_table_unref(p->done_unlisted);
  g_list_free(p->eos_children);
  g_mutex_clear(&p->lock);
  g_free(p);
  G_OBJECT_CLASS(tlx_bin_parent_class)->finalize(object);
}

static void tlx_bin_class_init(TlxBinClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  gobject_class->dispose = tlx_bin_dispose;
  gobject_class->finalize = tlx_bin_finalize;
  element_class->change_state = bin_change_state;
  element_class->send_event = bin_send_event;
  element_class->query = bin_query;
  element_class->set_clock = bin_set_clock;
  element_class->provide_clock = bin_provide_clock;
  element_class->state_changed = bin_state_changed;
  klass->add_element = bin_add_element;
  klass->remove_element = bin_remove_element;
  klass->handle_message = bin_handle_message;
  klass->do_latency = bin_do_latency;
  tlx_element_class_set_metadata(element_class, "Generic bin", "Generic/Bin",
                                 "Simple container object", "The Telixa developers");

  GType type = G_TYPE_FROM_CLASS(klass);
  // The added and removed signals run the class handler before connected ones. The deep variants
  // carry two arguments, the bin that changed and the element, because the emitting bin may be
  // further up.
  bin_signals[kSignalElementAdded] = g_signal_new("element-added", type, G_SIGNAL_RUN_FIRST,
                                                  G_STRUCT_OFFSET(TlxBinClass, element_added), nullptr, nullptr,
                                                  nullptr, G_TYPE_NONE, 1, TLX_TYPE_ELEMENT);
  bin_signals[kSignalElementRemoved] = g_signal_new("element-removed", type, G_SIGNAL_RUN_FIRST,
                                                    G_STRUCT_OFFSET(TlxBinClass, element_removed), nullptr, nullptr,
                                                    nullptr, G_TYPE_NONE, 1, TLX_TYPE_ELEMENT);
  bin_signals[kSignalDeepElementAdded] =
      g_signal_new("deep-element-added", type, G_SIGNAL_RUN_FIRST, G_STRUCT_OFFSET(TlxBinClass, deep_element_added),
                   nullptr, nullptr, nullptr, G_TYPE_NONE, 2, TLX_TYPE_BIN, TLX_TYPE_ELEMENT);
  bin_signals[kSignalDeepElementRemoved] = g_signal_new(
      "deep-element-removed", type, G_SIGNAL_RUN_FIRST, G_STRUCT_OFFSET(TlxBinClass, deep_element_removed), nullptr,
      nullptr, nullptr, G_TYPE_NONE, 2, TLX_TYPE_BIN, TLX_TYPE_ELEMENT);
  // Run last with an accumulator that stops at the first TRUE: a connected handler that returns
  // TRUE replaces the default bin_do_latency, while one that returns FALSE lets it run.
  bin_signals[kSignalDoLatency] =
      g_signal_new("do-latency", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(TlxBinClass, do_latency),
                   g_signal_accumulator_true_handled, nullptr, nullptr, G_TYPE_BOOLEAN, 0);
}

static void tlx_bin_init(TlxBin *bin) {
  auto *p = g_new0(BinPrivate, 1);
  g_mutex_init(&p->lock);
  p->done_unlisted = g_hash_table_new(g_direct_hash, g_direct_equal);
  bin->priv = p;
}

TlxElement *tlx_bin_new(const gchar *name) {
  return TLX_ELEMENT(g_object_new(TLX_TYPE_BIN, "name", name, nullptr));
}

// The work is left to the class's add_element, so a subclass can refuse or adapt elements. Tracers
// are told of the outcome either way, and on failure before the element may be released.
gboolean tlx_bin_add(TlxBin *bin, TlxElement *element) {
  g_return_val_if_fail(TLX_IS_BIN(bin) && TLX_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(TLX_ELEMENT(bin) != element, FALSE);
  if (!TLX_BIN_GET_CLASS(bin)->add_element(bin, element)) {
    TLX_TRACER_DISPATCH("bin-add-post", TlxTracerBinAddPostHook, bin, element, FALSE);
    // The caller's floating reference is consumed even when adding fails.
    if (g_object_is_floating(element)) tlx_object_unref(element);
    return FALSE;
  }
  TLX_TRACER_DISPATCH("bin-add-post", TlxTracerBinAddPostHook, bin, element, TRUE);
  return TRUE;
}

// The arguments have to end with NULL, which is what stops the loop. Results of the single
// additions are not reported, and a failed one does not stop the rest.
void tlx_bin_add_many(TlxBin *bin, TlxElement *element_1, ...) {
  va_list args;
  va_start(args, element_1);
  for (TlxElement *e = element_1; e; e = va_arg(args, TlxElement *)) tlx_bin_add(bin, e);
  va_end(args);
}

gboolean tlx_bin_remove(TlxBin *bin, TlxElement *element) {
  g_return_val_if_fail(TLX_IS_BIN(bin) && TLX_IS_ELEMENT(element), FALSE);
  return TLX_BIN_GET_CLASS(bin)->remove_element(bin, element);
}

// Looks through all direct children before going into sub-bins, so a near match wins over a deeper
// one of the same name. The caller owns the returned reference; NULL means the name was not found
// at any depth.
TlxElement *tlx_bin_get_by_name(TlxBin *bin, const gchar *name) {
  g_return_val_if_fail(TLX_IS_BIN(bin) && name != nullptr, nullptr);
  GList *children = children_copy(bin);
  TlxElement *found = nullptr;
  for (GList *l = children; l && !found; l = l->next) {
    if (g_strcmp0(TLX_OBJECT_NAME(l->data), name) == 0) found = TLX_ELEMENT(tlx_object_ref(l->data));
  }
  for (GList *l = children; l && !found; l = l->next) {
    if (TLX_IS_BIN(l->data)) found = tlx_bin_get_by_name(TLX_BIN(l->data), name);
  }
  g_list_free_full(children, tlx_object_unref);
  return found;
}

// Sinks come first even when nothing links to them yet: an element with
// "sometimes" pads links to them only once data flows, and by then they
// must be ready to take it. For the same reason an element whose output is
// linked comes before one whose output is not linked yet (a decoding bin, a
// demuxer), which may link to any of them once it streams.
GList *tlx_bin_get_sorted_children(TlxBin *bin) {
  GList *remaining = children_copy(bin);
  GList *sorted = nullptr;
  while (remaining) {
    GList *pick = nullptr;
    for (GList *l = remaining; l && !pick; l = l->next) {
      if (is_sink(TLX_ELEMENT(l->data)) && downstream_done(bin, TLX_ELEMENT(l->data), sorted)) pick = l;
    }
    for (GList *l = remaining; l && !pick; l = l->next) {
      if (feeds_something(TLX_ELEMENT(l->data)) && downstream_done(bin, TLX_ELEMENT(l->data), sorted)) pick = l;
    }
    for (GList *l = remaining; l && !pick; l = l->next) {
      if (downstream_done(bin, TLX_ELEMENT(l->data), sorted)) pick = l;
    }
    if (!pick) pick = remaining;  // a loop: take them in order
    remaining = g_list_remove_link(remaining, pick);
    sorted = g_list_concat(sorted, pick);
  }
  return sorted;
}

gboolean tlx_bin_recalculate_latency(TlxBin *bin) {
  g_return_val_if_fail(TLX_IS_BIN(bin), FALSE);
  gboolean ok = FALSE;
  // ok stays FALSE when neither a connected handler nor the class handler returns TRUE.
  g_signal_emit(bin, bin_signals[kSignalDoLatency], 0, &ok);
  return ok;
}

// Sets the base time before the clock on each child and then descends into sub-bins, so that
// elements at every depth share the same pair. The bin passed in is not set itself; that is left
// to the caller.
void _tlx_bin_distribute_time(TlxBin *bin, TlxClock *clock, TlxClockTime base_time) {
  GList *children = children_copy(bin);
  for (GList *l = children; l; l = l->next) {
    auto *child = TLX_ELEMENT(l->data);
    tlx_element_set_base_time(child, base_time);
    tlx_element_set_clock(child, clock);
    if (TLX_IS_BIN(child)) _tlx_bin_distribute_time(TLX_BIN(child), clock, base_time);
  }
  g_list_free_full(children, tlx_object_unref);
}
