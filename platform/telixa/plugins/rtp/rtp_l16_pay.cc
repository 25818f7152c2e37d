// The packetizer is a transform whose output count differs from its
// input: each input buffer is cut into packets of whole frames, each
// timed at the first frame it holds.
#include "rtp_l16_pay.h"

#include <tlx/basetransform.h>
#include <tlx/structure.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "rtp_packet.h"

namespace {

constexpr guint kDefaultMtu = 1400;
constexpr guint kDefaultPayloadType = 96;
constexpr guint kMinDynamicPayloadType = 96;
constexpr guint kMaxPayloadType = 127;
constexpr guint kMinMtu = tlx::rtp::kHeaderSize + 2;

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("audio/x-raw, format=(string){ S16BE, S16LE }, layout=(string)interleaved, "
                    "rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("application/x-rtp, media=(string)audio, encoding-name=(string)L16, "
                    "payload=(int)[ 96, 127 ], clock-rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]"));

enum { kPropZero, kPropPt, kPropMtu, kPropSsrc, kPropSeqnumOffset, kPropTimestampOffset, kPropSeqnum, kPropTimestamp };

// What the streaming thread works with; the counters are read from other
// threads through the "seqnum" and "timestamp" properties.
struct State {
  guint payload_type = kDefaultPayloadType;
  guint mtu = kDefaultMtu;
  guint32 ssrc = g_random_int();
  guint16 seqnum_offset = static_cast<guint16>(g_random_int());
  guint32 timestamp_offset = g_random_int();
  std::atomic<guint16> next_seqnum{0};
  std::atomic<guint32> next_timestamp{0};
  bool started = false;
  gint rate = 0;
  gint channels = 0;
  bool little_endian = false;
  TlxBuffer *pending = nullptr;    // owned: the input being cut
  gsize pending_offset = 0;        // bytes of pending already sent
};

struct TlxRtpL16Pay {
  TlxBaseTransform parent;
  State state;
};
struct TlxRtpL16PayClass {
  TlxBaseTransformClass parent_class;
};

TlxRtpL16Pay *self(gpointer p) { return static_cast<TlxRtpL16Pay *>(p); }

// The time of a number of frames, without overflow for any count.
TlxClockTime frames_to_time(guint64 frames, guint64 rate) {
  return frames / rate * TLX_SECOND + frames % rate * TLX_SECOND / rate;
}

void drop_pending(State &s) {
  if (s.pending) tlx_buffer_unref(s.pending);
  s.pending = nullptr;
  s.pending_offset = 0;
}

void start_counters(State &s) {
  s.next_seqnum = s.seqnum_offset;
  s.next_timestamp = s.timestamp_offset;
  s.started = true;
}

// Raw audio of any rate and channel count on one side, the RTP caps of the
// same rate and channels on the other.
TlxCaps *pay_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps, TlxCaps *filter) {
  const bool to_rtp = direction == TLX_PAD_SINK;
  g_autoptr(TlxCaps) other =
      tlx_static_caps_get(to_rtp ? &src_template.static_caps : &sink_template.static_caps);
  TlxCaps *result = tlx_caps_new_empty();
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    const TlxStructure *from = tlx_caps_get_structure(caps, i);
    TlxStructure *to = tlx_structure_copy(tlx_caps_get_structure(other, 0));
    const GValue *rate = tlx_structure_get_value(from, to_rtp ? "rate" : "clock-rate");
    if (rate) tlx_structure_set_value(to, to_rtp ? "clock-rate" : "rate", rate);
    if (const GValue *channels = tlx_structure_get_value(from, "channels")) {
      tlx_structure_set_value(to, "channels", channels);
    }
    if (to_rtp) tlx_structure_set(to, "payload", G_TYPE_INT, static_cast<gint>(self(trans)->state.payload_type), nullptr);
    tlx_caps_append_structure(result, to);
  }
  if (!filter) return result;
  TlxCaps *filtered = tlx_caps_intersect_full(filter, result, TLX_CAPS_INTERSECT_FIRST);
  tlx_caps_unref(result);
  return filtered;
}

