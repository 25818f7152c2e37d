// An element's pads: adding, removing, looking up, requesting and linking.
#include <tlx/element.h>

#include <tlx/pad.h>

#include "runtime/element_internal.h"
#include "runtime/pad_internal.h"
#include "core/object_list.h"

// The pad lists hold bare pointers; what keeps a pad alive is its parent link, set here and
// dropped in tlx_element_remove_pad. Returns FALSE with the lists untouched when the name is taken
// or the pad already has a parent. The signal comes last and with no lock held, so a handler finds
// the pad listed and may call back into the element.
gboolean tlx_element_add_pad(TlxElement *element, TlxPad *pad) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element) && TLX_IS_PAD(pad), FALSE);
  gchar *name = tlx_object_get_name(TLX_OBJECT(pad));
  TLX_OBJECT_LOCK(element);
  for (GList *l = element->pads; l; l = l->next) {
    if (g_strcmp0(TLX_OBJECT_NAME(l->data), name) == 0) {
      TLX_OBJECT_UNLOCK(element);
      g_critical("padname %s is not unique in element %s, not adding", name, TLX_OBJECT_NAME(element));
      g_free(name);
      // Sinking and then dropping the reference frees a pad that is still floating, so a caller
      // handing over a new pad has nothing to clean up after a name clash. A pad that somebody
      // else holds keeps its count.
      tlx_object_ref_sink(pad);
      tlx_object_unref(pad);
      return FALSE;
    }
  }
  TLX_OBJECT_UNLOCK(element);
  g_free(name);
  // Claiming the parent link before touching the lists keeps a pad owned by another element out of
  // them.
  if (!tlx_object_set_parent(TLX_OBJECT(pad), TLX_OBJECT(element))) {
    g_critical("the pad already has a parent");
    return FALSE;
  }
  // A pad added to a running element is active at once.
  TLX_OBJECT_LOCK(element);
  // The second test covers a step from READY to PAUSED that is still running: its walk over the
  // pads may have copied the list before this pad joined it.
  gboolean running = element->current_state > TLX_STATE_READY || element->next_state == TLX_STATE_PAUSED;
  element->pads = g_list_append(element->pads, pad);
  element->numpads++;
  if (pad->direction == TLX_PAD_SRC) {
    element->srcpads = g_list_append(element->srcpads, pad);
    element->numsrcpads++;
  } else {
    element->sinkpads = g_list_append(element->sinkpads, pad);
    element->numsinkpads++;
  }
  // The cookie moves with each change to the lists, here and in tlx_element_remove_pad, under the
  // same lock.
  element->pads_cookie++;
  TLX_OBJECT_UNLOCK(element);
  if (running) tlx_pad_set_active(pad, TRUE);
  _tlx_element_emit_pad_added(element, pad);
  return TRUE;
}

// Returns FALSE if the pad is not in this element's list. The pad leaves the lists first, so
// lookups no longer find it while it is unlinked, deactivated and announced as removed.
gboolean tlx_element_remove_pad(TlxElement *element, TlxPad *pad) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element) && TLX_IS_PAD(pad), FALSE);
  TLX_OBJECT_LOCK(element);
  GList *link = g_list_find(element->pads, pad);
  if (!link) {
    TLX_OBJECT_UNLOCK(element);
    return FALSE;
  }
  element->pads = g_list_delete_link(element->pads, link);
  element->numpads--;
  if (pad->direction == TLX_PAD_SRC) {
    element->srcpads = g_list_remove(element->srcpads, pad);
    element->numsrcpads--;
  } else {
    element->sinkpads = g_list_remove(element->sinkpads, pad);
    element->numsinkpads--;
  }
  element->pads_cookie++;
  TLX_OBJECT_UNLOCK(element);
  _tlx_pad_unlink_peer(pad);
  tlx_pad_set_active(pad, FALSE);
  // The handlers of the signal still see the pad with its parent. This reference keeps it alive
  // through tlx_object_unparent, which may drop the last other one.
  tlx_object_ref(pad);
  _tlx_element_emit_pad_removed(element, pad);
  tlx_object_unparent(TLX_OBJECT(pad));
  tlx_object_unref(pad);
  return TRUE;
}

TlxPad *tlx_element_get_static_pad(TlxElement *element, const gchar *name) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element) && name != nullptr, nullptr);
  TlxPad *found = nullptr;
  TLX_OBJECT_LOCK(element);
  for (GList *l = element->pads; l && !found; l = l->next) {
    // The reference is taken under the lock, so the pad cannot go away between being found and
    // being returned. The caller must unref it.
    if (g_strcmp0(TLX_OBJECT_NAME(l->data), name) == 0) found = TLX_PAD(tlx_object_ref(l->data));
  }
  TLX_OBJECT_UNLOCK(element);
  return found;
}

namespace {

// "sink_%u" matches "sink_3"; other templates match their own name.
bool template_matches(const gchar *templ, const gchar *name) {
  const gchar *percent = strchr(templ, '%');
  if (!percent) return strcmp(templ, name) == 0;
  if (strncmp(templ, name, percent - templ) != 0) return false;
  // The text before the percent sign is equal at this point, so rest is what stands in for the
  // conversion: for "sink_%u" and "sink_12" it is "12". An empty rest is refused, so "sink_" does
  // not match.
  const gchar *rest = name + (percent - templ);
  if (*rest == '\0') return false;
  for (const gchar *p = rest; *p; ++p) {
    // Only "%s" accepts characters other than digits: "sink_%u" refuses "sink_a", while "sink_%s"
    // takes it.
    if (!g_ascii_isdigit(*p) && percent[1] != 's') return false;
  }
  return true;
}

}  // namespace

