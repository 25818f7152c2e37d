// The packetizer is a transform whose output count differs from its
// input: each frame is cut into packets of whole pgroups.
#include "rtp_raw_video_pay.h"

#include <tlx/basetransform.h>
#include <tlx/structure.h>

#include <memory>

#include "rtp_packet.h"
#include "rtp_pay_settings.h"
#include "rtp_raw_video.h"

namespace {

constexpr guint64 kClockRate = 90000;
constexpr gint kMaxSize = tlx::rtp::kMaxLines - 1;
constexpr gint kLargestStandardDefinitionHeight = 576;
constexpr std::size_t kPgroup = 4;  // Cb Y0 Cr Y1
constexpr unsigned kPgroupPixels = 2;
constexpr guint kMinMtu = tlx::rtp::kHeaderSize + tlx::rtp::kExtendedSequenceSize + tlx::rtp::kLineHeaderSize + kPgroup;

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("video/x-raw, format=(string)UYVY, width=(int)[ 1, 32767 ], height=(int)[ 1, 32767 ]"));
TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE(
    "src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
    TLX_STATIC_CAPS("application/x-rtp, media=(string)video, encoding-name=(string)RAW, clock-rate=(int)90000, "
                    "payload=(int)[ 96, 127 ], sampling=(string)YCbCr-4:2:2, depth=(string)8, "
                    "width=(int)[ 1, 32767 ], height=(int)[ 1, 32767 ]"));

struct State {
  tlx::rtp::PaySettings pay;
  tlx::rtp::RawVideoLayout layout;
  TlxClockTime frame_duration = TLX_CLOCK_TIME_NONE;  // from the frame rate
  tlx::rtp::OwnedBuffer pending;  // the frame being cut
  tlx::rtp::RawVideoPosition position;
  guint32 frame_timestamp = 0;
  // The time and timestamp the frames count from; none after a flush.
  TlxClockTime anchor_time = TLX_CLOCK_TIME_NONE;
  guint32 anchor_timestamp = 0;
};

struct TlxRtpRawVideoPay {
  TlxBaseTransform parent;
  State state;
};
struct TlxRtpRawVideoPayClass {
  TlxBaseTransformClass parent_class;
};

TlxRtpRawVideoPay *self(gpointer p) { return static_cast<TlxRtpRawVideoPay *>(p); }

void drop_pending(State &s) {
  s.pending.reset();
  s.position = {};
}

const char *colorimetry_for(gint height) {
  return height <= kLargestStandardDefinitionHeight ? "BT601-5" : "BT709-2";
}

void copy_field(const TlxStructure *from, TlxStructure *to, const char *name) {
  if (const GValue *value = tlx_structure_get_value(from, name)) tlx_structure_set_value(to, name, value);
}

