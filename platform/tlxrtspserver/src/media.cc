#include "media.h"

#include <tlx/basesink.h>
#include <tlx/bin.h>
#include <tlx/bus.h>
#include <tlx/elementfactory.h>
#include <tlx/event.h>
#include <tlx/message.h>
#include <tlx/pipeline.h>
#include <tlx/structure.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "rtcp.h"
#include "rtp_packet.h"

namespace tlx::rtsp {

namespace {

constexpr unsigned kFirstPayloadType = 96;
constexpr unsigned kLastPayloadType = 127;
constexpr gint64 kReportIntervalUs = 5 * G_USEC_PER_SEC;
constexpr const char *kCname = "rtsp-server";
// What a stream's queue holds at most (besides its count of buffers): a
// few large raw video frames.
constexpr guint kMaxQueuedBytes = 16 << 20;

}  // namespace

// The last packet the sink sent, from which the next one's sequence
// number and timestamp follow.
struct SentPacket {
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::size_t payload_size = 0;
  TlxClockTime duration = 0;  // of the media it ends; 0 within a video frame
};
// The packet the sink will send next, known when a flush emptied it.
struct NextPacket {
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
};
// The last packet that reached the sink: while paused (or prerolled after
// a seek) it waits there, the next to go out.
struct ArrivedPacket {
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  TlxClockTime pts = TLX_CLOCK_TIME_NONE;
};
struct PacketSinkState {
  std::mutex lock;
  std::shared_ptr<RtpOutput> output;  // guarded by lock
  std::optional<SentPacket> last;     // guarded by lock; none before the first
  // Guarded by lock: set by a flush, until the next packet is sent.
  std::optional<NextPacket> upcoming;
  std::optional<ArrivedPacket> waiting;  // guarded by lock: arrived, not yet sent
  unsigned flushes = 0;               // guarded by lock
  // guarded by lock: the count of flushes when a packet or the end last
  // arrived, so that a seek is through once this passes the count before it
  unsigned flushes_settled = 0;
  // guarded by lock: after a flush the stream's times start again, so a
  // report comes with the first packet
  bool report_first = false;
  TlxPadChainFunction base_chain = nullptr;  // the base sink's, which the sink's own calls on
  TlxElement *packetizer = nullptr;   // borrowed: the pipeline holds it; set before the sink runs
  // The sender's figures for RTCP, on the streaming thread only.
  SenderState sender;
  TlxSegment segment{};           // of the packets arriving; valid once have_segment
  bool have_segment = false;
  TlxClockTime last_pts = TLX_CLOCK_TIME_NONE;  // of the last packet sent
  gint64 last_report_us = 0;      // monotonic; 0 before the first report
  TlxClockTime last_duration = 0;  // of the last packet sent, ns
};
// The sink at the end of a stream: hands each packet to the stream's
// output, if it has one yet (a stream the client did not set up is
// dropped).
struct TlxRtspPacketSink {
  TlxBaseSink parent;
  PacketSinkState state;
};
struct TlxRtspPacketSinkClass {
  TlxBaseSinkClass parent_class;
};

}  // namespace tlx::rtsp

using TlxRtspPacketSink = tlx::rtsp::TlxRtspPacketSink;
using TlxRtspPacketSinkClass = tlx::rtsp::TlxRtspPacketSinkClass;

G_DEFINE_TYPE(TlxRtspPacketSink, tlx_rtsp_packet_sink, TLX_TYPE_BASE_SINK)

namespace {

TlxStaticPadTemplate packet_sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("application/x-rtp"));