gboolean pay_set_caps(TlxBaseTransform *trans, TlxCaps *incaps, TlxCaps *) {
  State &s = self(trans)->state;
  const TlxStructure *in = tlx_caps_get_structure(incaps, 0);
  const gchar *format = tlx_structure_get_string(in, "format");
  if (!format || !tlx_structure_get_int(in, "rate", &s.rate) || !tlx_structure_get_int(in, "channels", &s.channels) ||
      s.rate < 1 || s.channels < 1) {
    return FALSE;
  }
  s.little_endian = std::strcmp(format, "S16LE") == 0;
  return tlx::rtp::frames_per_packet(s.mtu, 2 * static_cast<gsize>(s.channels)) > 0;
}

TlxFlowReturn pay_submit_input(TlxBaseTransform *trans, TlxBuffer *inbuf) {
  State &s = self(trans)->state;
  drop_pending(s);
  if (s.rate < 1) {
    tlx_buffer_unref(inbuf);
    return TLX_FLOW_NOT_NEGOTIATED;
  }
  if (!s.started) start_counters(s);
  s.pending = inbuf;
  return TLX_FLOW_OK;
}

// The next packet of the pending input, or nullptr when it is all sent.
TlxBuffer *next_packet(State &s) {
  const gsize frame_size = 2 * static_cast<gsize>(s.channels);
  const gsize in_size = tlx_buffer_get_size(s.pending);
  const gsize left = (in_size - s.pending_offset) / frame_size;
  if (left == 0) return nullptr;
  const gsize frames = std::min(left, tlx::rtp::frames_per_packet(s.mtu, frame_size));
  const gsize payload = frames * frame_size;
  TlxBuffer *packet = tlx_buffer_new_allocate(tlx::rtp::kHeaderSize + payload);
  TlxMapInfo in, out;
  tlx_buffer_map(s.pending, &in, TLX_MAP_READ);
  tlx_buffer_map(packet, &out, TLX_MAP_WRITE);
  tlx::rtp::Header header;
  header.payload_type = static_cast<std::uint8_t>(s.payload_type);
  header.sequence = s.next_seqnum;
  header.timestamp = s.next_timestamp;
  header.ssrc = s.ssrc;
  header.marker = (TLX_BUFFER_FLAGS(s.pending) & TLX_BUFFER_FLAG_DISCONT) && s.pending_offset == 0;
  tlx::rtp::write_header(header, std::span<std::uint8_t, tlx::rtp::kHeaderSize>(out.data, tlx::rtp::kHeaderSize));
  tlx::rtp::copy_l16({in.data + s.pending_offset, payload}, s.little_endian,
                     {out.data + tlx::rtp::kHeaderSize, payload});
  tlx_buffer_unmap(packet, &out);
  tlx_buffer_unmap(s.pending, &in);

  const guint64 first_frame = s.pending_offset / frame_size;
  const TlxClockTime pts = TLX_BUFFER_PTS(s.pending);
  if (TLX_CLOCK_TIME_IS_VALID(pts)) {
    TLX_BUFFER_PTS(packet) = pts + frames_to_time(first_frame, static_cast<guint64>(s.rate));
    TLX_BUFFER_DURATION(packet) = frames_to_time(frames, static_cast<guint64>(s.rate));
  }
  s.pending_offset += payload;
  s.next_seqnum = static_cast<guint16>(s.next_seqnum + 1);
  s.next_timestamp = static_cast<guint32>(s.next_timestamp + frames);
  return packet;
}

TlxFlowReturn pay_generate_output(TlxBaseTransform *trans, TlxBuffer **outbuf) {
  State &s = self(trans)->state;
  *outbuf = nullptr;
  if (tlx_base_transform_is_draining(trans) || !s.pending) {
    drop_pending(s);
    return TLX_FLOW_OK;
  }
  *outbuf = next_packet(s);
  if (!*outbuf) drop_pending(s);
  return TLX_FLOW_OK;
}

}  // namespace

G_DEFINE_TYPE(TlxRtpL16Pay, tlx_rtp_l16_pay, TLX_TYPE_BASE_TRANSFORM)

