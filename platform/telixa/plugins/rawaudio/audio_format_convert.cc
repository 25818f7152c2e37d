// "audioformat": converts raw audio between sample formats and channel
// layouts; the rate stays. Channels are mixed by the default matrix of
// tlx::audio::MixMatrix, or by "mix-matrix": one row per output channel of
// one gain per input channel, e.g. "< < 0.5, 0.5 > >" for stereo to mono,
// which then fixes both channel counts. Equal caps on both sides and no
// mix pass buffers through.
#include <tlx/audio/audio.h>
#include <tlx/audio/audio_convert.h>
#include <tlx/basetransform.h>
#include <tlx/value.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "raw_audio_caps.h"
#include "raw_audio_elements.h"

namespace {

// Negotiation decides the work and streaming only runs it: the caps functions offer and settle
// what the other pad may take, set_caps builds a converter for the agreed pair, and transform runs
// it over each buffer. The matrix is shared between the property functions and negotiation, so it
// is read and written under the object lock. set_caps copies its gains into the converter, so a
// new matrix has no effect on the sound until caps are set again, which is why the setter asks for
// a reconfigure.
TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE(TLX_AUDIO_FORMATS_ALL)));

// GObject property ids start at 1; kPropZero takes up the reserved 0.
enum { kPropZero, kPropMixMatrix };

using Matrix = std::vector<std::vector<float>>;  // rows of output channels

// GObject allocates and zeroes this memory but runs no C++ constructors. init therefore constructs
// matrix and converter by hand and finalize destroys them; a further member with a constructor
// needs both steps too.
struct TlxAudioFormatConvert {
  TlxBaseTransform parent;
  Matrix matrix;                                   // empty: the default mix; guarded by the object lock
  std::optional<tlx::audio::Converter> converter;  // set by set_caps; streaming thread only
};
struct TlxAudioFormatConvertClass {
  TlxBaseTransformClass parent_class;
};

TlxAudioFormatConvert *self(gpointer p) { return static_cast<TlxAudioFormatConvert *>(p); }

// Returns a copy, so the lock is held just for the copying and the caller works on one consistent
// matrix even if the property is set meanwhile.
Matrix matrix_of(TlxAudioFormatConvert *convert) {
  TLX_OBJECT_LOCK(convert);
  Matrix m = convert->matrix;
  TLX_OBJECT_UNLOCK(convert);
  return m;
}

// Accepts whatever numeric type GObject can transform to double, so integer gains work as well as
// floats.
double number_of(const GValue *v) {
  GValue d = G_VALUE_INIT;
  g_value_init(&d, G_TYPE_DOUBLE);
  const double n = g_value_transform(v, &d) ? g_value_get_double(&d) : 0.0;
  g_value_unset(&d);
  return n;
}

// An array of arrays of numbers, every row as long as the first, of at most
// 64 by 64; false for anything else.
bool read_matrix(const GValue *value, Matrix *matrix) {
  // Filled locally and moved out at the end: a false return leaves the caller's matrix untouched.
  // With zero rows the loop is skipped and the result is a valid empty matrix, which selects the
  // default mix.
  Matrix m;
  const guint rows = tlx_value_array_get_size(value);
  if (rows > TLX_AUDIO_CHANNELS_MAX) return false;
  for (guint r = 0; r < rows; ++r) {
    const GValue *row = tlx_value_array_get_value(value, r);
    if (!TLX_VALUE_HOLDS_ARRAY(row)) return false;
    const guint cols = tlx_value_array_get_size(row);
    // Later code takes matrix[0].size() as the input channel count and indexes matrix[o][i]
    // without checks, so rows must be non-empty and equally long. The r > 0 test keeps m[0] from
    // being read before it exists. For "< < 1, 0 >, < 1 > >" row 1 has 1 column against 2 and is
    // refused.
    if (cols == 0 || cols > TLX_AUDIO_CHANNELS_MAX || (r > 0 && cols != m[0].size())) return false;
    std::vector<float> gains;
    for (guint c = 0; c < cols; ++c) {
      const GValue *gain = tlx_value_array_get_value(row, c);
      // Tested here because number_of would turn a value without a conversion into a silent gain
      // of 0.
      if (!g_value_type_transformable(G_VALUE_TYPE(gain), G_TYPE_DOUBLE)) return false;
      gains.push_back(static_cast<float>(number_of(gain)));
    }
    m.push_back(std::move(gains));
  }
  *matrix = std::move(m);
  return true;
}

