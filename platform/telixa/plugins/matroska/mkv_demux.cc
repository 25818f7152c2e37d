#include "mkv_demux.h"

#include <tlx/audio/audio_format.h>
#include <tlx/buffer.h>
#include <tlx/debug.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/video/video_format.h>

#include <memory>
#include <vector>

#include "missing_plugin.h"
#include "pending_state.h"
#include "mkv_reader.h"
#include "mkv_streams.h"

namespace {

TlxStaticPadTemplate sink_template = TLX_STATIC_PAD_TEMPLATE(
    "sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("video/x-matroska; video/webm; audio/x-matroska"));
TlxStaticPadTemplate audio_template =
    TLX_STATIC_PAD_TEMPLATE("audio_%u", TLX_PAD_SRC, TLX_PAD_SOMETIMES,
                            TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE("{ U8, S16LE, S16BE, S24LE, S32LE, F32LE, F64LE }")));
TlxStaticPadTemplate video_template =
    TLX_STATIC_PAD_TEMPLATE("video_%u", TLX_PAD_SRC, TLX_PAD_SOMETIMES,
                            TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE("{ I420, Y42B, Y444, GRAY8, UYVY }")));
TlxStaticPadTemplate subtitle_template = TLX_STATIC_PAD_TEMPLATE(
    "subtitle_%u", TLX_PAD_SRC, TLX_PAD_SOMETIMES, TLX_STATIC_CAPS("text/x-raw, format=(string)utf8"));

constexpr std::uint64_t kSecond = 1000000000;

struct Stream {
  tlx::mkv::Track track;
  TlxPad *pad = nullptr;          // borrowed: the element owns it
  std::size_t frame_bytes = 0;    // raw audio: bytes per sample frame
  TlxFlowReturn last = TLX_FLOW_OK;
  bool need_segment = true;
  bool done = false;              // past the segment's stop
  bool seeking = false;           // dropping frames that end before the seek's time
};

// A seek waiting for upstream's bytes from the cluster it asked for.
struct PendingSeek {
  std::uint64_t offset = 0;
  TlxSegment segment = {};
  bool key_unit = false;
  bool scan = false;  // the time may lie past the clusters passed: the reader scans on to it
  std::int64_t look_back = 0;  // ns: the longest frame seen, for the scan
};

class Demuxer final : public tlx::mkv::ReaderSink {
 public:
  explicit Demuxer(TlxElement *element);
  ~Demuxer() override { g_mutex_clear(&lock_); }
  Demuxer(const Demuxer &) = delete;
  Demuxer &operator=(const Demuxer &) = delete;

  void reset();

