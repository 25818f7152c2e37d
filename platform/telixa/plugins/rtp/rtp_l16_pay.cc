// The packetizer is a transform whose output count differs from its
// input: each input buffer is cut into packets of whole frames, each
// timed at the first frame it holds.
#include "rtp_l16_pay.h"

#include <tlx/basetransform.h>
#include <tlx/structure.h>

#include <cstring>
#include <memory>

#include "rtp_packet.h"
#include "rtp_pay_settings.h"

namespace {

// Room for the header and one mono sample of 2 bytes. More channels need more, which pay_set_caps
// checks once the channel count is known.
constexpr guint kMinMtu = tlx::rtp::kHeaderSize + 2;

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("audio/x-raw, format=(string){ S16BE, S16LE }, layout=(string)interleaved, "
                    "rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("application/x-rtp, media=(string)audio, encoding-name=(string)L16, "
                    "payload=(int)[ 96, 127 ], clock-rate=(int)[ 1, 2147483647 ], channels=(int)[ 1, 64 ]"));

// What the streaming thread works with; the counters are read from other
// threads through the "seqnum" and "timestamp" properties.
struct State {
  tlx::rtp::PaySettings pay;
  // 0 until caps are read; pay_submit_input takes a rate below 1 to mean that nothing was
  // negotiated.
  gint rate = 0;
  gint channels = 0;
  bool little_endian = false;
  tlx::rtp::OwnedBuffer pending;  // the input being cut
  // Moves on by whole frames only, so it is always a multiple of the frame size.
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
  // Whole seconds and the remainder are scaled apart: the remainder is below rate, so its product
  // stays within 64 bits. 72000 frames at 48000 give 1 * TLX_SECOND plus 24000 * TLX_SECOND /
  // 48000, one and a half seconds. The rate must not be 0.
  return frames / rate * TLX_SECOND + frames % rate * TLX_SECOND / rate;
}

void drop_pending(State &s) {
  s.pending.reset();
  s.pending_offset = 0;
}

// Raw audio of any rate and channel count on one side, the RTP caps of the
// same rate and channels on the other.
TlxCaps *pay_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps, TlxCaps *filter) {
  // The direction names the pad that caps belong to, so caps of the sink pad ask for the RTP side.
  const bool to_rtp = direction == TLX_PAD_SINK;
  g_autoptr(TlxCaps) other =
      tlx_static_caps_get(to_rtp ? &src_template.static_caps : &sink_template.static_caps);
  TlxCaps *result = tlx_caps_new_empty();
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    const TlxStructure *from = tlx_caps_get_structure(caps, i);
    TlxStructure *to = tlx_structure_copy(tlx_caps_get_structure(other, 0));
    // The values are copied as GValues, so a range or list of rates passes through as well as a
    // single number. Where the field is absent, the template's full range stays.
    const GValue *rate = tlx_structure_get_value(from, to_rtp ? "rate" : "clock-rate");
    if (rate) tlx_structure_set_value(to, to_rtp ? "clock-rate" : "rate", rate);
    if (const GValue *channels = tlx_structure_get_value(from, "channels")) {
      tlx_structure_set_value(to, "channels", channels);
    }
    if (to_rtp) {
      tlx_structure_set(to, "payload", G_TYPE_INT, static_cast<gint>(self(trans)->state.pay.payload_type), nullptr);
    }
    tlx_caps_append_structure(result, to);
  }
  if (!filter) return result;
  // Puts the filter first so that its order of preference decides the order of the result.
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
  // A frame is one 2-byte sample per channel. If not even one fits the mtu, the caps are refused:
  // next_packet would otherwise make packets without payload and never advance pending_offset.
  return tlx::rtp::frames_per_packet(s.pay.mtu, 2 * static_cast<gsize>(s.channels)) > 0;
}

// Takes over the reference to inbuf: it is either released on failure or kept in pending until
// pay_generate_output has cut it up. Whatever was left of the previous input is dropped first.
TlxFlowReturn pay_submit_input(TlxBaseTransform *trans, TlxBuffer *inbuf) {
  State &s = self(trans)->state;
  drop_pending(s);
  if (s.rate < 1) {
    tlx_buffer_unref(inbuf);
    return TLX_FLOW_NOT_NEGOTIATED;
  }
  if (!s.pay.started) s.pay.start();
  s.pending.reset(inbuf);
  return TLX_FLOW_OK;
}

