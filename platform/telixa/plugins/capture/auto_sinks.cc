// "autoaudiosink", "autovideosink": bins around the best output of their
// kind. The best is the element of highest rank (at least marginal) whose
// class names "Sink" and the kind; with none (a machine without a sound
// card or a window system, as here), the kind's discarding sink. The bin's
// "sink" pad leads to the chosen sink, which is made when the bin is and
// again on the way to READY if that failed.
#include <tlx/bin.h>
#include <tlx/elementfactory.h>
#include <tlx/ghostpad.h>
#include <tlx/registry.h>

#include <string_view>

#include "capture_elements.h"

namespace {

TlxStaticPadTemplate sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

struct TlxAutoSink {
  TlxBin parent;
  TlxPad *ghost;       // borrowed (owned by the element)
  TlxElement *chosen;  // borrowed (owned by the bin), or NULL
};
struct TlxAutoSinkClass {
  TlxBinClass parent_class;
  const char *kind;      // the class word: "Audio", "Video"
  const char *fallback;  // the discarding sink of the kind
};
using TlxAutoAudioSink = TlxAutoSink;
using TlxAutoAudioSinkClass = TlxAutoSinkClass;
using TlxAutoVideoSink = TlxAutoSink;
using TlxAutoVideoSinkClass = TlxAutoSinkClass;

bool has_word(std::string_view klass, std::string_view word) {
  while (!klass.empty()) {
    const std::size_t end = std::min(klass.find('/'), klass.size());
    if (klass.substr(0, end) == word) return true;
    klass.remove_prefix(std::min(end + 1, klass.size()));
  }
  return false;
}

gboolean is_output_of_kind(TlxPluginFeature *feature, gpointer data) {
  if (!TLX_IS_ELEMENT_FACTORY(feature) || tlx_plugin_feature_get_rank(feature) < TLX_RANK_MARGINAL) return FALSE;
  const char *klass = tlx_element_factory_get_metadata(TLX_ELEMENT_FACTORY(feature), TLX_ELEMENT_METADATA_KLASS);
  return klass && has_word(klass, "Sink") && has_word(klass, static_cast<const char *>(data));
}

// The best output that can be made and opened, or the fallback; floating, or NULL.
TlxElement *make_best_sink(const TlxAutoSinkClass *klass) {
  GList *candidates =
      tlx_registry_feature_filter(tlx_registry_get(), is_output_of_kind, FALSE, const_cast<char *>(klass->kind));
  candidates = g_list_sort(candidates, tlx_plugin_feature_rank_compare_func);
  TlxElement *chosen = nullptr;
  for (GList *l = candidates; l && !chosen; l = l->next) {
    TlxElement *element = tlx_element_factory_create(TLX_ELEMENT_FACTORY(l->data), nullptr);
    if (!element) continue;
    // An output that cannot open its device is no use.
    tlx_object_ref_sink(element);
    if (tlx_element_set_state(element, TLX_STATE_READY) != TLX_STATE_CHANGE_FAILURE) {
      tlx_element_set_state(element, TLX_STATE_NULL);
      chosen = element;
    } else {
      tlx_object_unref(element);
    }
  }
  tlx_plugin_feature_list_free(candidates);
  if (chosen) {
    g_object_force_floating(G_OBJECT(chosen));
    return chosen;
  }
  return tlx_element_factory_make(klass->fallback, nullptr);
}

bool ensure_chosen(TlxAutoSink *sink) {
  if (sink->chosen) return true;
  TlxElement *element = make_best_sink(reinterpret_cast<TlxAutoSinkClass *>(G_OBJECT_GET_CLASS(sink)));
  if (!element || !tlx_bin_add(TLX_BIN(sink), element)) return false;
  sink->chosen = element;
  g_autoptr(TlxPad) target = tlx_element_get_static_pad(element, "sink");
  return target && tlx_ghost_pad_set_target(reinterpret_cast<TlxGhostPad *>(sink->ghost), target);
}

TlxStateChangeReturn auto_change_state(TlxElement *element, TlxStateChange transition);

void init_auto_class(TlxAutoSinkClass *klass, const char *kind, const char *fallback, const char *longname,
                     const char *classification, const char *description) {
  klass->kind = kind;
  klass->fallback = fallback;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = auto_change_state;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_set_metadata(element_class, longname, classification, description, "The Telixa developers");
}

void init_auto_sink(TlxAutoSink *sink) {
  sink->ghost = tlx_ghost_pad_new_no_target("sink", TLX_PAD_SINK);
  tlx_element_add_pad(TLX_ELEMENT(sink), sink->ghost);
  ensure_chosen(sink);
}

}  // namespace

G_DEFINE_TYPE(TlxAutoAudioSink, tlx_auto_audio_sink, TLX_TYPE_BIN)
G_DEFINE_TYPE(TlxAutoVideoSink, tlx_auto_video_sink, TLX_TYPE_BIN)

namespace {

TlxStateChangeReturn auto_change_state(TlxElement *element, TlxStateChange transition) {
  auto *sink = reinterpret_cast<TlxAutoSink *>(element);
  if (transition == TLX_STATE_CHANGE_NULL_TO_READY && !ensure_chosen(sink)) {
    TLX_ELEMENT_ERROR(element, CORE, STATE_CHANGE, ("No usable %s sink was found.",
                      reinterpret_cast<TlxAutoSinkClass *>(G_OBJECT_GET_CLASS(sink))->kind), (nullptr));
    return TLX_STATE_CHANGE_FAILURE;
  }
  // Both types derive from the bin directly, so either parent class does.
  return TLX_ELEMENT_CLASS(tlx_auto_audio_sink_parent_class)->change_state(element, transition);
}

}  // namespace

static void tlx_auto_audio_sink_class_init(TlxAutoAudioSinkClass *klass) {
  init_auto_class(klass, "Audio", "fakeaudiosink", "Automatic audio sink", "Sink/Audio/Bin",
                  "Plays audio on the best output there is");
}
static void tlx_auto_video_sink_class_init(TlxAutoVideoSinkClass *klass) {
  init_auto_class(klass, "Video", "fakevideosink", "Automatic video sink", "Sink/Video/Bin",
                  "Shows video on the best output there is");
}
static void tlx_auto_audio_sink_init(TlxAutoAudioSink *sink) { init_auto_sink(sink); }
static void tlx_auto_video_sink_init(TlxAutoVideoSink *sink) { init_auto_sink(sink); }