 private:
  static TlxFlowReturn on_chain(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer);
  static gboolean on_sink_event(TlxPad *pad, TlxObject *parent, TlxEvent *event);
  static gboolean on_src_event(TlxPad *pad, TlxObject *parent, TlxEvent *event);
  static gboolean on_src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query);

  void on_metadata(const tlx::mkv::Metadata &metadata, bool update) override;
  void on_cluster(std::uint64_t offset, std::int64_t time) override;
  bool on_frame(const tlx::mkv::Frame &frame) override;
  bool on_seek(std::uint64_t offset) override;

  TlxFlowReturn take(TlxBuffer *buffer);
  bool sink_event(TlxEvent *event);
  void end_of_stream();
  void add_streams(const tlx::mkv::Metadata &metadata);
  TlxPad *new_pad(const tlx::mkv::Track &track, TlxCaps *caps);
  void announce_metadata(const tlx::mkv::Metadata &metadata);
  void push_all(TlxEvent *event);
  void fail(const std::string &reason);
  Stream *stream_of(std::uint64_t track);
  TlxClockTime frame_duration(const Stream &stream, const tlx::mkv::Frame &frame) const;
  bool before_seek_target(Stream *stream, TlxClockTime pts, TlxClockTime duration);
  void push_segments();
  TlxFlowReturn combine(Stream *stream, TlxFlowReturn ret);
  bool seek(TlxEvent *event);
  void take_up_seek();
  void take_byte_segment(TlxEvent *event);
  bool answer(TlxQuery *query);

  TlxElement *element_;
  TlxPad *sinkpad_ = nullptr;  // borrowed
  tlx::mkv::Reader reader_{this};
  // Streaming thread only.
  std::vector<std::unique_ptr<Stream>> streams_;
  guint counts_[3] = {0, 0, 0};  // pads made per kind, for their names
  TlxFlowReturn stopped_with_ = TLX_FLOW_OK;
  TlxClockTime seek_target_ = TLX_CLOCK_TIME_NONE;  // frames ending before it are dropped
  bool key_unit_ = false;                           // the segment starts at the first frame kept
  bool reading_ahead_ = false;                      // a byte seek of the reader's own is under way
  std::uint64_t resume_at_ = 0;                     // ... to this offset
  bool resume_ = false;                             // its bytes come next
  // Guarded by lock_ (seeks and queries come from other threads).
  GMutex lock_;
  TlxSegment segment_ = {};
  TlxClockTime duration_ = TLX_CLOCK_TIME_NONE;
  std::vector<std::pair<std::int64_t, std::uint64_t>> clusters_;  // time, offset: the clusters passed
  TlxClockTime longest_frame_ = 0;  // the longest frame duration seen, how far back a seek reads
  bool seek_pending_ = false;
  PendingSeek pending_;
  // A seek sent to a pipeline reaches us once through each linked pad: the
  // copies after the first, told by the seqnum, get its answer and no second
  // flush (which could fall after the stream the first restarted had ended).
  guint32 seek_seqnum_ = 0;  // of the last seek taken, 0 for none
  bool seek_taken_ = false;  // its answer
};

Demuxer *demuxer_of(gpointer data) { return static_cast<Demuxer *>(data); }

Demuxer::Demuxer(TlxElement *element) : element_(element) {
  g_mutex_init(&lock_);
  tlx_segment_init(&segment_, TLX_FORMAT_TIME);
  sinkpad_ = tlx_pad_new_from_static_template(&sink_template, "sink");
  tlx_pad_set_chain_function_full(sinkpad_, on_chain, this, nullptr);
  tlx_pad_set_event_function_full(sinkpad_, on_sink_event, this, nullptr);
  tlx_element_add_pad(element, sinkpad_);
}

void Demuxer::reset() {
  reader_.reset();
  for (auto &stream : streams_) {
    if (stream->pad) tlx_element_remove_pad(element_, stream->pad);
  }
  streams_.clear();
  for (guint &count : counts_) count = 0;
  stopped_with_ = TLX_FLOW_OK;
  seek_target_ = TLX_CLOCK_TIME_NONE;
  key_unit_ = false;
  reading_ahead_ = resume_ = false;
  g_mutex_lock(&lock_);
  tlx_segment_init(&segment_, TLX_FORMAT_TIME);
  duration_ = TLX_CLOCK_TIME_NONE;
  clusters_.clear();
  longest_frame_ = 0;
  seek_pending_ = false;
  seek_seqnum_ = 0;
  g_mutex_unlock(&lock_);
}

void Demuxer::fail(const std::string &reason) {
  TLX_ELEMENT_ERROR(element_, STREAM, FORMAT, ("Malformed Matroska stream: %s", reason.c_str()), (NULL));
  tlx::media::abort_waiting_state_changes(element_);
}

// ---- Data ----------------------------------------------------------------------

TlxFlowReturn Demuxer::on_chain(TlxPad *pad, TlxObject *, TlxBuffer *buffer) {
  return demuxer_of(pad->chaindata)->take(buffer);
}

TlxFlowReturn Demuxer::take(TlxBuffer *buffer) {
  TlxMapInfo map;
  tlx::mkv::Status status = tlx::mkv::Status::kOk;
  stopped_with_ = TLX_FLOW_OK;
  if (resume_) {
    resume_ = false;
    reader_.resume_at(resume_at_);
  }
  if (tlx_buffer_map(buffer, &map, TLX_MAP_READ)) {
    status = reader_.push(tlx::ebml::Bytes(map.data, map.size));
    tlx_buffer_unmap(buffer, &map);
  }
  tlx_buffer_unref(buffer);
  switch (status) {
    case tlx::mkv::Status::kOk: return TLX_FLOW_OK;
    case tlx::mkv::Status::kStopped: return stopped_with_;
    case tlx::mkv::Status::kError: break;
  }
  fail(reader_.error());
  return TLX_FLOW_ERROR;
}

