// The transcoding pipeline: uridecoder -> encodebin -> filesink, with the
// decoder's streams linked to encodebin as they appear.
#include <tlx/elementfactory.h>
#include <tlx/pad.h>
#include <tlx/pbutils/encoding_profile.h>

#include <initializer_list>

#include "tlx/transcoder/transcoder.h"

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { kPropZero, kPropProfile, kPropSrcUri, kPropDestUri };

// build sets the three element pointers together, so either all are set or all are NULL, and
// testing one answers for the others. GObject zero-fills the instance, so both URIs start as NULL.
// The parent has to stay the first member for the casts to hold.
struct TlxTranscodePipeline {
  TlxPipeline parent;
  TlxElement *decoder;  // borrowed, the pipeline holds them
  TlxElement *encoder;
  TlxElement *sink;
  gchar *src_uri;   // owned
  gchar *dest_uri;  // owned
};
struct TlxTranscodePipelineClass {
  TlxPipelineClass parent_class;
};

TlxTranscodePipeline *self(gpointer p) { return static_cast<TlxTranscodePipeline *>(p); }

// A decoded stream the profile has no room for (or a text stream) still
// flows: into a sink that drops it, so that the decoder is not stopped.
void drop_stream(TlxTranscodePipeline *pipeline, TlxPad *pad) {
  // Without a nullsink the pad is simply left unlinked.
  TlxElement *sink = tlx_element_factory_make("nullsink", nullptr);
  if (!sink) return;
  tlx_bin_add(TLX_BIN(pipeline), sink);
  g_autoptr(TlxPad) sink_pad = tlx_element_get_static_pad(sink, "sink");
  tlx_pad_link(pad, sink_pad);
  // The sink joins while the pipeline is already starting or running, so it has to be brought to
  // the pipeline's state separately.
  tlx_element_sync_state_with_parent(sink);
}

// Picks the encodebin pad template from the media type of the first caps structure: "audio/x-raw"
// gives "audio_%u", while "text/x-raw" gives NULL and ends in drop_stream. The result is a
// literal, so it survives the release of the caps on return.
const char *encoder_pad_for(TlxPad *pad) {
  g_autoptr(TlxCaps) caps = tlx_pad_get_current_caps(pad);
  // A new pad may not have negotiated caps yet; what it could produce is then used instead.
  if (!caps) caps = tlx_pad_query_caps(pad, nullptr);
  // These tests must come before structure 0 is read, since ANY and empty caps have none to read.
  if (!caps || tlx_caps_is_any(caps) || tlx_caps_get_size(caps) == 0) return nullptr;
  const gchar *name = tlx_structure_get_name(tlx_caps_get_structure(caps, 0));
  if (g_str_has_prefix(name, "audio/")) return "audio_%u";
  if (g_str_has_prefix(name, "video/")) return "video_%u";
  return nullptr;
}

// Three cases end in drop_stream: a stream that is neither audio nor video, an encoder that gives
// no pad for it, and a link that is refused.
void on_pad_added(TlxElement *, TlxPad *pad, gpointer data) {
  TlxTranscodePipeline *pipeline = self(data);
  const char *wanted = encoder_pad_for(pad);
  g_autoptr(TlxPad) encoder_pad = wanted ? tlx_element_request_pad_simple(pipeline->encoder, wanted) : nullptr;
  if (!encoder_pad || tlx_pad_link(pad, encoder_pad) != TLX_PAD_LINK_OK) drop_stream(pipeline, pad);
}

// Links just the fixed half, encoder to sink. The decoder's pads do not exist yet, so on_pad_added
// joins that side once they appear.
void build(TlxTranscodePipeline *pipeline) {
  pipeline->decoder = tlx_element_factory_make("uridecoder", "decoder");
  pipeline->encoder = tlx_element_factory_make("encodebin", "encoder");
  pipeline->sink = tlx_element_factory_make("filesink", "sink");
  if (!pipeline->decoder || !pipeline->encoder || !pipeline->sink) {
    for (TlxElement *e : {pipeline->decoder, pipeline->encoder, pipeline->sink}) {
      // The new elements carry floating references. Sinking one first turns it into a real
      // reference, which the unref then drops, freeing the element.
      if (e) tlx_object_unref(tlx_object_ref_sink(e));
    }
    // The NULL pointers are the record of the failure: init cannot report one, so the change from
    // NULL to READY does.
    pipeline->decoder = pipeline->encoder = pipeline->sink = nullptr;
    return;
  }
  tlx_bin_add_many(TLX_BIN(pipeline), pipeline->decoder, pipeline->encoder, pipeline->sink, nullptr);
  tlx_element_link(pipeline->encoder, pipeline->sink);
  // The object variant ties the connection to the pipeline's lifetime, so the handler is not
  // called with a dead pipeline.
  g_signal_connect_object(pipeline->decoder, "pad-added", G_CALLBACK(on_pad_added), pipeline, G_CONNECT_DEFAULT);
}