// Accepts either a concrete name such as "sink_3" or the template's own name such as "sink_%u".
// The first matching request template decides; if the element refuses it, null is returned without
// trying later ones.
TlxPad *tlx_element_request_pad_simple(TlxElement *element, const gchar *name) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element) && name != nullptr, nullptr);
  TlxElementClass *klass = TLX_ELEMENT_GET_CLASS(element);
  if (!klass->request_new_pad) return nullptr;
  for (GList *l = klass->padtemplates; l; l = l->next) {
    auto *templ = static_cast<TlxPadTemplate *>(l->data);
    if (templ->presence != TLX_PAD_REQUEST) continue;
    bool generic = strcmp(templ->name_template, name) == 0;
    if (generic || template_matches(templ->name_template, name)) {
      // Asking by the template's own name passes a null name, which leaves the choice of name to
      // the element.
      TlxPad *pad = klass->request_new_pad(element, templ, generic ? nullptr : name, nullptr);
      // This reference is the caller's, as with tlx_element_get_static_pad, so
      // tlx_element_link_pads can release both kinds of pad alike.
      if (pad) tlx_object_ref(pad);
      return pad;
    }
  }
  return nullptr;
}

void tlx_element_release_request_pad(TlxElement *element, TlxPad *pad) {
  TlxElementClass *klass = TLX_ELEMENT_GET_CLASS(element);
  // A class without its own release_pad gets plain removal from the element.
  if (klass->release_pad) {
    klass->release_pad(element, pad);
  } else {
    tlx_element_remove_pad(element, pad);
  }
}

namespace {

// The first unlinked pad of the direction, or a new request pad.
TlxPad *free_pad(TlxElement *element, TlxPadDirection direction) {
  TlxPad *found = nullptr;
  TLX_OBJECT_LOCK(element);
  for (GList *l = element->pads; l && !found; l = l->next) {
    auto *pad = TLX_PAD(l->data);
    if (pad->direction == direction && !pad->peer) found = TLX_PAD(tlx_object_ref(pad));
  }
  TLX_OBJECT_UNLOCK(element);
  if (found) return found;
  for (GList *l = TLX_ELEMENT_GET_CLASS(element)->padtemplates; l; l = l->next) {
    auto *templ = static_cast<TlxPadTemplate *>(l->data);
    if (templ->direction == direction && templ->presence == TLX_PAD_REQUEST) {
      // Passing the template's name makes the request generic, so the element names the new pad.
      return tlx_element_request_pad_simple(element, templ->name_template);
    }
  }
  return nullptr;
}

}  // namespace

gboolean tlx_element_link_pads(TlxElement *src, const gchar *srcpadname, TlxElement *dest, const gchar *destpadname) {
  g_return_val_if_fail(TLX_IS_ELEMENT(src) && TLX_IS_ELEMENT(dest), FALSE);
  TlxPad *srcpad = nullptr;
  if (srcpadname) {
    srcpad = tlx_element_get_static_pad(src, srcpadname);
    // Existing pads win over templates: "sink_3" is requested only when no pad of that name is
    // there yet.
    if (!srcpad) srcpad = tlx_element_request_pad_simple(src, srcpadname);
  } else {
    srcpad = free_pad(src, TLX_PAD_SRC);
  }
  TlxPad *sinkpad = nullptr;
  if (destpadname) {
    sinkpad = tlx_element_get_static_pad(dest, destpadname);
    if (!sinkpad) sinkpad = tlx_element_request_pad_simple(dest, destpadname);
  } else {
    sinkpad = free_pad(dest, TLX_PAD_SINK);
  }
  gboolean ok = srcpad && sinkpad && tlx_pad_link(srcpad, sinkpad) == TLX_PAD_LINK_OK;
  // Both lookups returned a reference of their own, which is dropped whether or not the link
  // succeeded.
  if (srcpad) tlx_object_unref(srcpad);
  if (sinkpad) tlx_object_unref(sinkpad);
  return ok;
}

gboolean tlx_element_link(TlxElement *src, TlxElement *dest) { return tlx_element_link_pads(src, nullptr, dest, nullptr); }

gboolean tlx_element_link_many(TlxElement *element_1, TlxElement *element_2, ...) {
  va_list args;
  va_start(args, element_2);
  gboolean ok = TRUE;
  TlxElement *a = element_1, *b = element_2;
  // The argument list must end in a null pointer. For a, b, c, null this links a to b, then b to
  // c. The first failure ends the loop, and pairs linked before it stay linked.
  while (a && b && ok) {
    ok = tlx_element_link(a, b);
    a = b;
    b = va_arg(args, TlxElement *);
  }
  va_end(args);
  return ok;
}

void tlx_element_unlink(TlxElement *src, TlxElement *dest) {
  TLX_OBJECT_LOCK(src);
  // The copy holds references, so the walk runs without the lock while tlx_pad_unlink works on the
  // pads.
  GList *pads = tlx::ref_list_copy(src->srcpads);
  TLX_OBJECT_UNLOCK(src);
  for (GList *l = pads; l; l = l->next) {
    TlxPad *peer = tlx_pad_get_peer(TLX_PAD(l->data));
    if (peer) {
      TlxElement *parent = tlx_pad_get_parent_element(peer);
      // Source pads linked to some other element are left alone.
      if (parent == dest) tlx_pad_unlink(TLX_PAD(l->data), peer);
      if (parent) tlx_object_unref(parent);
      tlx_object_unref(peer);
    }
  }
  g_list_free_full(pads, tlx_object_unref);
}