Stream *Demuxer::stream_of(std::uint64_t track) {
  for (auto &stream : streams_) {
    if (stream->track.number == track) return stream.get();
  }
  return nullptr;
}

// The block's own duration, else the track's frame duration, else for
// raw audio what its bytes last.
TlxClockTime Demuxer::frame_duration(const Stream &stream, const tlx::mkv::Frame &frame) const {
  if (stream.frame_bytes > 0) {
    const auto rate = static_cast<std::uint64_t>(stream.track.sampling_frequency);
    const std::uint64_t samples = frame.data.size() / stream.frame_bytes;
    return static_cast<TlxClockTime>(static_cast<unsigned __int128>(samples) * kSecond / rate);
  }
  if (frame.duration > 0) return frame.duration;
  if (stream.track.default_duration > 0) return stream.track.default_duration;
  return TLX_CLOCK_TIME_NONE;
}

// After a seek, each stream drops the frames that end before its time;
// the first frame kept of all starts a key-unit seek's segment.
bool Demuxer::before_seek_target(Stream *stream, TlxClockTime pts, TlxClockTime duration) {
  if (!stream->seeking) return false;
  const TlxClockTime end = duration == TLX_CLOCK_TIME_NONE ? pts + 1 : pts + duration;
  if (end <= seek_target_) return true;
  stream->seeking = false;
  if (key_unit_ && pts < seek_target_) {
    g_mutex_lock(&lock_);
    segment_.start = segment_.time = segment_.position = pts;
    g_mutex_unlock(&lock_);
  }
  key_unit_ = false;
  return false;
}

void Demuxer::push_segments() {
  g_mutex_lock(&lock_);
  TlxSegment segment = segment_;
  g_mutex_unlock(&lock_);
  for (auto &stream : streams_) {
    if (!stream->need_segment) continue;
    stream->need_segment = false;
    tlx_pad_push_event(stream->pad, tlx_event_new_segment(&segment));
  }
}

bool Demuxer::on_frame(const tlx::mkv::Frame &frame) {
  Stream *stream = stream_of(frame.track);
  if (!stream || stream->done) return true;
  const TlxClockTime pts = frame.time < 0 ? 0 : static_cast<TlxClockTime>(frame.time);
  const TlxClockTime duration = frame_duration(*stream, frame);
  if (before_seek_target(stream, pts, duration)) return true;
  g_mutex_lock(&lock_);
  if (duration != TLX_CLOCK_TIME_NONE) longest_frame_ = std::max(longest_frame_, duration);
  const guint64 stop = segment_.stop;
  const bool key_units_only = (segment_.flags & TLX_SEGMENT_FLAG_TRICKMODE_KEY_UNITS) != 0;
  g_mutex_unlock(&lock_);
  if (key_units_only && !frame.key) return true;
  push_segments();
  if (stop != G_MAXUINT64 && pts >= stop) {
    stream->done = true;
    tlx_pad_push_event(stream->pad, tlx_event_new_eos());
    TlxFlowReturn ret = combine(stream, TLX_FLOW_EOS);
    if (ret == TLX_FLOW_OK) return true;
    stopped_with_ = ret;
    return false;
  }
  TlxBuffer *buffer = tlx_buffer_new_memdup(frame.data.data(), frame.data.size());
  TLX_BUFFER_PTS(buffer) = pts;
  TLX_BUFFER_DURATION(buffer) = duration;
  const TlxFlowReturn ret = combine(stream, tlx_pad_push(stream->pad, buffer));
  if (ret == TLX_FLOW_OK) return true;
  stopped_with_ = ret;
  return false;
}

// One pad's result for the whole element: errors and flushing at once, an
// unlinked or ended pad only when every pad is.
TlxFlowReturn Demuxer::combine(Stream *stream, TlxFlowReturn ret) {
  stream->last = ret;
  if (ret == TLX_FLOW_OK || ret == TLX_FLOW_FLUSHING || ret < TLX_FLOW_EOS) return ret;
  for (auto &other : streams_) {
    if (other->last != ret) return TLX_FLOW_OK;
  }
  return ret;
}

