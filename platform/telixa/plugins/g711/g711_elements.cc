// Both elements are transforms of one sample per unit: the rate and the
// channels pass unchanged, only the media type (and the width) changes.
#include "g711_elements.h"

#include <tlx/basetransform.h>
#include <tlx/structure.h>

#include <cstring>

#include "g711_codec.h"

namespace {

#define RATE_AND_CHANNELS "rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]"
// A-law stands first, and codec_transform_caps keeps this order in the caps it builds for the
// companded side.
#define COMPANDED_CAPS "audio/x-alaw, " RATE_AND_CHANNELS "; audio/x-mulaw, " RATE_AND_CHANNELS
#define LINEAR_CAPS "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, " RATE_AND_CHANNELS

TlxStaticPadTemplate companded_sink = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(COMPANDED_CAPS));
TlxStaticPadTemplate linear_src = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(LINEAR_CAPS));
TlxStaticPadTemplate linear_sink = TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(LINEAR_CAPS));
TlxStaticPadTemplate companded_src = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS(COMPANDED_CAPS));

// The instance of both elements. The parent has to stay the first field, because GObject casts one
// pointer between the parent type and this one.
struct TlxG711Codec {
  TlxBaseTransform parent;
  tlx::g711::Law law;  // of the companded side, set with the caps
};
struct TlxG711CodecClass {
  TlxBaseTransformClass parent_class;
  // Written once per class by codec_class_init and read through decodes(), so that one set of
  // callbacks can serve both directions.
  gboolean decodes;
};

TlxG711Codec *self(gpointer p) { return static_cast<TlxG711Codec *>(p); }
bool decodes(TlxBaseTransform *trans) {
  return reinterpret_cast<TlxG711CodecClass *>(TLX_BASE_TRANSFORM_GET_CLASS(trans))->decodes;
}

// The caps of the other side: each structure's rate and channels under the
// other side's media types.
TlxCaps *codec_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps, TlxCaps *filter) {
  // The direction names the side that caps describes, and the result is for the opposite side. A
  // decoder's sink caps (true == true) and an encoder's source caps (false == false) both lead to
  // linear; the two mixed cases lead to companded.
  const bool to_linear = decodes(trans) == (direction == TLX_PAD_SINK);
  g_autoptr(TlxCaps) other = tlx_caps_from_string(to_linear ? LINEAR_CAPS : COMPANDED_CAPS);
  TlxCaps *result = tlx_caps_new_empty();
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    const TlxStructure *from = tlx_caps_get_structure(caps, i);
    // Linear caps have one structure and companded caps two, so a single raw structure at 8000 Hz
    // stereo becomes an A-law and a mu-law structure, both at 8000 Hz stereo.
    for (guint k = 0; k < tlx_caps_get_size(other); ++k) {
      TlxStructure *to = tlx_structure_copy(tlx_caps_get_structure(other, k));
      for (const char *field : {"rate", "channels"}) {
        // A field missing from the input leaves the template's full range in place, which means no
        // restriction on it.
        if (const GValue *value = tlx_structure_get_value(from, field)) tlx_structure_set_value(to, field, value);
      }
      tlx_caps_append_structure(result, to);
    }
  }
  if (!filter) return result;
  // The filter is the first operand under the FIRST mode, so its order of preference leads. The
  // intersection is a new reference, hence result is released before returning.
  TlxCaps *filtered = tlx_caps_intersect_full(filter, result, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(result);
  return filtered;
}

// Finds which law the stream uses. The raw side cannot tell, so the name is read from the input
// caps of a decoder and the output caps of an encoder. It has to run before codec_transform, which
// relies on law. Any name other than audio/x-alaw counts as mu-law, which holds as long as the
// caps stay within COMPANDED_CAPS.
gboolean codec_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *outcaps) {
  TlxCaps *companded = decodes(trans) ? incaps : outcaps;
  const gchar *name = tlx_structure_get_name(tlx_caps_get_structure(companded, 0));
  self(trans)->law = std::strcmp(name, "audio/x-alaw") == 0 ? tlx::g711::Law::kAlaw : tlx::g711::Law::kMulaw;
  return TRUE;
}

// One sample of every channel: a byte per channel companded, two linear.
gboolean codec_get_unit_size(TlxBaseTransform *, TlxCaps *caps, gsize *size) {
  const TlxStructure *s = tlx_caps_get_structure(caps, 0);
  gint channels = 0;
  // Caps without a positive channel count have no unit size. With two channels the unit is 4 bytes
  // raw and 2 bytes companded.
  if (!tlx_structure_get_int(s, "channels", &channels) || channels < 1) return FALSE;
  *size = static_cast<gsize>(channels) * (std::strcmp(tlx_structure_get_name(s), "audio/x-raw") == 0 ? 2 : 1);
  return TRUE;
}