// A packet that starts before a forward segment (the block of sound that
// holds a seek's time) is due before the segment's start by as much.
std::optional<gint64> signed_running_time(const TlxSegment &segment, TlxClockTime pts) {
  if (pts < segment.start && segment.rate > 0) {
    const guint64 at_start = tlx_segment_to_running_time(&segment, TLX_FORMAT_TIME, segment.start);
    if (!TLX_CLOCK_TIME_IS_VALID(at_start)) return std::nullopt;
    return static_cast<gint64>(at_start) - static_cast<gint64>((segment.start - pts) / segment.rate);
  }
  const guint64 running = tlx_segment_to_running_time(&segment, TLX_FORMAT_TIME, pts);
  if (!TLX_CLOCK_TIME_IS_VALID(running)) return std::nullopt;
  return static_cast<gint64>(running);
}

// The wall-clock time at which a packet of this timestamp was due, which
// is the instant its RTP timestamp stands for. It goes out later by however
// late the streaming thread is, which differs between the streams of a
// session (and the first block of sound after a seek starts before the
// seek's time): reports stamped with the time they went out put one stream
// off against another (sound a tenth of a second off after a seek). Now
// when the packet has no time or the sink no clock.
gint64 due_real_time_us(TlxRtspPacketSink *sink, TlxClockTime pts) {
  const gint64 now = g_get_real_time();
  const tlx::rtsp::PacketSinkState &s = sink->state;
  if (!TLX_CLOCK_TIME_IS_VALID(pts) || !s.have_segment) return now;
  const std::optional<gint64> running = signed_running_time(s.segment, pts);
  if (!running) return now;
  TlxClock *clock = tlx_element_get_clock(TLX_ELEMENT(sink));
  if (clock == nullptr) return now;
  const gint64 clock_now = static_cast<gint64>(tlx_clock_get_time(clock));
  tlx_object_unref(clock);
  const gint64 due = static_cast<gint64>(tlx_element_get_base_time(TLX_ELEMENT(sink))) + *running;
  return now - (clock_now - due) / 1000;
}

// A sender report for the packet just sent, due at wall-clock time
// due_us, with the goodbye at the end of the stream.
void send_report(tlx::rtsp::PacketSinkState &s, tlx::rtsp::RtpOutput &output, gint64 due_us, bool bye) {
  s.sender.ntp_time = tlx::rtsp::ntp_time_of(due_us);
  const std::vector<std::uint8_t> report = tlx::rtsp::compound_report(s.sender, tlx::rtsp::kCname, bye);
  output.send_rtcp(report);
}

// At the end of the stream a client that got packets is told goodbye, so
// that it stops waiting for more. The end of stream comes as soon as the
// last packet is sent; the goodbye waits until that packet has played, or
// a client reading RTP and RTCP apart could take it before the packet.
//
// After a flush (a seek) the next packet is the first the packetizer makes
// from then on: its numbers are taken now, before the stream starts again.
gboolean packet_sink_event(TlxBaseSink *base, TlxEvent *event) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(base);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEGMENT) {
    tlx_event_copy_segment(event, &sink->state.segment);
    sink->state.have_segment = sink->state.segment.format == TLX_FORMAT_TIME;
    return TRUE;
  }
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_FLUSH_STOP) {
    guint sequence = 0, timestamp = 0;
    g_object_get(sink->state.packetizer, "seqnum", &sequence, "timestamp", &timestamp, nullptr);
    std::lock_guard lock(sink->state.lock);
    sink->state.upcoming = tlx::rtsp::NextPacket{static_cast<std::uint16_t>(sequence), timestamp};
    sink->state.waiting.reset();
    sink->state.flushes += 1;
    sink->state.report_first = true;
    return TRUE;
  }
  if (TLX_EVENT_TYPE(event) != TLX_EVENT_EOS) return TRUE;
  {
    std::lock_guard lock(sink->state.lock);
    sink->state.flushes_settled = sink->state.flushes;
  }
  g_usleep(static_cast<gulong>(std::min<TlxClockTime>(sink->state.last_duration, TLX_SECOND) / 1000));
  std::shared_ptr<tlx::rtsp::RtpOutput> output;
  {
    std::lock_guard lock(sink->state.lock);
    output = sink->state.output;
  }
  if (output && sink->state.sender.packets > 0)
    send_report(sink->state, *output, due_real_time_us(sink, sink->state.last_pts), true);
  return TRUE;
}