// The reader reads ahead where the SeekHead points (and comes back) by
// byte seeks upstream, from this thread: without flushing, so that the
// source takes each up at its next block, after a byte segment that tells
// the bytes from there have come.
bool Demuxer::on_seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(G_MAXINT64)) return false;
  g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_BYTES);
  gboolean seekable = FALSE;
  if (tlx_pad_peer_query(sinkpad_, query)) tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  if (!seekable) return false;
  TlxEvent *seek = tlx_event_new_seek(1.0, TLX_FORMAT_BYTES, TLX_SEEK_FLAG_NONE, TLX_SEEK_TYPE_SET,
                                      static_cast<gint64>(offset), TLX_SEEK_TYPE_NONE, -1);
  if (!tlx_pad_push_event(sinkpad_, seek)) return false;
  reading_ahead_ = true;
  resume_at_ = offset;
  return true;
}

void Demuxer::on_cluster(std::uint64_t offset, std::int64_t time) {
  g_mutex_lock(&lock_);
  if (clusters_.empty() || clusters_.back().second < offset) clusters_.emplace_back(time, offset);
  g_mutex_unlock(&lock_);
}

// ---- Streams -------------------------------------------------------------------

TlxPad *Demuxer::new_pad(const tlx::mkv::Track &track, TlxCaps *caps) {
  TlxStaticPadTemplate *templ = &subtitle_template;
  guint kind = 2;
  if (track.type == static_cast<std::uint64_t>(tlx::mkv::TrackType::kAudio)) {
    templ = &audio_template;
    kind = 0;
  } else if (track.type == static_cast<std::uint64_t>(tlx::mkv::TrackType::kVideo)) {
    templ = &video_template;
    kind = 1;
  }
  static constexpr const char *kPrefixes[] = {"audio", "video", "subtitle"};
  g_autofree gchar *name = g_strdup_printf("%s_%u", kPrefixes[kind], counts_[kind]++);
  TlxPad *pad = tlx_pad_new_from_static_template(templ, name);
  tlx_pad_set_event_function_full(pad, on_src_event, this, nullptr);
  tlx_pad_set_query_function_full(pad, on_src_query, this, nullptr);
  tlx_pad_set_active(pad, TRUE);
  g_autofree gchar *path = tlx_object_get_path_string(TLX_OBJECT(element_));
  g_autofree gchar *id = g_strdup_printf("%s/%" G_GUINT64_FORMAT, path, track.number);
  tlx_pad_push_event(pad, tlx_event_new_stream_start(id));
  tlx_pad_push_event(pad, tlx_event_new_caps(caps));
  return pad;
}

void Demuxer::add_streams(const tlx::mkv::Metadata &metadata) {
  for (const tlx::mkv::Track &track : metadata.tracks) {
    bool raw = false;
    g_autoptr(TlxCaps) caps = tlx::mkv::track_caps(track, &raw);
    if (!caps) {
      TLX_ELEMENT_WARNING(element_, STREAM, FORMAT, ("Track %" G_GUINT64_FORMAT " can't be read", track.number),
                          ("codec %s with parameters out of range", track.codec_id.c_str()));
      continue;
    }
    if (!raw) {
      tlx_element_post_message(element_, tlx::media::missing_decoder_message(TLX_OBJECT(element_), caps));
      continue;
    }
    if (stream_of(track.number)) continue;
    auto stream = std::make_unique<Stream>();
    stream->track = track;
    stream->frame_bytes = tlx::mkv::audio_frame_bytes(track);
    stream->pad = new_pad(track, caps);
    streams_.push_back(std::move(stream));
  }
}