// The caps with their channels fixed to channels, where that fits.
TlxCaps *with_channels(TlxCaps *caps, int channels) {
  // Consumes the reference to caps and returns a new one.
  TlxCaps *fixed = tlx_caps_copy(caps);
  for (guint i = 0; i < tlx_caps_get_size(fixed); ++i) {
    tlx_structure_set(tlx_caps_get_structure(fixed, i), "channels", G_TYPE_INT, channels, nullptr);
  }
  // The copy had its channels overwritten regardless of what they were, so intersecting with the
  // original restores the limits: with channels 2, a range of 1 to 64 becomes 2, while a structure
  // fixed at 6 drops out.
  TlxCaps *result = tlx_caps_intersect_full(caps, fixed, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(fixed);
  tlx_caps_unref(caps);
  return result;
}

}  // namespace

// Defines the get_type function that the plug-in table refers to and the parent_class pointer used
// below for chaining up.
G_DEFINE_TYPE(TlxAudioFormatConvert, tlx_audio_format_convert, TLX_TYPE_BASE_TRANSFORM)

// Any format and channel count on the other side, but a mix matrix fixes
// the counts: its rows on the source side, its columns on the sink side.
static TlxCaps *audio_format_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                                            TlxCaps *filter) {
  // The mask is opened together with the count, since a mask for one channel count would not fit
  // another.
  TlxCaps *result = tlx::rawaudio::open_fields(trans, direction, caps, {"format", "channels", "channel-mask"}, filter);
  const Matrix matrix = matrix_of(self(trans));
  if (matrix.empty()) return result;
  // direction names the side caps came from, and the result is for the opposite one. A stereo to
  // mono matrix has 1 row of 2 gains: sink caps give 1 channel for the source, source caps give 2
  // for the sink.
  const int channels = static_cast<int>(direction == TLX_PAD_SINK ? matrix.size() : matrix[0].size());
  return with_channels(result, channels);
}

static TlxCaps *audio_format_fixate_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps,
                                         TlxCaps *othercaps) {
  auto *parent = TLX_BASE_TRANSFORM_CLASS(tlx_audio_format_convert_parent_class);
  return tlx::rawaudio::fixate_keeping_layout(parent, trans, direction, caps, othercaps);
}

static gboolean audio_format_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps) {
  TlxAudioInfo in, out;
  if (!tlx::rawaudio::read_info(trans, incaps, &in) || !tlx::rawaudio::read_info(trans, outcaps, &out)) return FALSE;
  // transform_caps leaves the rate alone and the converter is not meant to resample, so differing
  // rates cannot be served.
  if (in.rate != out.rate) return FALSE;
  const Matrix matrix = matrix_of(self(trans));
  if (matrix.empty()) {
    self(trans)->converter.emplace(in, out);
  } else {
    // The property can change between the caps being offered and being set, so the sizes are
    // compared again before the loop below indexes by channel count.
    if (static_cast<int>(matrix.size()) != out.channels || static_cast<int>(matrix[0].size()) != in.channels) {
      return FALSE;
    }
    tlx::audio::MixMatrix mix(in.channels, out.channels);
    for (int o = 0; o < out.channels; ++o) {
      for (int i = 0; i < in.channels; ++i) mix.set_gain(o, i, matrix[o][i]);
    }
    self(trans)->converter.emplace(in, out, std::move(mix));
  }
  // Set at each negotiation, in either direction, so that a passthrough left from earlier caps
  // does not outlive them.
  tlx_base_transform_set_passthrough(trans, self(trans)->converter->is_passthrough());
  return TRUE;
}