// The next packet of the pending input, or nullptr when it is all sent.
TlxBuffer *next_packet(State &s) {
  const gsize frame_size = 2 * static_cast<gsize>(s.channels);
  const gsize in_size = tlx_buffer_get_size(s.pending.get());
  // Rounds down, so bytes at the end that do not fill a frame are never sent. With stereo frames
  // of 4 bytes, a mtu of 1400 and a 12-byte header, a packet holds 347 frames; an input of 4000
  // bytes then gives packets of 347, 347 and 306 frames.
  const gsize left = (in_size - s.pending_offset) / frame_size;
  if (left == 0) return nullptr;
  const gsize frames = std::min(left, tlx::rtp::frames_per_packet(s.pay.mtu, frame_size));
  const gsize payload = frames * frame_size;
  TlxBuffer *packet = tlx_buffer_new_allocate(tlx::rtp::kHeaderSize + payload);
  TlxMapInfo in, out;
  tlx_buffer_map(s.pending.get(), &in, TLX_MAP_READ);
  tlx_buffer_map(packet, &out, TLX_MAP_WRITE);
  tlx::rtp::Header header;
  header.payload_type = static_cast<std::uint8_t>(s.pay.payload_type);
  // The cast keeps the low 16 bits, so the number after 65535 is 0.
  header.sequence = static_cast<std::uint16_t>(s.pay.next_sequence);
  header.timestamp = s.pay.next_timestamp;
  header.ssrc = s.pay.ssrc;
  // Marks only the first packet cut from a discontinuous buffer. This and the time below rely on
  // pending_offset still being the start of this packet; it advances further down.
  header.marker = (TLX_BUFFER_FLAGS(s.pending.get()) & TLX_BUFFER_FLAG_DISCONT) && s.pending_offset == 0;
  tlx::rtp::write_header(header, std::span<std::uint8_t, tlx::rtp::kHeaderSize>(out.data, tlx::rtp::kHeaderSize));
  tlx::rtp::copy_l16({in.data + s.pending_offset, payload}, s.little_endian,
                     {out.data + tlx::rtp::kHeaderSize, payload});
  tlx_buffer_unmap(packet, &out);
  tlx_buffer_unmap(s.pending.get(), &in);

  const guint64 first_frame = s.pending_offset / frame_size;
  const TlxClockTime pts = TLX_BUFFER_PTS(s.pending.get());
  if (TLX_CLOCK_TIME_IS_VALID(pts)) {
    // Counted from the start of the input buffer, not from the previous packet, so rounding does
    // not add up over the packets. An input without a valid time leaves the packet's time and
    // duration unset.
    TLX_BUFFER_PTS(packet) = pts + frames_to_time(first_frame, static_cast<guint64>(s.rate));
    TLX_BUFFER_DURATION(packet) = frames_to_time(frames, static_cast<guint64>(s.rate));
  }
  s.pending_offset += payload;
  s.pay.next_sequence += 1;
  // The RTP clock counts frames, not bytes or samples per channel pair, and wraps at 32 bits.
  s.pay.next_timestamp = static_cast<guint32>(s.pay.next_timestamp + frames);
  return packet;
}

// Gives one packet per call; success with a null buffer says that the pending input is used up.
// When draining, the rest of the input is dropped unsent.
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

static void tlx_rtp_l16_pay_class_init(TlxRtpL16PayClass *klass) {
  const tlx::rtp::PayClassSteps steps{pay_transform_caps, pay_set_caps, pay_submit_input, pay_generate_output,
                                      &sink_template,     &src_template, "RTP L16 packetizer",
                                      "Packs 16-bit audio into RTP packets (big-endian samples)", kMinMtu};
  tlx::rtp::init_pay_class_of<TlxRtpL16Pay, tlx_rtp_l16_pay_get_type>(klass, steps);
}

static void tlx_rtp_l16_pay_init(TlxRtpL16Pay *pay) { std::construct_at(&pay->state); }