// Tags and chapters go out on every pad: one tag list each (a pad keeps
// one tag event until it is linked), the track's own tags before the
// file's. The chapters are posted too, as sinks do not.
void Demuxer::announce_metadata(const tlx::mkv::Metadata &metadata) {
  g_autoptr(TlxTagList) global = tlx::mkv::global_tags(metadata);
  std::unique_ptr<TlxToc, decltype(&tlx_toc_unref)> owned_toc(tlx::mkv::chapters_toc(metadata), tlx_toc_unref);
  TlxToc *toc = owned_toc.get();
  for (auto &stream : streams_) {
    TlxTagList *tags = tlx::mkv::track_tags(metadata, stream->track);
    tlx_tag_list_insert(tags, global, TLX_TAG_MERGE_KEEP);
    tlx_pad_push_event(stream->pad, tlx_event_new_tag(tags));
    if (toc) tlx_pad_push_event(stream->pad, tlx_event_new_toc(toc, FALSE));
  }
  if (toc) tlx_element_post_message(element_, tlx_message_new_toc(TLX_OBJECT(element_), toc, FALSE));
}

void Demuxer::on_metadata(const tlx::mkv::Metadata &metadata, bool update) {
  if (!update) {
    g_mutex_lock(&lock_);
    duration_ = tlx::mkv::duration(metadata.info);
    segment_.duration = duration_;
    g_mutex_unlock(&lock_);
    add_streams(metadata);
  }
  announce_metadata(metadata);
  if (update) return;
  if (metadata.complete) {
    tlx_element_post_message(element_, tlx_message_new_element(TLX_OBJECT(element_),
                                                                tlx_structure_new_empty("metadata-complete")));
  }
  push_segments();
  for (auto &stream : streams_) tlx_element_add_pad(element_, stream->pad);
  tlx_element_no_more_pads(element_);
  if (streams_.empty()) {
    TLX_ELEMENT_ERROR(element_, STREAM, FAILED, ("No track of this Matroska file can be played."),
                      ("%zu tracks, none of them raw audio, raw video or UTF-8 text", metadata.tracks.size()));
    tlx::media::abort_waiting_state_changes(element_);
  }
}

// ---- Events --------------------------------------------------------------------

void Demuxer::push_all(TlxEvent *event) {
  for (auto &stream : streams_) tlx_pad_push_event(stream->pad, tlx_event_ref(event));
  tlx_event_unref(event);
}

void Demuxer::end_of_stream() {
  if (reader_.finish() == tlx::mkv::Status::kError) fail(reader_.error());
  for (auto &stream : streams_) {
    if (!stream->done) tlx_pad_push_event(stream->pad, tlx_event_new_eos());
  }
}

// Upstream's segment after our byte seek: the frames from there belong to
// the segment the seek asked for.
void Demuxer::take_up_seek() {
  g_mutex_lock(&lock_);
  if (!seek_pending_) {
    g_mutex_unlock(&lock_);
    return;
  }
  seek_pending_ = false;
  segment_ = pending_.segment;
  const std::uint64_t offset = pending_.offset;
  seek_target_ = segment_.start;
  key_unit_ = pending_.key_unit;
  const bool scan = pending_.scan;
  const std::int64_t look_back = pending_.look_back;
  g_mutex_unlock(&lock_);
  // A byte seek of the reader's own asked before this one is void.
  reading_ahead_ = resume_ = false;
  const std::int64_t target = static_cast<std::int64_t>(std::min<guint64>(seek_target_, G_MAXINT64));
  reader_.restart_at(offset, scan ? target : tlx::mkv::kNoScan, look_back);
  for (auto &stream : streams_) {
    stream->need_segment = true;
    stream->done = false;
    stream->seeking = true;
    stream->last = TLX_FLOW_OK;
  }
}

gboolean Demuxer::on_sink_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  return demuxer_of(pad->eventdata)->sink_event(event);
}

// Upstream's byte segment: the stream's size, and where the bytes of a
// byte seek of the reader's own begin.
void Demuxer::take_byte_segment(TlxEvent *event) {
  const TlxSegment *segment = nullptr;
  tlx_event_parse_segment(event, &segment);
  if (segment->format == TLX_FORMAT_BYTES && segment->duration != G_MAXUINT64) {
    reader_.set_stream_size(segment->duration);
  }
  if (!reading_ahead_) return;
  reading_ahead_ = false;
  resume_ = true;
}

