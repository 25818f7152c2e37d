// "tee": every buffer goes to each of its request pads "src_%u".
#include <tlx/buffer.h>
#include <tlx/element.h>
#include <tlx/pad.h>

#include "core_elements.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate src_template =
    TLX_STATIC_PAD_TEMPLATE("src_%u", TLX_PAD_SRC, TLX_PAD_REQUEST, TLX_STATIC_CAPS_ANY);

struct TlxTee {
  TlxElement parent;
  guint next_pad;  // number of the next request pad; guarded by the object lock
};
struct TlxTeeClass {
  TlxElementClass parent_class;
};

// Fails only when every linked branch failed, so one ended branch does not
// stop the others.
TlxFlowReturn tee_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  TlxElement *element = TLX_ELEMENT(parent);
  TLX_OBJECT_LOCK(element);
  GList *pads = g_list_copy_deep(
      element->srcpads, [](gconstpointer p, gpointer) -> gpointer { return tlx_object_ref(const_cast<gpointer>(p)); },
      nullptr);
  TLX_OBJECT_UNLOCK(element);
  TlxFlowReturn result = TLX_FLOW_NOT_LINKED;
  for (GList *l = pads; l; l = l->next) {
    TlxFlowReturn ret = tlx_pad_push(TLX_PAD(l->data), tlx_buffer_ref(buffer));
    if (ret == TLX_FLOW_OK || result == TLX_FLOW_NOT_LINKED) result = ret;
  }
  g_list_free_full(pads, tlx_object_unref);
  tlx_buffer_unref(buffer);
  return result;
}

TlxPad *tee_request_new_pad(TlxElement *element, TlxPadTemplate *templ, const gchar *name, const TlxCaps *) {
  auto *tee = reinterpret_cast<TlxTee *>(element);
  gchar *pad_name = name ? g_strdup(name) : nullptr;
  // A number that a pad asked for by name holds already is skipped.
  while (!pad_name) {
    TLX_OBJECT_LOCK(tee);
    guint number = tee->next_pad++;
    TLX_OBJECT_UNLOCK(tee);
    pad_name = g_strdup_printf("src_%u", number);
    if (TlxPad *taken = tlx_element_get_static_pad(element, pad_name)) {
      tlx_object_unref(taken);
      g_clear_pointer(&pad_name, g_free);
    }
  }
  TlxPad *pad = tlx_pad_new_from_template(templ, pad_name);
  g_free(pad_name);
  // Every branch carries the input's caps: caps questions pass through.
  TLX_OBJECT_FLAG_SET(pad, TLX_PAD_FLAG_PROXY_CAPS);
  if (!tlx_element_add_pad(element, pad)) return nullptr;
  return pad;
}

}  // namespace

G_DEFINE_TYPE(TlxTee, tlx_tee, TLX_TYPE_ELEMENT)

static void tlx_tee_class_init(TlxTeeClass *klass) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->request_new_pad = tee_request_new_pad;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Tee pipe fitting", "Generic", "1-to-N pipe fitting",
                                 "The Telixa developers");
}

static void tlx_tee_init(TlxTee *tee) {
  TlxPad *sinkpad = tlx_pad_new_from_static_template(&sink_template, "sink");
  tlx_pad_set_chain_function(sinkpad, tee_chain);
  TLX_OBJECT_FLAG_SET(sinkpad, TLX_PAD_FLAG_PROXY_CAPS);
  tlx_element_add_pad(TLX_ELEMENT(tee), sinkpad);
}