TlxFlowReturn packet_sink_render(TlxBaseSink *base, TlxBuffer *buffer) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(base);
  TlxMapInfo map;
  if (!tlx_buffer_map(buffer, &map, TLX_MAP_READ)) return TLX_FLOW_ERROR;
  tlx::rtsp::PacketSinkState &s = sink->state;
  auto parsed = tlx::rtp::parse_packet({map.data, map.size});
  std::shared_ptr<tlx::rtsp::RtpOutput> output;
  bool report_first = false;
  const TlxClockTime duration =
      TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_DURATION(buffer)) ? TLX_BUFFER_DURATION(buffer) : 0;
  {
    std::lock_guard lock(s.lock);
    output = s.output;
    if (parsed) {
      s.last = tlx::rtsp::SentPacket{parsed->header.sequence, parsed->header.timestamp, parsed->payload_size, duration};
    }
    s.upcoming.reset();
    s.waiting.reset();
    report_first = std::exchange(s.report_first, false);
  }
  if (output && parsed) {
    output->send({map.data, map.size});
    s.sender.ssrc = parsed->header.ssrc;
    s.sender.rtp_timestamp = parsed->header.timestamp;
    s.sender.packets += 1;
    s.sender.octets += static_cast<std::uint32_t>(parsed->payload_size);
    s.last_duration = duration;
    s.last_pts = TLX_BUFFER_PTS(buffer);
    const gint64 now = g_get_monotonic_time();
    if (report_first || s.last_report_us == 0 || now - s.last_report_us >= tlx::rtsp::kReportIntervalUs) {
      s.last_report_us = now;
      send_report(s, *output, due_real_time_us(sink, TLX_BUFFER_PTS(buffer)), false);
    }
  }
  tlx_buffer_unmap(buffer, &map);
  return TLX_FLOW_OK;
}

// Every packet is noted as it arrives, before the base sink holds it for
// the preroll or the clock.
TlxFlowReturn packet_sink_chain(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(parent);
  TlxMapInfo map;
  if (tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    if (auto parsed = tlx::rtp::parse_packet({map.data, map.size})) {
      std::lock_guard lock(sink->state.lock);
      sink->state.waiting =
          tlx::rtsp::ArrivedPacket{parsed->header.sequence, parsed->header.timestamp, TLX_BUFFER_PTS(buffer)};
      sink->state.flushes_settled = sink->state.flushes;
    }
    tlx_buffer_unmap(buffer, &map);
  }
  return sink->state.base_chain(pad, parent, buffer);
}

void set_sink_output(TlxElement *element, std::shared_ptr<tlx::rtsp::RtpOutput> output) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(element);
  std::lock_guard lock(sink->state.lock);
  sink->state.output = std::move(output);
}

std::optional<tlx::rtsp::SentPacket> sink_last_packet(TlxElement *element) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(element);
  std::lock_guard lock(sink->state.lock);
  return sink->state.last;
}

std::optional<tlx::rtsp::ArrivedPacket> sink_waiting_packet(TlxElement *element) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(element);
  std::lock_guard lock(sink->state.lock);
  return sink->state.waiting;
}

std::optional<tlx::rtsp::NextPacket> sink_upcoming_packet(TlxElement *element) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(element);
  std::lock_guard lock(sink->state.lock);
  return sink->state.upcoming;
}

unsigned sink_flushes(TlxElement *element) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(element);
  std::lock_guard lock(sink->state.lock);
  return sink->state.flushes;
}

unsigned sink_flushes_settled(TlxElement *element) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(element);
  std::lock_guard lock(sink->state.lock);
  return sink->state.flushes_settled;
}

void set_sink_packetizer(TlxElement *element, TlxElement *packetizer) {
  reinterpret_cast<TlxRtspPacketSink *>(element)->state.packetizer = packetizer;
}