bool Demuxer::sink_event(TlxEvent *event) {
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_SEGMENT:
      take_byte_segment(event);
      take_up_seek();
      break;
    case TLX_EVENT_EOS: end_of_stream(); break;
    case TLX_EVENT_FLUSH_START:
    case TLX_EVENT_FLUSH_STOP: push_all(event); return true;
    default: break;
  }
  // Upstream's stream, caps and byte segments describe the file, not ours.
  tlx_event_unref(event);
  return true;
}

bool Demuxer::seek(TlxEvent *event) {
  gdouble rate;
  TlxFormat format;
  TlxSeekFlags flags;
  TlxSeekType start_type, stop_type;
  gint64 start, stop;
  tlx_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  if (format != TLX_FORMAT_TIME || (flags & TLX_SEEK_FLAG_INSTANT_RATE_CHANGE)) return false;
  if (rate <= 0) {
    TLX_DEBUG_OBJECT(element_, "refusing a seek at rate %f: Matroska streams play forwards only", rate);
    return false;
  }
  const guint32 seqnum = tlx_event_get_seqnum(event);
  g_mutex_lock(&lock_);
  if (seqnum == seek_seqnum_) {
    const bool taken = seek_taken_;
    g_mutex_unlock(&lock_);
    return taken;
  }
  PendingSeek pending{0, segment_, (flags & TLX_SEEK_FLAG_KEY_UNIT) != 0, false};
  bool ok = start_type != TLX_SEEK_TYPE_SET || start >= 0;
  ok = ok && tlx_segment_do_seek(&pending.segment, rate, TLX_FORMAT_TIME, flags, start_type,
                                 static_cast<guint64>(start), stop_type, static_cast<guint64>(stop), nullptr);
  // The last cluster that starts at or before the time. A block holding
  // the time may lie in a cluster before it (a sound block still sounding
  // when clusters begin at pictures): reading starts at least one cluster
  // earlier, at the last one starting a longest block's time before the
  // time. Frames ending before the time are dropped per stream.
  const auto time = static_cast<std::int64_t>(std::min<guint64>(pending.segment.start, G_MAXINT64));
  const std::int64_t look_back = static_cast<std::int64_t>(std::min<TlxClockTime>(longest_frame_, G_MAXINT64));
  const std::int64_t back_to = time - std::min(look_back, time);
  std::size_t last = clusters_.size(), from = 0;
  for (std::size_t i = 0; i < clusters_.size(); ++i) {
    if (last != clusters_.size() && clusters_[i].first > time) break;
    if (clusters_[i].first <= back_to) from = i;
    last = i;
  }
  const bool found = last != clusters_.size();
  if (found) pending.offset = clusters_[std::min(from, last > 0 ? last - 1 : 0)].second;
  pending.look_back = look_back;
  // Past every cluster passed, the time may lie clusters further on.
  pending.scan = found && last + 1 == clusters_.size();
  ok = ok && found;
  if (ok) {
    pending.segment.position = pending.segment.start;
    pending_ = pending;
    seek_pending_ = true;
  }
  // Copies arriving while upstream seeks are taken as this one succeeding.
  seek_seqnum_ = seqnum;
  seek_taken_ = ok;
  g_mutex_unlock(&lock_);
  if (!ok) return false;
  TlxEvent *bytes = tlx_event_new_seek(1.0, TLX_FORMAT_BYTES, static_cast<TlxSeekFlags>(flags & TLX_SEEK_FLAG_FLUSH),
                                       TLX_SEEK_TYPE_SET, static_cast<gint64>(pending.offset), TLX_SEEK_TYPE_NONE, -1);
  tlx_event_set_seqnum(bytes, seqnum);
  if (tlx_pad_push_event(sinkpad_, bytes)) return true;
  g_mutex_lock(&lock_);
  seek_pending_ = false;
  if (seek_seqnum_ == seqnum) seek_taken_ = false;
  g_mutex_unlock(&lock_);
  return false;
}

gboolean Demuxer::on_src_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  Demuxer *self = demuxer_of(pad->eventdata);
  gboolean handled = FALSE;
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEEK) {
    handled = self->seek(event);
  } else if (TLX_EVENT_TYPE(event) == TLX_EVENT_LATENCY || TLX_EVENT_TYPE(event) == TLX_EVENT_RECONFIGURE) {
    handled = TRUE;
  }
  tlx_event_unref(event);
  return handled;
}