static void tlx_rtp_l16_pay_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  State &s = self(object)->state;
  switch (prop_id) {
    case kPropPt: s.payload_type = g_value_get_uint(value); break;
    case kPropMtu: s.mtu = g_value_get_uint(value); break;
    case kPropSsrc: s.ssrc = g_value_get_uint(value); break;
    case kPropSeqnumOffset: s.seqnum_offset = static_cast<guint16>(g_value_get_uint(value)); break;
    case kPropTimestampOffset: s.timestamp_offset = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void tlx_rtp_l16_pay_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  State &s = self(object)->state;
  switch (prop_id) {
    case kPropPt: g_value_set_uint(value, s.payload_type); break;
    case kPropMtu: g_value_set_uint(value, s.mtu); break;
    case kPropSsrc: g_value_set_uint(value, s.ssrc); break;
    case kPropSeqnumOffset: g_value_set_uint(value, s.seqnum_offset); break;
    case kPropTimestampOffset: g_value_set_uint(value, s.timestamp_offset); break;
    // Before the first packet the counters are where the offsets put them.
    case kPropSeqnum: g_value_set_uint(value, s.started ? s.next_seqnum.load() : s.seqnum_offset); break;
    case kPropTimestamp: g_value_set_uint(value, s.started ? s.next_timestamp.load() : s.timestamp_offset); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void tlx_rtp_l16_pay_finalize(GObject *object) {
  drop_pending(self(object)->state);
  std::destroy_at(&self(object)->state);
  G_OBJECT_CLASS(tlx_rtp_l16_pay_parent_class)->finalize(object);
}

static void tlx_rtp_l16_pay_class_init(TlxRtpL16PayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = tlx_rtp_l16_pay_set_property;
  gobject_class->get_property = tlx_rtp_l16_pay_get_property;
  gobject_class->finalize = tlx_rtp_l16_pay_finalize;
  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(gobject_class, kPropPt,
                                  g_param_spec_uint("pt", "Payload type", "The dynamic RTP payload type",
                                                    kMinDynamicPayloadType, kMaxPayloadType, kDefaultPayloadType, rw));
  g_object_class_install_property(gobject_class, kPropMtu,
                                  g_param_spec_uint("mtu", "MTU", "The largest packet, header included, in bytes",
                                                    kMinMtu, G_MAXUINT16, kDefaultMtu, rw));
  g_object_class_install_property(gobject_class, kPropSsrc,
                                  g_param_spec_uint("ssrc", "SSRC", "The source identifier", 0, G_MAXUINT32, 0, rw));
  g_object_class_install_property(gobject_class, kPropSeqnumOffset,
                                  g_param_spec_uint("seqnum-offset", "Sequence number offset",
                                                    "The first packet's sequence number", 0, G_MAXUINT16, 0, rw));
  g_object_class_install_property(gobject_class, kPropTimestampOffset,
                                  g_param_spec_uint("timestamp-offset", "Timestamp offset",
                                                    "The first packet's timestamp", 0, G_MAXUINT32, 0, rw));
  g_object_class_install_property(gobject_class, kPropSeqnum,
                                  g_param_spec_uint("seqnum", "Sequence number",
                                                    "The next packet's sequence number", 0, G_MAXUINT16, 0, ro));
  g_object_class_install_property(gobject_class, kPropTimestamp,
                                  g_param_spec_uint("timestamp", "Timestamp", "The next packet's timestamp", 0,
                                                    G_MAXUINT32, 0, ro));
  TlxBaseTransformClass *trans_class = TLX_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_caps = pay_transform_caps;
  trans_class->set_caps = pay_set_caps;
  trans_class->submit_input = pay_submit_input;
  trans_class->generate_output = pay_generate_output;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "RTP L16 packetizer", "Codec/Payloader/Network/RTP",
                                 "Packs 16-bit audio into RTP packets (big-endian samples)", "The Telixa developers");
}

static void tlx_rtp_l16_pay_init(TlxRtpL16Pay *pay) { std::construct_at(&pay->state); }