bool sink_has_output(TlxElement *element) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(element);
  std::lock_guard lock(sink->state.lock);
  return sink->state.output != nullptr;
}

}  // namespace

static void tlx_rtsp_packet_sink_finalize(GObject *object) {
  auto *sink = reinterpret_cast<TlxRtspPacketSink *>(object);
  std::destroy_at(&sink->state);
  G_OBJECT_CLASS(tlx_rtsp_packet_sink_parent_class)->finalize(object);
}

static void tlx_rtsp_packet_sink_class_init(TlxRtspPacketSinkClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_rtsp_packet_sink_finalize;
  TLX_BASE_SINK_CLASS(klass)->render = packet_sink_render;
  TLX_BASE_SINK_CLASS(klass)->event = packet_sink_event;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &packet_sink_template);
  tlx_element_class_set_metadata(element_class, "RTSP packet sink", "Sink/Network",
                                 "Hands RTP packets to an RTSP client's transport", "The Telixa developers");
}

static void tlx_rtsp_packet_sink_init(TlxRtspPacketSink *sink) {
  std::construct_at(&sink->state);
  tlx_base_sink_set_sync(TLX_BASE_SINK(sink), TRUE);
  TlxPad *pad = TLX_BASE_SINK(sink)->sinkpad;
  sink->state.base_chain = pad->chainfunc;
  tlx_pad_set_chain_function(pad, packet_sink_chain);
}

namespace tlx::rtsp {

struct MediaStream {
  TlxElement *packetizer = nullptr;  // borrowed: the pipeline holds it
  TlxElement *sink = nullptr;        // borrowed
  SdpStream format;
};

// What pad-added collects on the streaming thread while the pipeline
// prerolls.
struct MediaBuilder {
  Media *media = nullptr;
  std::mutex lock;
  std::atomic<bool> no_more_pads{false};
  std::string error;    // a branch that could not be made
  std::string missing;  // why a stream was dropped: its elements are not installed

