// "x264enc" for tests: takes raw video and gives the same bytes out as
// "video/x-h264", so that a pipeline can name an H.264 encoder where no
// real one is installed. "b-adapt", "b-pyramid" and "bframes" are kept
// and read back, nothing more.
#include <tlx/basetransform.h>
#include <tlx/elementfactory.h>
#include <tlx/plugin.h>

namespace {

// Registers an "x264enc" element that relabels raw video buffers as H.264 without changing them.
// During negotiation transform_caps answers with the template caps of the opposite pad, and while
// streaming transform_ip accepts each buffer as it is. The three properties are stored in the
// instance and read back by the property functions; neither caps nor data depend on them.
enum { kPropZero, kPropBAdapt, kPropBPyramid, kPropBFrames };

TlxStaticPadTemplate sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("video/x-raw"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("video/x-h264, stream-format=(string)byte-stream"));

// GObject casts between the instance and its parent type, so the parent has to stay the first
// member. The other fields are plain values that need no finalize.
struct TlxX264EncFixture {
  TlxBaseTransform parent;
  gboolean b_adapt;
  gboolean b_pyramid;
  guint bframes;
};
struct TlxX264EncFixtureClass {
  TlxBaseTransformClass parent_class;
};

TlxX264EncFixture *self(gpointer p) { return static_cast<TlxX264EncFixture *>(p); }

// Raw video in, the fixed H.264 caps out (and any raw video back in).
TlxCaps *transform_caps(TlxBaseTransform *, TlxPadDirection direction, TlxCaps *, TlxCaps *filter) {
  // The direction is that of the pad whose caps are being converted: the sink side yields
  // video/x-h264, the source side video/x-raw. The incoming caps are ignored, so details such as
  // width and height are not carried across.
  TlxCaps *other = tlx_static_pad_template_get_caps(direction == TLX_PAD_SINK ? &src_template : &sink_template);
  if (!filter) return other;
  // The intersection is a new reference for the caller, so the template caps are released here. A
  // filter that shares nothing with them gives empty caps, not null.
  TlxCaps *both = tlx_caps_intersect(filter, other);
  tlx_caps_unref(other);
  return both;
}

TlxFlowReturn transform_ip(TlxBaseTransform *, TlxBuffer *) { return TLX_FLOW_OK; }

}  // namespace

// The macro declares the init and class_init functions as statics at global scope, so they are
// defined outside the anonymous namespace.
G_DEFINE_TYPE(TlxX264EncFixture, tlx_x264_enc_fixture, TLX_TYPE_BASE_TRANSFORM)

static void tlx_x264_enc_fixture_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  switch (id) {
    case kPropBAdapt: self(object)->b_adapt = g_value_get_boolean(value); break;
    case kPropBPyramid: self(object)->b_pyramid = g_value_get_boolean(value); break;
    // GObject checks a value against its param spec before calling the setter, so bframes arrives
    // within 0 to 16.
    case kPropBFrames: self(object)->bframes = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void tlx_x264_enc_fixture_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  switch (id) {
    case kPropBAdapt: g_value_set_boolean(value, self(object)->b_adapt); break;
    case kPropBPyramid: g_value_set_boolean(value, self(object)->b_pyramid); break;
    case kPropBFrames: g_value_set_uint(value, self(object)->bframes); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void tlx_x264_enc_fixture_class_init(TlxX264EncFixtureClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_x264_enc_fixture_set_property;
  gobject_class->get_property = tlx_x264_enc_fixture_get_property;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // GObject reserves property id 0, which is why the enum starts with an unused entry.
  g_object_class_install_property(gobject_class, kPropBAdapt,
                                  g_param_spec_boolean("b-adapt", "B-adapt", "Adaptive B-frame placement", TRUE, flags));
  g_object_class_install_property(gobject_class, kPropBPyramid,
                                  g_param_spec_boolean("b-pyramid", "B-pyramid", "B-frames as references", FALSE, flags));
  g_object_class_install_property(
      gobject_class, kPropBFrames,
      g_param_spec_uint("bframes", "B-frames", "B-frames between references", 0, 16, 3, flags));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "H.264 encoder (test)", "Codec/Encoder/Video",
                                 "Passes raw video through as if encoded, for tests", "The Telixa developers");
  TlxBaseTransformClass *trans_class = TLX_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = transform_caps;
  trans_class->transform_ip = transform_ip;
}

static void tlx_x264_enc_fixture_init(TlxX264EncFixture *enc) {
  // Without G_PARAM_CONSTRUCT, GObject does not apply the param spec defaults to a new instance.
  // These values must therefore match those in class_init: TRUE, FALSE and 3.
  enc->b_adapt = TRUE;
  enc->b_pyramid = FALSE;
  enc->bframes = 3;
}

namespace {

gboolean plugin_init(TlxPlugin *plugin) {
  // Pipelines look up this factory name, which is separate from the plugin name "x264encfixture"
  // below.
  return tlx_element_register(plugin, "x264enc", TLX_RANK_PRIMARY, tlx_x264_enc_fixture_get_type());
}

}  // namespace

TLX_PLUGIN_DEFINE(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "x264encfixture", "A stand-in H.264 encoder for tests",
                  plugin_init, "1.28.8", "LGPL", "telixa", "Telixa source release", "https://telixa.example.org/")