// The file of a file:// URI, or NULL.
gchar *file_of(const gchar *uri) { return uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr; }

}  // namespace

G_DEFINE_TYPE(TlxTranscodePipeline, tlx_transcode_pipeline, TLX_TYPE_PIPELINE)

static TlxStateChangeReturn tlx_transcode_pipeline_change_state(TlxElement *element, TlxStateChange transition) {
  TlxTranscodePipeline *pipeline = self(element);
  // The URIs reach the elements at this one transition, so setting "src-uri" or "dest-uri" on a
  // started pipeline takes effect when it next leaves NULL.
  if (transition == TLX_STATE_CHANGE_NULL_TO_READY) {
    if (!pipeline->decoder) {
      TLX_ELEMENT_ERROR(element, CORE, FAILED, ("no uridecoder, encodebin or filesink to transcode with"), (NULL));
      return TLX_STATE_CHANGE_FAILURE;
    }
    // A missing destination and one of another scheme both give NULL here. Escapes are decoded on
    // the way, so "%20" in the URI becomes a space in the path.
    g_autofree gchar *location = file_of(pipeline->dest_uri);
    if (!location) {
      TLX_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, ("not a file URI: %s", pipeline->dest_uri ? pipeline->dest_uri : "(none)"),
                        (NULL));
      return TLX_STATE_CHANGE_FAILURE;
    }
    g_object_set(pipeline->sink, "location", location, nullptr);
    g_object_set(pipeline->decoder, "uri", pipeline->src_uri, nullptr);
  }
  // The parent class moves the child elements, so this call has to follow the property settings
  // above.
  return TLX_ELEMENT_CLASS(tlx_transcode_pipeline_parent_class)->change_state(element, transition);
}

static void tlx_transcode_pipeline_set_property(GObject *object, guint prop_id, const GValue *value,
                                                GParamSpec *pspec) {
  TlxTranscodePipeline *pipeline = self(object);
  switch (prop_id) {
    case kPropProfile:
      // The profile is kept by the encoder and not in this struct. Without an encoder the value is
      // dropped, and the start of the pipeline fails later anyway.
      if (pipeline->encoder) g_object_set_property(G_OBJECT(pipeline->encoder), "profile", value);
      break;
    case kPropSrcUri:
      g_free(pipeline->src_uri);
      pipeline->src_uri = g_value_dup_string(value);
      break;
    case kPropDestUri:
      g_free(pipeline->dest_uri);
      pipeline->dest_uri = g_value_dup_string(value);
      break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void tlx_transcode_pipeline_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxTranscodePipeline *pipeline = self(object);
  switch (prop_id) {
    case kPropProfile:
      // Without an encoder the value stays as the caller initialised it.
      if (pipeline->encoder) g_object_get_property(G_OBJECT(pipeline->encoder), "profile", value);
      break;
    case kPropSrcUri: g_value_set_string(value, pipeline->src_uri); break;
    case kPropDestUri: g_value_set_string(value, pipeline->dest_uri); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

// The elements are not released here, as they are borrowed and go with the parent bin. The
// parent's finalize comes last because it frees the instance.
static void tlx_transcode_pipeline_finalize(GObject *object) {
  g_free(self(object)->src_uri);
  g_free(self(object)->dest_uri);
  G_OBJECT_CLASS(tlx_transcode_pipeline_parent_class)->finalize(object);
}

static void tlx_transcode_pipeline_class_init(TlxTranscodePipelineClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_transcode_pipeline_set_property;
  gobject_class->get_property = tlx_transcode_pipeline_get_property;
  gobject_class->finalize = tlx_transcode_pipeline_finalize;
  // The names and descriptions are literals, so GObject may keep the pointers without copying
  // them.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, kPropProfile,
                                  g_param_spec_object("profile", "Profile", "What the output is encoded as",
                                                      TLX_TYPE_ENCODING_PROFILE, flags));
  g_object_class_install_property(gobject_class, kPropSrcUri,
                                  g_param_spec_string("src-uri", "Source URI", "The media read", nullptr, flags));
  g_object_class_install_property(gobject_class, kPropDestUri,
                                  g_param_spec_string("dest-uri", "Destination URI", "The file written (file://)",
                                                      nullptr, flags));
  TLX_ELEMENT_CLASS(klass)->change_state = tlx_transcode_pipeline_change_state;
}

// Instance init runs before g_object_new applies these properties, so a "profile" passed at
// construction already finds the encoder.
static void tlx_transcode_pipeline_init(TlxTranscodePipeline *pipeline) { build(pipeline); }