// Converts one buffer code by code. Channels need no handling of their own, since interleaved
// samples keep their order. Each exit after a successful map has to unmap what was mapped.
TlxFlowReturn codec_transform(TlxBaseTransform *trans, TlxBuffer *inbuf, TlxBuffer *outbuf) {
  TlxMapInfo in, out;
  if (!tlx_buffer_map(inbuf, &in, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  if (!tlx_buffer_map(outbuf, &out, TLX_MAP_WRITE)) {
    tlx_buffer_unmap(inbuf, &in);
    return TLX_FLOW_ERROR;
  }
  const tlx::g711::Law law = self(trans)->law;
  if (decodes(trans)) {
    // Samples are little-endian on every host we build for; written byte
    // by byte so the order is that of the caps anyway.
    for (gsize i = 0; i < in.size && 2 * i + 1 < out.size; ++i) {
      // One code in gives two bytes out; the bound 2 * i + 1 keeps the second byte inside the
      // output too.
      const std::int16_t v = law == tlx::g711::Law::kAlaw ? tlx::g711::alaw_to_linear(in.data[i])
                                                          : tlx::g711::mulaw_to_linear(in.data[i]);
      out.data[2 * i] = static_cast<guint8>(v);
      // The shift is done on the unsigned value so that the sign does not spread: -8 is 0xFFF8 and
      // goes out as F8 FF.
      out.data[2 * i + 1] = static_cast<guint8>(static_cast<std::uint16_t>(v) >> 8);
    }
  } else {
    // An odd last byte is half a sample and is left out: 5 input bytes give 2 codes.
    for (gsize i = 0; 2 * i + 1 < in.size && i < out.size; ++i) {
      // The bytes join as an int and the cast brings back the sign: 00 80 is 0x8000, which becomes
      // -32768.
      const auto v = static_cast<std::int16_t>(in.data[2 * i] | (in.data[2 * i + 1] << 8));
      out.data[i] = law == tlx::g711::Law::kAlaw ? tlx::g711::linear_to_alaw(v) : tlx::g711::linear_to_mulaw(v);
    }
  }
  tlx_buffer_unmap(outbuf, &out);
  tlx_buffer_unmap(inbuf, &in);
  return TLX_FLOW_OK;
}

// Shared by both class_init functions. The flag picks the pad templates and metadata here, and
// through klass->decodes it steers the callbacks later.
void codec_class_init(TlxG711CodecClass *klass, bool decoder) {
  klass->decodes = decoder;
  TlxBaseTransformClass *trans_class = TLX_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = codec_transform_caps;
  trans_class->set_caps = codec_set_caps;
  trans_class->get_unit_size = codec_get_unit_size;
  trans_class->transform = codec_transform;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, decoder ? &companded_sink : &linear_sink);
  tlx_element_class_add_static_pad_template(element_class, decoder ? &linear_src : &companded_src);
  if (decoder) {
    tlx_element_class_set_metadata(element_class, "G.711 decoder", "Codec/Decoder/Audio",
                                   "Decodes A-law and mu-law audio", "The Telixa developers");
  } else {
    tlx_element_class_set_metadata(element_class, "G.711 encoder", "Codec/Encoder/Audio",
                                   "Encodes audio as A-law or mu-law", "The Telixa developers");
  }
}

using TlxG711Decode = TlxG711Codec;
using TlxG711DecodeClass = TlxG711CodecClass;
using TlxG711Encode = TlxG711Codec;
using TlxG711EncodeClass = TlxG711CodecClass;

}  // namespace

// The macro pastes "Class" onto its first argument, which is why each element needs its own pair
// of aliases even though they share the structs. It stands outside the unnamed namespace because
// the header declares the get_type function it defines for other files.
G_DEFINE_TYPE(TlxG711Decode, tlx_g711_decode, TLX_TYPE_BASE_TRANSFORM)
static void tlx_g711_decode_class_init(TlxG711DecodeClass *klass) { codec_class_init(klass, true); }
// The macro requires an init function; law gets its value in codec_set_caps.
static void tlx_g711_decode_init(TlxG711Decode *) {}

G_DEFINE_TYPE(TlxG711Encode, tlx_g711_encode, TLX_TYPE_BASE_TRANSFORM)
static void tlx_g711_encode_class_init(TlxG711EncodeClass *klass) { codec_class_init(klass, false); }
static void tlx_g711_encode_init(TlxG711Encode *) {}