  static void on_pad_added(TlxElement *, TlxPad *pad, gpointer data);
  static void on_no_more_pads(TlxElement *, gpointer data) {
    static_cast<MediaBuilder *>(data)->no_more_pads = true;
  }
  void add_branch(TlxPad *pad, SdpStream::Kind kind);
  void drop_stream(TlxPad *pad);
  TlxPadLinkReturn link_through_queue(TlxPad *pad, TlxElement *first);
};

namespace {

// Audio or video, from the pad's caps; none for anything else.
std::optional<SdpStream::Kind> stream_kind(TlxPad *pad) {
  g_autoptr(TlxCaps) caps = tlx_pad_get_current_caps(pad);
  if (!caps) caps = tlx_pad_query_caps(pad, nullptr);
  if (!caps || tlx_caps_is_any(caps) || tlx_caps_get_size(caps) == 0) return std::nullopt;
  const gchar *name = tlx_structure_get_name(tlx_caps_get_structure(caps, 0));
  if (g_str_has_prefix(name, "audio/")) return SdpStream::Kind::kAudio;
  if (g_str_has_prefix(name, "video/")) return SdpStream::Kind::kVideo;
  return std::nullopt;
}

// The converter and packetizer of each kind of stream.
struct BranchElements {
  const char *convert, *packetizer;
};
BranchElements branch_elements(SdpStream::Kind kind) {
  return kind == SdpStream::Kind::kVideo ? BranchElements{"videoformat", "rtp-raw-video"}
                                         : BranchElements{"audioformat", "rtp-l16"};
}

}  // namespace

// Links a stream to the first element of its branch through a queue of its
// own: the streams of one demuxer come from one thread, which would stop
// at the first sink that prerolls while the others still wait for data.
// Without a queue element the stream is linked directly.
TlxPadLinkReturn MediaBuilder::link_through_queue(TlxPad *pad, TlxElement *first) {
  g_autoptr(TlxPad) first_pad = tlx_element_get_static_pad(first, "sink");
  TlxElement *queue = tlx_element_factory_make("queue", nullptr);
  if (!queue) return tlx_pad_link(pad, first_pad);
  g_object_set(queue, "max-size-bytes", kMaxQueuedBytes, nullptr);
  tlx_bin_add(TLX_BIN(media->pipeline_), queue);
  g_autoptr(TlxPad) queue_src = tlx_element_get_static_pad(queue, "src");
  g_autoptr(TlxPad) queue_sink = tlx_element_get_static_pad(queue, "sink");
  tlx_pad_link(queue_src, first_pad);
  tlx_element_sync_state_with_parent(queue);
  return tlx_pad_link(pad, queue_sink);
}

void MediaBuilder::drop_stream(TlxPad *pad) {
  TlxElement *sink = tlx_element_factory_make("nullsink", nullptr);
  if (!sink) return;
  tlx_bin_add(TLX_BIN(media->pipeline_), sink);
  tlx_element_sync_state_with_parent(sink);
  link_through_queue(pad, sink);
}

void MediaBuilder::add_branch(TlxPad *pad, SdpStream::Kind kind) {
  std::lock_guard guard(lock);
  const unsigned payload_type = kFirstPayloadType + static_cast<unsigned>(media->streams_.size());
  if (payload_type > kLastPayloadType) return drop_stream(pad);
  const BranchElements names = branch_elements(kind);
  TlxElement *convert = tlx_element_factory_make(names.convert, nullptr);
  TlxElement *packetizer = tlx_element_factory_make(names.packetizer, nullptr);
  if (!convert || !packetizer) {
    for (TlxElement *e : {convert, packetizer}) {
      if (e) tlx_object_unref(tlx_object_ref_sink(e));
    }
    // Only this stream goes: the others may still be served.
    missing = std::string("no ") + names.convert + " or " + names.packetizer + " element is installed";
    return drop_stream(pad);
  }
  g_object_set(packetizer, "pt", payload_type, nullptr);
  TlxElement *sink = TLX_ELEMENT(g_object_new(tlx_rtsp_packet_sink_get_type(), nullptr));
  set_sink_packetizer(sink, packetizer);
  tlx_bin_add_many(TLX_BIN(media->pipeline_), convert, packetizer, sink, nullptr);
  tlx_element_link_many(convert, packetizer, sink, nullptr);
  for (TlxElement *e : {sink, packetizer, convert}) tlx_element_sync_state_with_parent(e);
  if (link_through_queue(pad, convert) != TLX_PAD_LINK_OK) {
    error = std::string("a decoded stream does not link to ") + names.packetizer;
    return;
  }
  auto stream = std::make_unique<MediaStream>();
  stream->packetizer = packetizer;
  stream->sink = sink;
  stream->format.kind = kind;
  stream->format.payload_type = payload_type;
  media->streams_.push_back(std::move(stream));
}

void MediaBuilder::on_pad_added(TlxElement *, TlxPad *pad, gpointer data) {
  auto *builder = static_cast<MediaBuilder *>(data);
  if (const auto kind = stream_kind(pad)) {
    builder->add_branch(pad, *kind);
  } else {
    std::lock_guard guard(builder->lock);
    builder->drop_stream(pad);
  }
}

namespace {

// The rate and channels the packetizer negotiated.
// The caps the stream's packetizer has agreed on its output (a new
// reference), or NULL while it has none.
TlxCaps *agreed_caps(const MediaStream &stream) {
  g_autoptr(TlxPad) pad = tlx_element_get_static_pad(stream.packetizer, "src");
  g_autoptr(TlxCaps) caps = pad ? tlx_pad_get_current_caps(pad) : nullptr;
  return caps && tlx_caps_get_size(caps) > 0 ? static_cast<TlxCaps *>(g_steal_pointer(&caps)) : nullptr;
}

bool has_format(const MediaStream &stream) {
  g_autoptr(TlxCaps) caps = agreed_caps(stream);
  return caps != nullptr;
}

std::string string_field(const TlxStructure *s, const char *name) {
  const gchar *value = tlx_structure_get_string(s, name);
  return value ? value : "";
}

// Takes what the session description states of the stream from the
// packetizer's agreed caps: the clock rate, and the channels or the frame
// format.
void read_format(MediaStream &stream) {
  g_autoptr(TlxCaps) caps = agreed_caps(stream);
  if (!caps) return;
  const TlxStructure *s = tlx_caps_get_structure(caps, 0);
  SdpStream &f = stream.format;
  tlx_structure_get_int(s, "clock-rate", &f.clock_rate);
  tlx_structure_get_int(s, "channels", &f.channels);
  if (f.kind != SdpStream::Kind::kVideo) return;
  tlx_structure_get_int(s, "width", &f.width);
  tlx_structure_get_int(s, "height", &f.height);
  f.sampling = string_field(s, "sampling");
  f.depth = string_field(s, "depth");
  f.colorimetry = string_field(s, "colorimetry");
  if (!tlx_structure_get_fraction(s, "framerate", &f.framerate_num, &f.framerate_den)) {
    f.framerate_num = f.framerate_den = 0;
  }
}

guint uint_property(TlxElement *element, const char *name) {
  guint value = 0;
  g_object_get(element, name, &value, nullptr);
  return value;
}

}  // namespace

Media::Media() = default;

Media::~Media() {
  if (!pipeline_) return;
  tlx_element_set_state(pipeline_, TLX_STATE_NULL);
  tlx_object_unref(pipeline_);
}

std::unique_ptr<Media> Media::start(TlxRtspMediaFactory *factory, const std::string &path, gint64 timeout_us,
                                    GError **error) {
  auto media = std::make_unique<Media>();
  media->path_ = path;
  media->deadline_us_ = g_get_monotonic_time() + timeout_us;
  media->source_ = TLX_RTSP_MEDIA_FACTORY_GET_CLASS(factory)->create_source(factory, error);
  if (!media->source_) return nullptr;
  media->pipeline_ = tlx_pipeline_new(nullptr);
  tlx_object_ref_sink(media->pipeline_);
  tlx_bin_add(TLX_BIN(media->pipeline_), media->source_);
  media->builder_ = std::make_unique<MediaBuilder>();
  media->builder_->media = media.get();
  media->pad_added_ = g_signal_connect(media->source_, "pad-added", G_CALLBACK(MediaBuilder::on_pad_added),
                                       media->builder_.get());
  media->no_more_pads_ = g_signal_connect(media->source_, "no-more-pads",
                                          G_CALLBACK(MediaBuilder::on_no_more_pads), media->builder_.get());
  if (tlx_element_set_state(media->pipeline_, TLX_STATE_PAUSED) == TLX_STATE_CHANGE_FAILURE) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the media does not start");
    return nullptr;
  }
  return media;
}