// UYVY of a size on one side, the RTP caps of the same size (and frame
// rate) on the other.
TlxCaps *pay_transform_caps(TlxBaseTransform *trans, TlxPadDirection direction, TlxCaps *caps, TlxCaps *filter) {
  const bool to_rtp = direction == TLX_PAD_SINK;
  g_autoptr(TlxCaps) other =
      tlx_static_caps_get(to_rtp ? &src_template.static_caps : &sink_template.static_caps);
  TlxCaps *result = tlx_caps_new_empty();
  for (guint i = 0; i < tlx_caps_get_size(caps); ++i) {
    const TlxStructure *from = tlx_caps_get_structure(caps, i);
    TlxStructure *to = tlx_structure_copy(tlx_caps_get_structure(other, 0));
    for (const char *name : {"width", "height", "framerate"}) copy_field(from, to, name);
    if (to_rtp) {
      tlx_structure_set(to, "payload", G_TYPE_INT, static_cast<gint>(self(trans)->state.pay.payload_type), nullptr);
      gint height = 0;
      if (tlx_structure_get_int(from, "height", &height)) {
        tlx_structure_set(to, "colorimetry", G_TYPE_STRING, colorimetry_for(height), nullptr);
      }
    }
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
  gint width = 0, height = 0;
  // Lines are whole pgroups: an odd width has no place in the payload.
  if (!tlx_structure_get_int(in, "width", &width) || !tlx_structure_get_int(in, "height", &height) || width < 1 ||
      height < 1 || width > kMaxSize || height > kMaxSize || width % kPgroupPixels != 0) {
    return FALSE;
  }
  s.layout = {static_cast<std::size_t>(width) / kPgroupPixels * kPgroup, static_cast<unsigned>(height), kPgroup,
              kPgroupPixels};
  gint num = 0, den = 0;
  s.frame_duration = tlx_structure_get_fraction(in, "framerate", &num, &den) && num > 0 && den > 0
                         ? static_cast<TlxClockTime>(den) * TLX_SECOND / static_cast<TlxClockTime>(num)
                         : TLX_CLOCK_TIME_NONE;
  return TRUE;
}

// The frame's timestamp: counted from the anchor, which the first frame
// after a flush sets where the last frame's timestamps ended.
guint32 frame_timestamp(State &s, TlxClockTime pts) {
  if (!TLX_CLOCK_TIME_IS_VALID(pts)) return s.pay.next_timestamp;
  if (!TLX_CLOCK_TIME_IS_VALID(s.anchor_time) || pts < s.anchor_time) {
    s.anchor_time = pts;
    s.anchor_timestamp = s.pay.next_timestamp;
  }
  return static_cast<guint32>(s.anchor_timestamp + tlx::rtp::ticks_of(pts - s.anchor_time, kClockRate));
}

TlxFlowReturn pay_submit_input(TlxBaseTransform *trans, TlxBuffer *inbuf) {
  State &s = self(trans)->state;
  drop_pending(s);
  if (s.layout.line_bytes == 0) {
    tlx_buffer_unref(inbuf);
    return TLX_FLOW_NOT_NEGOTIATED;
  }
  if (tlx_buffer_get_size(inbuf) < s.layout.line_bytes * s.layout.height) {
    tlx_buffer_unref(inbuf);
    TLX_ELEMENT_ERROR(trans, STREAM, FORMAT, ("a frame is smaller than its size says"), (nullptr));
    return TLX_FLOW_ERROR;
  }
  if (!s.pay.started) s.pay.start();
  s.pending.reset(inbuf);
  const TlxClockTime pts = TLX_BUFFER_PTS(inbuf);
  s.frame_timestamp = frame_timestamp(s, pts);
  TlxClockTime duration = TLX_BUFFER_DURATION(inbuf);
  if (!TLX_CLOCK_TIME_IS_VALID(duration)) duration = s.frame_duration;
  // Where the next frame's timestamp goes on from, if a flush comes first.
  if (TLX_CLOCK_TIME_IS_VALID(duration)) {
    s.pay.next_timestamp = static_cast<guint32>(s.frame_timestamp + tlx::rtp::ticks_of(duration, kClockRate));
  }
  return TLX_FLOW_OK;
}

// The next packet of the pending frame, or nullptr when it is all sent.
TlxBuffer *next_packet(State &s) {
  std::vector<tlx::rtp::LineSegment> segments = tlx::rtp::next_segments(s.layout, s.pay.mtu, s.position);
  if (segments.empty()) return nullptr;
  const std::size_t payload = tlx::rtp::raw_video_payload_size(segments);
  TlxBuffer *packet = tlx_buffer_new_allocate(tlx::rtp::kHeaderSize + payload);
  TlxMapInfo in, out;
  tlx_buffer_map(s.pending.get(), &in, TLX_MAP_READ);
  tlx_buffer_map(packet, &out, TLX_MAP_WRITE);
  const guint32 sequence = s.pay.next_sequence;
  const bool last = s.position.done(s.layout);
  tlx::rtp::Header header;
  header.payload_type = static_cast<std::uint8_t>(s.pay.payload_type);
  header.sequence = static_cast<std::uint16_t>(sequence);
  header.timestamp = s.frame_timestamp;
  header.ssrc = s.pay.ssrc;
  header.marker = last;
  tlx::rtp::write_header(header, std::span<std::uint8_t, tlx::rtp::kHeaderSize>(out.data, tlx::rtp::kHeaderSize));
  tlx::rtp::write_raw_video_payload(segments, s.layout, static_cast<std::uint16_t>(sequence >> 16),
                                    {in.data, in.size}, {out.data + tlx::rtp::kHeaderSize, payload});
  tlx_buffer_unmap(packet, &out);
  tlx_buffer_unmap(s.pending.get(), &in);
  TLX_BUFFER_PTS(packet) = TLX_BUFFER_PTS(s.pending.get());
  TLX_BUFFER_DURATION(packet) = last ? TLX_BUFFER_DURATION(s.pending.get()) : 0;
  s.pay.next_sequence = sequence + 1;
  return packet;
}

TlxFlowReturn pay_generate_output(TlxBaseTransform *trans, TlxBuffer **outbuf) {
  State &s = self(trans)->state;
  *outbuf = nullptr;
  if (tlx_base_transform_is_draining(trans)) {
    // A flush or the end: the next frame counts from a new anchor.
    drop_pending(s);
    s.anchor_time = TLX_CLOCK_TIME_NONE;
    return TLX_FLOW_OK;
  }
  if (!s.pending) return TLX_FLOW_OK;
  *outbuf = next_packet(s);
  if (!*outbuf) drop_pending(s);
  return TLX_FLOW_OK;
}

}  // namespace

G_DEFINE_TYPE(TlxRtpRawVideoPay, tlx_rtp_raw_video_pay, TLX_TYPE_BASE_TRANSFORM)

static void tlx_rtp_raw_video_pay_class_init(TlxRtpRawVideoPayClass *klass) {
  const tlx::rtp::PayClassSteps steps{pay_transform_caps, pay_set_caps, pay_submit_input, pay_generate_output,
                                      &sink_template,     &src_template, "RTP raw video packetizer",
                                      "Packs uncompressed 4:2:2 video into RTP packets", kMinMtu};
  tlx::rtp::init_pay_class_of<TlxRtpRawVideoPay, tlx_rtp_raw_video_pay_get_type>(klass, steps);
}

static void tlx_rtp_raw_video_pay_init(TlxRtpRawVideoPay *pay) { std::construct_at(&pay->state); }
