/*
 * Wraps a Decoding graph in a GObject bin whose ghost "sink" pad feeds the graph's typefind
 * element. Decoding adds the "src_%u" pads itself as raw streams turn up, so only the sink pad is
 * made here. State changes drive the graph: it is checked on leaving NULL and emptied on the way
 * back to READY.
 */
#include "decoder_bin.h"

#include <tlx/ghostpad.h>

#include <memory>

#include "decoding.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src_%u", TLX_PAD_SRC, TLX_PAD_SOMETIMES, TLX_STATIC_CAPS_ANY);

struct TlxDecoderBin {
  TlxBin parent;
  std::unique_ptr<tlx::media::Decoding> decoding;  // built in init, destroyed in finalize
};
struct TlxDecoderBinClass {
  TlxBinClass parent_class;
};

TlxDecoderBin *self(gpointer p) { return static_cast<TlxDecoderBin *>(p); }

}  // namespace

G_DEFINE_TYPE(TlxDecoderBin, tlx_decoder_bin, TLX_TYPE_BIN)

static TlxStateChangeReturn decoder_bin_change_state(TlxElement *element, TlxStateChange transition) {
  // Checked before chaining up, so a bin without typefind fails here with no child's state
  // changed.
  if (transition == TLX_STATE_CHANGE_NULL_TO_READY && !self(element)->decoding->check_entry()) {
    return TLX_STATE_CHANGE_FAILURE;
  }
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_decoder_bin_parent_class)->change_state(element, transition);
  // The parent's change runs first, so the children are taken down before reset() removes them; a
  // failed ret does not skip this.
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) self(element)->decoding->reset();
  return ret;
}

static void tlx_decoder_bin_finalize(GObject *object) {
  std::destroy_at(&self(object)->decoding);
  G_OBJECT_CLASS(tlx_decoder_bin_parent_class)->finalize(object);
}

static void tlx_decoder_bin_class_init(TlxDecoderBinClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_decoder_bin_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = decoder_bin_change_state;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Decoder bin", "Generic/Bin/Decoder",
                                 "Finds the readers and decoders that turn a stream into raw streams",
                                 "The Telixa developers");
}

static void tlx_decoder_bin_init(TlxDecoderBin *bin) {
  // GObject hands over zeroed memory and runs no C++ constructors, so the member is constructed in
  // place; finalize destroys it by hand for the same reason.
  std::construct_at(&bin->decoding, std::make_unique<tlx::media::Decoding>(TLX_BIN(bin)));
  TlxElement *typefind = bin->decoding->entry();
  TlxPad *target = typefind ? tlx_element_get_static_pad(typefind, "sink") : nullptr;
  TlxPadTemplate *templ = tlx_static_pad_template_get(&sink_template);
  tlx_object_ref_sink(templ);
  auto *ghost = TLX_PAD(g_object_new(TLX_TYPE_GHOST_PAD, "name", "sink", "direction", TLX_PAD_SINK, "template", templ,
                                      nullptr));
  tlx_object_unref(templ);
  // Without typefind the ghost pad is still added, only with no target; the failure is reported at
  // NULL to READY.
  if (target) {
    tlx_ghost_pad_set_target(TLX_GHOST_PAD(ghost), target);
    tlx_object_unref(target);
  }
  tlx_element_add_pad(TLX_ELEMENT(bin), ghost);
}