// Every stream the source gave has reached its sink, and the pipeline is
// paused. A sink added late is not yet counted by the pipeline, so each
// one is asked.
bool Media::prerolled() {
  if (!builder_->no_more_pads) return false;
  TlxState state = TLX_STATE_VOID_PENDING;
  if (tlx_element_get_state(pipeline_, &state, nullptr, 0) != TLX_STATE_CHANGE_SUCCESS || state != TLX_STATE_PAUSED) {
    return false;
  }
  // A sink not yet brought to PAUSED answers its state at once too, so the
  // state itself is checked, and its packetizer must have agreed its format.
  std::lock_guard guard(builder_->lock);
  for (const auto &stream : streams_) {
    if (tlx_element_get_state(stream->sink, &state, nullptr, 0) != TLX_STATE_CHANGE_SUCCESS ||
        state != TLX_STATE_PAUSED || !has_format(*stream)) {
      return false;
    }
  }
  return true;
}

// The handlers go; the builder stays until the pipeline has stopped, for a
// streaming thread that may still be inside one.
void Media::finish_preroll() {
  g_signal_handler_disconnect(source_, pad_added_);
  g_signal_handler_disconnect(source_, no_more_pads_);
}

Media::Readiness Media::poll(GError **error) {
  if (readiness_ != Readiness::kPending) return readiness_;
  g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
  if (TlxMessage *message = tlx_bus_pop_filtered(bus, TLX_MESSAGE_ERROR)) {
    tlx_message_parse_error(message, error, nullptr);
    tlx_message_unref(message);
    finish_preroll();
    return readiness_ = Readiness::kFailed;
  }
  if (!prerolled()) {
    if (g_get_monotonic_time() <= deadline_us_) return Readiness::kPending;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the media did not preroll in time");
    finish_preroll();
    return readiness_ = Readiness::kFailed;
  }
  finish_preroll();
  std::string fault;
  {
    std::lock_guard guard(builder_->lock);
    fault = !builder_->error.empty()   ? builder_->error
            : !streams_.empty()        ? ""
            : !builder_->missing.empty() ? builder_->missing
                                         : "the media has no audio or video stream";
  }
  if (!fault.empty()) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, fault.c_str());
    return readiness_ = Readiness::kFailed;
  }
  for (auto &stream : streams_) read_format(*stream);
  gint64 duration = -1;
  if (tlx_element_query_duration(pipeline_, TLX_FORMAT_TIME, &duration) && duration >= 0) {
    duration_ = static_cast<std::uint64_t>(duration);
  }
  // No one reads the bus while the media plays.
  tlx_bus_set_flushing(bus, TRUE);
  return readiness_ = Readiness::kReady;
}