static TlxFlowReturn audio_format_transform(TlxBaseTransform *trans, TlxBuffer *inbuf, TlxBuffer *outbuf) {
  auto &converter = self(trans)->converter;
  // Empty until set_caps has first succeeded.
  if (!converter) return TLX_FLOW_NOT_NEGOTIATED;
  TlxMapInfo in, out;
  if (!tlx_buffer_map(inbuf, &in, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  if (!tlx_buffer_map(outbuf, &out, TLX_MAP_WRITE)) {
    tlx_buffer_unmap(inbuf, &in);
    return TLX_FLOW_ERROR;
  }
  converter->convert(std::span(in.data, in.size), std::span(out.data, out.size));
  tlx_buffer_unmap(outbuf, &out);
  tlx_buffer_unmap(inbuf, &in);
  return TLX_FLOW_OK;
}

static void tlx_audio_format_convert_set_property(GObject *object, guint prop_id, const GValue *value,
                                                  GParamSpec *pspec) {
  if (prop_id != kPropMixMatrix) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // Parsed before the lock is taken; a malformed value leaves the matrix in use as it was.
  Matrix matrix;
  if (!read_matrix(value, &matrix)) {
    g_warning("mix-matrix: rows of equal length, of at most 64 numbers, at most 64 rows");
    return;
  }
  TlxAudioFormatConvert *convert = self(object);
  TLX_OBJECT_LOCK(convert);
  convert->matrix = std::move(matrix);
  TLX_OBJECT_UNLOCK(convert);
  // The channel counts may have changed: negotiate again.
  tlx_base_transform_reconfigure_src(TLX_BASE_TRANSFORM(object));
}

static void tlx_audio_format_convert_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  if (prop_id != kPropMixMatrix) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  // Iterates over the copy, so the lock is not held while the values are built. With the default
  // mix there are no rows and nothing is appended.
  for (const auto &row : matrix_of(self(object))) {
    GValue row_value = G_VALUE_INIT;
    g_value_init(&row_value, TLX_TYPE_ARRAY);
    for (float gain : row) {
      GValue g = G_VALUE_INIT;
      g_value_init(&g, G_TYPE_FLOAT);
      g_value_set_float(&g, gain);
      // The array takes over the contents of g, so there is no g_value_unset here; the same goes
      // for row_value below.
      tlx_value_array_append_and_take_value(&row_value, &g);
    }
    tlx_value_array_append_and_take_value(value, &row_value);
  }
}

static void tlx_audio_format_convert_finalize(GObject *object) {
  // Must come before chaining up, as the instance belongs to the parent's finalize from then on.
  std::destroy_at(&self(object)->matrix);
  std::destroy_at(&self(object)->converter);
  G_OBJECT_CLASS(tlx_audio_format_convert_parent_class)->finalize(object);
}

static void tlx_audio_format_convert_class_init(TlxAudioFormatConvertClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->finalize = tlx_audio_format_convert_finalize;
  gobject_class->set_property = tlx_audio_format_convert_set_property;
  gobject_class->get_property = tlx_audio_format_convert_get_property;
  g_object_class_install_property(
      gobject_class, kPropMixMatrix,
      tlx_param_spec_array(
          "mix-matrix", "Mix matrix", "Gain of each input channel (columns) in each output channel (rows)",
          tlx_param_spec_array("row", "Row", "Gains of one output channel",
                               g_param_spec_float("gain", "Gain", "Of one input channel", -G_MAXFLOAT, G_MAXFLOAT, 0.0f,
                                                  static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)),
                               static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)),
          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | TLX_PARAM_MUTABLE_PLAYING)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Audio format converter", "Filter/Converter/Audio",
                                 "Converts sample formats and channel layouts", "The Telixa developers");
  TlxBaseTransformClass *trans_class = &klass->parent_class;
  trans_class->passthrough_on_same_caps = TRUE;
  trans_class->transform_caps = audio_format_transform_caps;
  trans_class->fixate_caps = audio_format_fixate_caps;
  trans_class->set_caps = audio_format_set_caps;
  // The sides differ in bytes per frame, not in frames: 480 frames are 1920 bytes as 16-bit stereo
  // and 960 as 16-bit mono.
  trans_class->get_unit_size = tlx::rawaudio::frame_size;
  trans_class->transform = audio_format_transform;
}

static void tlx_audio_format_convert_init(TlxAudioFormatConvert *convert) {
  // Constructs in place; assigning to these members instead would act on objects whose lifetime
  // has not begun.
  std::construct_at(&convert->matrix);
  std::construct_at(&convert->converter);
}