// ---- Queries -------------------------------------------------------------------

bool Demuxer::answer(TlxQuery *query) {
  TlxFormat format = TLX_FORMAT_UNDEFINED;
  g_mutex_lock(&lock_);
  const TlxClockTime duration = duration_;
  g_mutex_unlock(&lock_);
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_DURATION:
      tlx_query_parse_duration(query, &format, nullptr);
      if (format != TLX_FORMAT_TIME || duration == TLX_CLOCK_TIME_NONE) return false;
      tlx_query_set_duration(query, TLX_FORMAT_TIME, static_cast<gint64>(duration));
      return true;
    case TLX_QUERY_SEEKING: {
      tlx_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != TLX_FORMAT_TIME) return false;
      g_autoptr(TlxQuery) bytes = tlx_query_new_seeking(TLX_FORMAT_BYTES);
      gboolean seekable = FALSE;
      if (tlx_pad_peer_query(sinkpad_, bytes)) tlx_query_parse_seeking(bytes, nullptr, &seekable, nullptr, nullptr);
      const gint64 end = duration == TLX_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(duration);
      tlx_query_set_seeking(query, TLX_FORMAT_TIME, seekable, 0, end);
      return true;
    }
    default: return false;
  }
}

gboolean Demuxer::on_src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  Demuxer *self = demuxer_of(pad->querydata);
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_DURATION:
    case TLX_QUERY_SEEKING: return self->answer(query);
    case TLX_QUERY_CAPS: {
      g_autoptr(TlxCaps) caps = tlx_pad_get_current_caps(pad);
      if (!caps) return tlx_pad_query_default(pad, parent, query);
      TlxCaps *filter = nullptr;
      tlx_query_parse_caps(query, &filter);
      g_autoptr(TlxCaps) result = filter ? tlx_caps_intersect(filter, caps) : tlx_caps_ref(caps);
      tlx_query_set_caps_result(query, result);
      return TRUE;
    }
    default: return tlx_pad_query_default(pad, parent, query);
  }
}

struct TlxMkvDemux {
  TlxElement parent;
  std::unique_ptr<Demuxer> demuxer;  // built in init, destroyed in finalize
};
struct TlxMkvDemuxClass {
  TlxElementClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(TlxMkvDemux, tlx_mkv_demux, TLX_TYPE_ELEMENT)

static TlxStateChangeReturn mkv_demux_change_state(TlxElement *element, TlxStateChange transition) {
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(tlx_mkv_demux_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    auto *self = reinterpret_cast<TlxMkvDemux *>(element);
    TlxPad *sinkpad = TLX_PAD(element->sinkpads->data);
    TLX_PAD_STREAM_LOCK(sinkpad);
    self->demuxer->reset();
    TLX_PAD_STREAM_UNLOCK(sinkpad);
  }
  return ret;
}

static void tlx_mkv_demux_finalize(GObject *object) {
  std::destroy_at(&reinterpret_cast<TlxMkvDemux *>(object)->demuxer);
  G_OBJECT_CLASS(tlx_mkv_demux_parent_class)->finalize(object);
}

static void tlx_mkv_demux_class_init(TlxMkvDemuxClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_mkv_demux_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = mkv_demux_change_state;
  tlx_element_class_add_static_pad_template(element_class, &sink_template);
  tlx_element_class_add_static_pad_template(element_class, &audio_template);
  tlx_element_class_add_static_pad_template(element_class, &video_template);
  tlx_element_class_add_static_pad_template(element_class, &subtitle_template);
  tlx_element_class_set_metadata(element_class, "Matroska reader", "Codec/Demuxer",
                                 "Reads the raw audio, raw video and text tracks, tags, chapters and attachments of "
                                 "Matroska files",
                                 "The Telixa developers");
}

static void tlx_mkv_demux_init(TlxMkvDemux *self) {
  std::construct_at(&self->demuxer, std::make_unique<Demuxer>(TLX_ELEMENT(self)));
}
