// TlxElement: type registration, pads and signals.
#include <tlx/element.h>

#include <tlx/pad.h>

#include "runtime/element_internal.h"

namespace {

enum { kSignalPadAdded, kSignalPadRemoved, kSignalNoMorePads, kSignalCount };
guint element_signals[kSignalCount];
// Kept by hand because the type is registered without G_DEFINE_TYPE, which would otherwise supply
// it. Dispose and finalize chain up through it.
gpointer element_parent_class;

}  // namespace

// Pads leave through tlx_element_remove_pad, so each is unlinked from its peer and announced as
// removed. Each call takes the head off the list, which ends the loop. GObject may run dispose
// more than once, and then the list is already empty.
static void tlx_element_dispose(GObject *object) {
  TlxElement *element = TLX_ELEMENT(object);
  while (element->pads) tlx_element_remove_pad(element, TLX_PAD(element->pads->data));
  _tlx_element_release_runtime(element);
  G_OBJECT_CLASS(element_parent_class)->dispose(object);
}

static void tlx_element_finalize(GObject *object) {
  TlxElement *element = TLX_ELEMENT(object);
  // The lock and condition go in finalize and not in dispose, since the element can still be used
  // between the two.
  g_rec_mutex_clear(&element->state_lock);
  g_cond_clear(&element->state_cond);
  G_OBJECT_CLASS(element_parent_class)->finalize(object);
}

static void tlx_element_class_init(gpointer g_class, gpointer) {
  auto *klass = static_cast<TlxElementClass *>(g_class);
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  element_parent_class = g_type_class_peek_parent(klass);
  gobject_class->dispose = tlx_element_dispose;
  gobject_class->finalize = tlx_element_finalize;

  // The class offset connects each signal to a slot in TlxElementClass, so a subclass can react by
  // filling that slot. G_SIGNAL_RUN_LAST runs it after the normally connected handlers.
  element_signals[kSignalPadAdded] =
      g_signal_new("pad-added", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(TlxElementClass, pad_added),
                   nullptr, nullptr, nullptr, G_TYPE_NONE, 1, TLX_TYPE_PAD);
  element_signals[kSignalPadRemoved] = g_signal_new("pad-removed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                                    G_STRUCT_OFFSET(TlxElementClass, pad_removed), nullptr, nullptr,
                                                    nullptr, G_TYPE_NONE, 1, TLX_TYPE_PAD);
  element_signals[kSignalNoMorePads] = g_signal_new("no-more-pads", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                                    G_STRUCT_OFFSET(TlxElementClass, no_more_pads), nullptr, nullptr,
                                                    nullptr, G_TYPE_NONE, 0);
  _tlx_element_class_init_runtime(klass);
}

// Sets what must differ from plain zeroes or be stated clearly. GObject clears new instances, so
// the pad lists and counters start empty. A next and pending state of TLX_STATE_VOID_PENDING means
// no change is under way.
static void tlx_element_init(GTypeInstance *instance, gpointer) {
  TlxElement *element = TLX_ELEMENT(instance);
  g_rec_mutex_init(&element->state_lock);
  g_cond_init(&element->state_cond);
  element->current_state = TLX_STATE_NULL;
  element->target_state = TLX_STATE_NULL;
  element->next_state = TLX_STATE_VOID_PENDING;
  element->pending_state = TLX_STATE_VOID_PENDING;
  element->last_return = TLX_STATE_CHANGE_SUCCESS;
  element->base_time = 0;
  element->start_time = 0;
}

GType tlx_element_get_type(void) {
  static gsize id = 0;
  if (g_once_init_enter(&id)) {
    // Registered by hand because G_DEFINE_TYPE has no place for a base init function. GLib runs
    // that function for TlxElement and again for each derived class, whereas
    // tlx_element_class_init runs once.
    const GTypeInfo info = {sizeof(TlxElementClass),
                            _tlx_element_base_class_init,
                            nullptr,
                            tlx_element_class_init,
                            nullptr,
                            nullptr,
                            sizeof(TlxElement),
                            0,
                            tlx_element_init,
                            nullptr};
    g_once_init_leave(&id, g_type_register_static(TLX_TYPE_OBJECT, "TlxElement", &info, G_TYPE_FLAG_ABSTRACT));
  }
  return id;
}

// The signal ids are private to this unit, so the pad code emits through this wrapper and the next
// one.
void _tlx_element_emit_pad_added(TlxElement *element, TlxPad *pad) {
  g_signal_emit(element, element_signals[kSignalPadAdded], 0, pad);
}

void _tlx_element_emit_pad_removed(TlxElement *element, TlxPad *pad) {
  g_signal_emit(element, element_signals[kSignalPadRemoved], 0, pad);
}

void tlx_element_no_more_pads(TlxElement *element) {
  g_return_if_fail(TLX_IS_ELEMENT(element));
  g_signal_emit(element, element_signals[kSignalNoMorePads], 0);
}

// Returns the class's pointer without adding a reference. It is NULL until something sets it,
// since _tlx_element_base_class_init clears it for each class.
TlxElementFactory *tlx_element_get_factory(TlxElement *element) {
  g_return_val_if_fail(TLX_IS_ELEMENT(element), nullptr);
  return TLX_ELEMENT_GET_CLASS(element)->elementfactory;
}

GQuark tlx_core_error_quark(void) { return g_quark_from_static_string("tlx-core-error-quark"); }
GQuark tlx_resource_error_quark(void) { return g_quark_from_static_string("tlx-resource-error-quark"); }
GQuark tlx_stream_error_quark(void) { return g_quark_from_static_string("tlx-stream-error-quark"); }

// A NULL format gives NULL, so a message can be left out. Otherwise the caller owns the new
// string.
gchar *_tlx_element_error_printf(const gchar *format, ...) {
  if (!format) return nullptr;
  va_list args;
  va_start(args, format);
  gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  return text;
}
