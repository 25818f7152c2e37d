// Ghost pads. For a ghost sink pad the internal pad is a source pad linked
// to the target sink pad; for a ghost source pad it is a sink pad the target
// source pad is linked to. The internal pad is never flushing: the ghost
// pad's own state stands for both.
#include <tlx/ghostpad.h>

#include <tlx/buffer.h>
#include <tlx/event.h>
#include <tlx/query.h>

#include "runtime/pad_internal.h"

G_DEFINE_TYPE(TlxGhostPad, tlx_ghost_pad, TLX_TYPE_PAD)

namespace {

TlxGhostPad *ghost_of_internal(TlxPad *internal) { return TLX_GHOST_PAD(TLX_OBJECT_PARENT(internal)); }

// Outside to inside (a ghost sink pad's data, a ghost source pad's upstream
// events and queries) goes out through the internal pad.
TlxFlowReturn ghost_chain(TlxPad *pad, TlxObject *, TlxBuffer *buffer) {
  return tlx_pad_push(TLX_GHOST_PAD(pad)->internal, buffer);
}

gboolean ghost_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  return tlx_pad_push_event(TLX_GHOST_PAD(pad)->internal, event);
}

gboolean ghost_query(TlxPad *pad, TlxObject *, TlxQuery *query) {
  return tlx_pad_peer_query(TLX_GHOST_PAD(pad)->internal, query);
}

// Inside to outside goes out through the ghost pad.
TlxFlowReturn internal_chain(TlxPad *pad, TlxObject *, TlxBuffer *buffer) {
  return tlx_pad_push(TLX_PAD(ghost_of_internal(pad)), buffer);
}

gboolean internal_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  // The internal pad only passes the end of stream on; it never ends itself.
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) _tlx_pad_clear_eos(pad);
  return tlx_pad_push_event(TLX_PAD(ghost_of_internal(pad)), event);
}

gboolean internal_query(TlxPad *pad, TlxObject *, TlxQuery *query) {
  return tlx_pad_peer_query(TLX_PAD(ghost_of_internal(pad)), query);
}

TlxPad *current_target(TlxGhostPad *gpad) { return tlx_pad_get_peer(gpad->internal); }

}  // namespace

static void tlx_ghost_pad_constructed(GObject *object) {
  G_OBJECT_CLASS(tlx_ghost_pad_parent_class)->constructed(object);
  TlxGhostPad *gpad = TLX_GHOST_PAD(object);
  TlxPad *pad = TLX_PAD(gpad);
  TlxPadDirection inner = pad->direction == TLX_PAD_SINK ? TLX_PAD_SRC : TLX_PAD_SINK;
  gpad->internal = tlx_pad_new(TLX_OBJECT_NAME(gpad), inner);
  tlx_object_set_parent(TLX_OBJECT(gpad->internal), TLX_OBJECT(gpad));
  tlx_pad_set_flushing(gpad->internal, FALSE);
  tlx_pad_set_chain_function(pad, ghost_chain);
  tlx_pad_set_event_function(pad, ghost_event);
  tlx_pad_set_query_function(pad, ghost_query);
  tlx_pad_set_chain_function(gpad->internal, internal_chain);
  tlx_pad_set_event_function(gpad->internal, internal_event);
  tlx_pad_set_query_function(gpad->internal, internal_query);
}

static void tlx_ghost_pad_dispose(GObject *object) {
  TlxGhostPad *gpad = TLX_GHOST_PAD(object);
  if (gpad->internal) {
    tlx_ghost_pad_set_target(gpad, nullptr);
    tlx_object_unparent(TLX_OBJECT(gpad->internal));
    gpad->internal = nullptr;
  }
  G_OBJECT_CLASS(tlx_ghost_pad_parent_class)->dispose(object);
}

static void tlx_ghost_pad_class_init(TlxGhostPadClass *klass) {
  G_OBJECT_CLASS(klass)->constructed = tlx_ghost_pad_constructed;
  G_OBJECT_CLASS(klass)->dispose = tlx_ghost_pad_dispose;
}

static void tlx_ghost_pad_init(TlxGhostPad *) {}

TlxPad *tlx_ghost_pad_new_no_target(const gchar *name, TlxPadDirection dir) {
  g_return_val_if_fail(dir == TLX_PAD_SRC || dir == TLX_PAD_SINK, nullptr);
  return TLX_PAD(g_object_new(TLX_TYPE_GHOST_PAD, "name", name, "direction", dir, nullptr));
}

TlxPad *tlx_ghost_pad_new(const gchar *name, TlxPad *target) {
  g_return_val_if_fail(TLX_IS_PAD(target), nullptr);
  TlxPad *pad = tlx_ghost_pad_new_no_target(name ? name : TLX_OBJECT_NAME(target), target->direction);
  if (!tlx_ghost_pad_set_target(TLX_GHOST_PAD(pad), target)) {
    tlx_object_unref(pad);
    return nullptr;
  }
  return pad;
}

gboolean tlx_ghost_pad_set_target(TlxGhostPad *gpad, TlxPad *newtarget) {
  g_return_val_if_fail(TLX_IS_GHOST_PAD(gpad), FALSE);
  TlxPad *internal = gpad->internal;
  TlxPad *old = current_target(gpad);
  if (old) {
    if (TLX_PAD_IS_SRC(internal)) {
      tlx_pad_unlink(internal, old);
    } else {
      tlx_pad_unlink(old, internal);
    }
    tlx_object_unref(old);
  }
  if (!newtarget) return TRUE;
  if (newtarget->direction != TLX_PAD(gpad)->direction) return FALSE;
  TlxPadLinkReturn ret = TLX_PAD_IS_SRC(internal) ? tlx_pad_link(internal, newtarget) : tlx_pad_link(newtarget, internal);
  return ret == TLX_PAD_LINK_OK;
}

TlxPad *tlx_ghost_pad_get_target(TlxGhostPad *gpad) {
  g_return_val_if_fail(TLX_IS_GHOST_PAD(gpad), nullptr);
  return current_target(gpad);
}