const SdpStream &Media::stream_format(std::size_t stream) const { return streams_.at(stream)->format; }

std::uint64_t Media::position() const {
  gint64 position = -1;
  if (!tlx_element_query_position(pipeline_, TLX_FORMAT_TIME, &position) || position < 0) return 0;
  return static_cast<std::uint64_t>(position);
}

void Media::set_output(std::size_t stream, std::shared_ptr<RtpOutput> output) {
  set_sink_output(streams_.at(stream)->sink, std::move(output));
}

bool Media::has_output(std::size_t stream) const { return sink_has_output(streams_.at(stream)->sink); }

std::uint32_t Media::ssrc(std::size_t stream) const { return uint_property(streams_.at(stream)->packetizer, "ssrc"); }

// The packet the sink holds while paused was made already, so the next
// packet to go out follows the last one sent, not the packetizer's count.
std::uint16_t Media::next_sequence(std::size_t stream) const {
  const MediaStream &s = *streams_.at(stream);
  if (auto waiting = sink_waiting_packet(s.sink)) return waiting->sequence;
  if (auto upcoming = sink_upcoming_packet(s.sink)) return upcoming->sequence;
  if (auto last = sink_last_packet(s.sink)) return static_cast<std::uint16_t>(last->sequence + 1);
  return static_cast<std::uint16_t>(uint_property(s.packetizer, "seqnum-offset"));
}

// An audio packet's timestamp counts the frames before it; a video packet
// carries its frame's, and the next frame's follows by its duration.
std::uint32_t Media::next_timestamp(std::size_t stream) const {
  const MediaStream &s = *streams_.at(stream);
  if (auto waiting = sink_waiting_packet(s.sink)) return waiting->timestamp;
  if (auto upcoming = sink_upcoming_packet(s.sink)) return upcoming->timestamp;
  if (auto last = sink_last_packet(s.sink)) {
    if (s.format.kind == SdpStream::Kind::kVideo) {
      const auto rate = static_cast<std::uint64_t>(std::max(s.format.clock_rate, 1));
      return static_cast<std::uint32_t>(last->timestamp + tlx::rtp::ticks_of(last->duration, rate));
    }
    const auto frame_size = static_cast<std::size_t>(2 * std::max(s.format.channels, 1));
    return static_cast<std::uint32_t>(last->timestamp + last->payload_size / frame_size);
  }
  return uint_property(s.packetizer, "timestamp-offset");
}

// The packet waiting in the sink knows its time: the timestamp at npt_ns
// is counted back (or on) from it, so that every stream's timestamp names
// the same moment even where a stream's first packet after a seek starts
// a little after it.
std::uint32_t Media::timestamp_at(std::size_t stream, std::uint64_t npt_ns) const {
  const MediaStream &s = *streams_.at(stream);
  const auto waiting = sink_waiting_packet(s.sink);
  if (!waiting || !TLX_CLOCK_TIME_IS_VALID(waiting->pts) || s.format.clock_rate <= 0) return next_timestamp(stream);
  const auto rate = static_cast<std::uint64_t>(s.format.clock_rate);
  auto ticks = [rate](std::uint64_t ns) { return tlx::rtp::ticks_of(ns, rate); };
  return waiting->pts >= npt_ns ? static_cast<std::uint32_t>(waiting->timestamp - ticks(waiting->pts - npt_ns))
                                : static_cast<std::uint32_t>(waiting->timestamp + ticks(npt_ns - waiting->pts));
}

bool Media::play() {
  playing_ = tlx_element_set_state(pipeline_, TLX_STATE_PLAYING) != TLX_STATE_CHANGE_FAILURE;
  return playing_;
}

bool Media::pause() {
  const bool ok = tlx_element_set_state(pipeline_, TLX_STATE_PAUSED) != TLX_STATE_CHANGE_FAILURE;
  if (ok) playing_ = false;
  return ok;
}

bool Media::seek(std::uint64_t start_ns, std::optional<std::uint64_t> end_ns, gint64 timeout_us) {
  if (playing_ && !pause()) return false;
  flushes_before_.clear();
  for (const auto &stream : streams_) flushes_before_.push_back(sink_flushes(stream->sink));
  const guint flags = TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE;
  if (!tlx_element_seek(pipeline_, 1.0, TLX_FORMAT_TIME, flags, TLX_SEEK_TYPE_SET, static_cast<gint64>(start_ns),
                        end_ns ? TLX_SEEK_TYPE_SET : TLX_SEEK_TYPE_NONE, end_ns ? static_cast<gint64>(*end_ns) : -1)) {
    return false;
  }
  seeked_ = true;
  end_ = end_ns;
  deadline_us_ = g_get_monotonic_time() + timeout_us;
  return true;
}

// Each sink has seen the seek's flush and holds data again (or the end):
// the first packet after the flush is what the answer's RTP-Info counts
// from. (Counting from the flush alone answered, under load, before the
// packet came, from the packetizer's figures, which name the seek's time
// where a block of sound starts before it.)
Media::Readiness Media::poll_seek() {
  bool settled = flushes_before_.size() == streams_.size();
  for (std::size_t i = 0; settled && i < streams_.size(); ++i) {
    TlxState state = TLX_STATE_VOID_PENDING;
    settled = sink_flushes_settled(streams_[i]->sink) > flushes_before_[i] &&
              tlx_element_get_state(streams_[i]->sink, &state, nullptr, 0) == TLX_STATE_CHANGE_SUCCESS &&
              state == TLX_STATE_PAUSED;
  }
  if (settled) return Readiness::kReady;
  return g_get_monotonic_time() <= deadline_us_ ? Readiness::kPending : Readiness::kFailed;
}

bool Media::at_start() const {
  if (seeked_) return false;
  return std::none_of(streams_.begin(), streams_.end(),
                      [](const auto &stream) { return sink_last_packet(stream->sink).has_value(); });
}

}  // namespace tlx::rtsp
