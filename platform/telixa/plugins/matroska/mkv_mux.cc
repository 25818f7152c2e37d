// "mkv-mux" (mkv_mux.h): the tracks, the order blocks go out in, and the
// file's parts.
#include "mkv_mux.h"

#include <tlx/audio/audio.h>
#include <tlx/element.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>
#include <tlx/video/video.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ebml_format.h"
#include "ebml_write.h"

namespace {

namespace id = tlx::ebml::id;

// IDs the reader does not need and so does not name.
constexpr std::uint32_t kEbmlVersion = 0x4286;
constexpr std::uint32_t kEbmlReadVersion = 0x42F7;
constexpr std::uint32_t kEbmlMaxIdLength = 0x42F2;
constexpr std::uint32_t kEbmlMaxSizeLength = 0x42F3;
constexpr std::uint32_t kDocTypeVersion = 0x4287;
constexpr std::uint32_t kDocTypeReadVersion = 0x4285;
constexpr std::uint32_t kSeek = 0x4DBB;
constexpr std::uint32_t kSeekId = 0x53AB;
constexpr std::uint32_t kSeekPosition = 0x53AC;
constexpr std::uint32_t kMuxingApp = 0x4D80;
constexpr std::uint32_t kWritingApp = 0x5741;
constexpr std::uint32_t kFlagLacing = 0x9C;
constexpr std::uint32_t kCuePoint = 0xBB;
constexpr std::uint32_t kCueTime = 0xB3;
constexpr std::uint32_t kCueTrackPositions = 0xB7;
constexpr std::uint32_t kCueTrack = 0xF7;
constexpr std::uint32_t kCueClusterPosition = 0xF1;
constexpr std::uint32_t kTargetTypeValue = 0x68CA;
constexpr std::uint32_t kChapLanguage = 0x437C;

// Cluster, Block and Cue times, BlockDuration and Duration are all counted in this unit, and to_ms
// divides by it. The constants below that are given in ms hold only while it stays at one million.
// Chapter times and DefaultDuration do not use it; they go out in plain ns.
constexpr std::uint64_t kTimestampScale = 1000000;  // ns per timestamp unit: 1 ms
// One Seek entry: Seek (2 + 1) + SeekID (2 + 1 + 4) + SeekPosition (2 + 1 + 8).
constexpr std::size_t kSeekEntryLength = 21;
// Sizes the entries array in write_seek_head as well as the reserved space, so another kind of
// entry there needs this raised too.
constexpr std::size_t kSeekEntries = 5;  // Info, Tracks, Cues, Tags, Chapters
// The SeekHead with all entries; fewer are padded with Void to this length.
constexpr std::size_t kSeekHeadSpace = 4 + tlx::ebml::kLongSizeLength + kSeekEntries * kSeekEntryLength;
constexpr gint64 kClusterSpan = 1000;                  // ms of blocks in one Cluster at most
// Compared before a block is added, so a Cluster may pass this limit by one block, however large
// that block is.
constexpr std::size_t kClusterBytes = 4u << 20;        // bytes of one Cluster before a new one starts
constexpr gint64 kBlockOffsetMax = 32767;              // a block's signed 16-bit time from its Cluster's
constexpr std::uint8_t kKeyframe = 0x80;               // SimpleBlock flag

// write_tracks casts the value straight into TrackType, so these numbers are part of the file
// format. Use kind_index where an array index is needed.
enum class Kind { kAudio = 2, kVideo = 1, kText = 0x11 };  // the values are Matroska's TrackType

struct PcmCodec {
  TlxAudioFormat format;
  const char *codec_id;
};
// Holds the same formats as audio_template. A format offered there but absent here would leave
// codec_id empty, and set_caps would refuse it. The codec ID carries the kind of number and its
// byte order; the sample width goes out separately as BitDepth.
constexpr PcmCodec kPcmCodecs[] = {
    {TLX_AUDIO_FORMAT_U8, "A_PCM/INT/LIT"},        {TLX_AUDIO_FORMAT_S16LE, "A_PCM/INT/LIT"},
    {TLX_AUDIO_FORMAT_S24LE, "A_PCM/INT/LIT"},     {TLX_AUDIO_FORMAT_S32LE, "A_PCM/INT/LIT"},
    {TLX_AUDIO_FORMAT_S16BE, "A_PCM/INT/BIG"},     {TLX_AUDIO_FORMAT_F32LE, "A_PCM/FLOAT/IEEE"},
    {TLX_AUDIO_FORMAT_F64LE, "A_PCM/FLOAT/IEEE"},
};

struct Fourcc {
  TlxVideoFormat format;
  char code[5];
};
// Holds the same formats as video_template. set_caps does not consult this table, so a format
// added to the template alone would be accepted and then written without a ColourSpace.
constexpr Fourcc kFourccs[] = {
    {TLX_VIDEO_FORMAT_I420, "I420"}, {TLX_VIDEO_FORMAT_Y42B, "Y42B"},  {TLX_VIDEO_FORMAT_Y444, "Y444"},  // Y444: ours
    {TLX_VIDEO_FORMAT_GRAY8, "Y800"}, {TLX_VIDEO_FORMAT_UYVY, "UYVY"},
};

TlxStaticPadTemplate audio_template = TLX_STATIC_PAD_TEMPLATE(
    "audio_%u", TLX_PAD_SINK, TLX_PAD_REQUEST,
    TLX_STATIC_CAPS(TLX_AUDIO_CAPS_MAKE("{ S16LE, S24LE, S32LE, U8, F32LE, F64LE, S16BE }")));
TlxStaticPadTemplate video_template = TLX_STATIC_PAD_TEMPLATE(
    "video_%u", TLX_PAD_SINK, TLX_PAD_REQUEST, TLX_STATIC_CAPS(TLX_VIDEO_CAPS_MAKE("{ I420, Y42B, Y444, GRAY8, UYVY }")));
TlxStaticPadTemplate text_template = TLX_STATIC_PAD_TEMPLATE("subtitle_%u", TLX_PAD_SINK, TLX_PAD_REQUEST,
                                                             TLX_STATIC_CAPS("text/x-raw, format=(string)utf8"));
TlxStaticPadTemplate src_template =
    TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("video/x-matroska"));

// A buffer waiting for its turn.
struct Pending {
  // Running time, not the buffer's own timestamp: it is what makes buffers of different tracks
  // comparable in next_track.
  gint64 time;      // ms of running time
  gint64 duration;  // ms, -1: unknown
  TlxBuffer *buffer;  // owned
};

// One sink pad's state. The pad's chain and event functions hold a raw pointer to it, so it must
// keep its address for as long as the pad can call them.
struct Track {
  TlxPad *pad = nullptr;  // borrowed
  Kind kind = Kind::kAudio;
  // Position in tracks_ plus one. It is written as TrackNumber and as TrackUID, and blocks, cues
  // and track tags refer to the track by it.
  unsigned number = 0;  // 1...
  std::string codec_id;
  bool have_caps = false;
  bool eos = false;
  TlxSegment segment{};
  gint64 next_time = 0;  // ms where a buffer without a time goes
  TlxAudioInfo audio{};
  TlxVideoInfo video{};
  std::deque<Pending> pending;
  TlxTagList *tags = nullptr;  // owned: the stream's tags, NULL: none

  // Releases what is still queued. After Muxer::reset the queue is empty and tags is NULL, so
  // nothing is released twice.
  ~Track() {
    for (Pending &p : pending) tlx_buffer_unref(p.buffer);
    if (tags) tlx_tag_list_unref(tags);
  }
};

// Where a part of the file starts, from the start of the Segment's payload.
struct Positions {
  // Zero can stand for "not written" because the SeekHead itself takes position 0 of the payload.
  std::uint64_t info = 0, tracks = 0, cues = 0, tags = 0, chapters = 0;  // 0: not written
};

// One is recorded for each Cluster as it is opened, and they are kept in memory until write_tail
// turns them into the Cues.
struct Cue {
  std::uint64_t time;      // ms
  std::uint64_t position;  // of the Cluster
};

class Muxer {
 public:
  explicit Muxer(TlxElement *element);
  ~Muxer();
  TlxPad *request_pad(TlxPadTemplate *templ, const gchar *name);
  void reset();

 private:
  static TlxFlowReturn on_chain(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer);
  static gboolean on_event(TlxPad *pad, TlxObject *parent, TlxEvent *event);
  bool set_caps(Track &track, TlxCaps *caps);
  TlxFlowReturn queue(Track &track, TlxBuffer *buffer);
  TlxFlowReturn drain();
  bool ready_to_start() const;
  Track *next_track();
  TlxFlowReturn write_block(Track &track, Pending pending);
  TlxFlowReturn flush_cluster();
  TlxFlowReturn finish();
  TlxFlowReturn start();
  std::vector<std::uint8_t> head(std::uint64_t segment_size);
  void write_seek_head(tlx::ebml::Writer &w) const;
  void write_info(tlx::ebml::Writer &w) const;
  void write_tracks(tlx::ebml::Writer &w) const;
  void write_tail(tlx::ebml::Writer &w);
  void write_tags(tlx::ebml::Writer &w) const;
  void write_chapters(tlx::ebml::Writer &w) const;
  TlxFlowReturn push(std::vector<std::uint8_t> bytes);
  void push_segment();
  bool downstream_seekable();

  TlxElement *element_;
  TlxPad *srcpad_;
  std::mutex lock_;  // everything below; pushes happen under it, from any sink pad's thread
  std::vector<std::unique_ptr<Track>> tracks_;
  unsigned pad_count_[3] = {0, 0, 0};
  bool started_ = false;
  bool finished_ = false;
  // Asked once, in start, and then left alone: write_info includes Duration depending on it, so a
  // change between the two heads would alter the head's length.
  bool seekable_ = false;
  // Where the next push lands in the file. push advances it and push_segment sets it back to 0.
  std::uint64_t offset_ = 0;        // bytes pushed since byte 0
  std::uint64_t segment_start_ = 0;  // offset of the Segment's payload
  std::size_t head_length_ = 0;
  tlx::ebml::Writer cluster_;
  // What open returned for the current Cluster, needed to close it. It has a meaning only while
  // cluster_time_ is not -1.
  std::size_t cluster_mark_ = 0;
  gint64 cluster_time_ = -1;  // ms, -1: no Cluster open
  gint64 end_time_ = 0;       // ms, the latest block's end
  std::vector<Cue> cues_;
  Positions positions_;
  TlxTagList *tags_ = nullptr;  // owned, NULL: none
  TlxToc *toc_ = nullptr;       // owned, NULL: none
};

Muxer::Muxer(TlxElement *element) : element_(element) {
  srcpad_ = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_element_add_pad(element, srcpad_);
}

Muxer::~Muxer() { reset(); }

// Returns the muxer to the state before the first byte. The tracks stay, with their pads, numbers,
// formats and segments; queued buffers, tags, cues and positions go. It takes lock_, which is not
// recursive, so a caller must not hold it.
void Muxer::reset() {
  std::lock_guard guard(lock_);
  for (auto &track : tracks_) {
    for (Pending &p : track->pending) tlx_buffer_unref(p.buffer);
    track->pending.clear();
    track->eos = false;
    track->next_time = 0;
    if (track->tags) tlx_tag_list_unref(g_steal_pointer(&track->tags));
  }
  started_ = finished_ = seekable_ = false;
  offset_ = segment_start_ = head_length_ = 0;
  cluster_.clear();
  cluster_time_ = -1;
  end_time_ = 0;
  cues_.clear();
  positions_ = {};
  if (tags_) tlx_tag_list_unref(g_steal_pointer(&tags_));
  if (toc_) tlx_toc_unref(g_steal_pointer(&toc_));
}

Kind kind_of(TlxPadTemplate *templ) {
  const std::string_view name = TLX_PAD_TEMPLATE_NAME_TEMPLATE(templ);
  if (name.starts_with("video")) return Kind::kVideo;
  if (name.starts_with("subtitle")) return Kind::kText;
  return Kind::kAudio;
}

// A dense index for pad_count_, since the values of Kind are not consecutive.
int kind_index(Kind kind) { return kind == Kind::kAudio ? 0 : kind == Kind::kVideo ? 1 : 2; }

// Adds a track and its sink pad. Once start has run this is refused, because the Tracks element is
// already downstream and the second head must come out at the same length as the first.
TlxPad *Muxer::request_pad(TlxPadTemplate *templ, const gchar *name) {
  std::lock_guard guard(lock_);
  if (started_) {
    TLX_ELEMENT_WARNING(element_, STREAM, FAILED, ("Cannot add a stream: the file's tracks are written already."),
                        (NULL));
    return nullptr;
  }
  auto track = std::make_unique<Track>();
  track->kind = kind_of(templ);
  // Nothing here takes a track out of tracks_, so numbers stay unique and follow the order of the
  // requests.
  track->number = static_cast<unsigned>(tracks_.size() + 1);
  g_autofree gchar *pad_name = nullptr;
  if (!name) {
    const std::string_view pattern = TLX_PAD_TEMPLATE_NAME_TEMPLATE(templ);
    // The pattern without its last two characters, "%u", then the count for this kind: "audio_%u"
    // gives "audio_0", then "audio_1". A name given by the caller does not advance the count.
    pad_name = g_strdup_printf("%.*s%u", static_cast<int>(pattern.size() - 2), pattern.data(),
                               pad_count_[kind_index(track->kind)]++);
  }
  tlx_segment_init(&track->segment, TLX_FORMAT_TIME);
  track->pad = tlx_pad_new_from_template(templ, name ? name : pad_name);
  // The raw pointer stays good when tracks_ grows: the vector moves the unique_ptrs, not the
  // Tracks they own.
  tlx_pad_set_chain_function_full(track->pad, on_chain, track.get(), nullptr);
  tlx_pad_set_event_function_full(track->pad, on_event, track.get(), nullptr);
  tlx_element_add_pad(element_, track->pad);
  tracks_.push_back(std::move(track));
  return tracks_.back()->pad;
}

// Declared ahead because the pad functions need it, while its body needs TlxMkvMux, which contains
// a complete Muxer.
Muxer *muxer_of(TlxObject *parent);

// Takes over the format and picks the codec ID. After start the TrackEntry has been sent, so only
// caps that agree with it are accepted: the same rate, channels and sample format for audio, the
// same size and pixel format for video. Repeating the same caps is fine.
bool Muxer::set_caps(Track &track, TlxCaps *caps) {
  std::string codec_id;
  if (track.kind == Kind::kAudio) {
    TlxAudioInfo info;
    if (!tlx_audio_info_from_caps(&info, caps)) return false;
    for (const PcmCodec &codec : kPcmCodecs) {
      if (codec.format == TLX_AUDIO_INFO_FORMAT(&info)) codec_id = codec.codec_id;
    }
    if (started_ && (info.rate != track.audio.rate || info.channels != track.audio.channels ||
                     TLX_AUDIO_INFO_FORMAT(&info) != TLX_AUDIO_INFO_FORMAT(&track.audio))) {
      return false;
    }
    track.audio = info;
  } else if (track.kind == Kind::kVideo) {
    TlxVideoInfo info;
    if (!tlx_video_info_from_caps(&info, caps)) return false;
    codec_id = "V_UNCOMPRESSED";
    if (started_ && (info.width != track.video.width || info.height != track.video.height ||
                     info.finfo != track.video.finfo)) {
      return false;
    }
    track.video = info;
  } else {
    codec_id = "S_TEXT/UTF8";
  }
  if (codec_id.empty()) return false;
  track.codec_id = codec_id;
  track.have_caps = true;
  return true;
}

// Rounds to the nearest ms, halves upward: 1499999 ns gives 1 and 1500000 ns gives 2.
gint64 to_ms(guint64 ns) { return static_cast<gint64>((ns + kTimestampScale / 2) / kTimestampScale); }

// Gives the buffer its place on the common timeline and takes ownership of it through pending.
// Call with lock_ held. The result is that of drain, so it may report a failure in writing some
// other track's block.
TlxFlowReturn Muxer::queue(Track &track, TlxBuffer *buffer) {
  // Starts from the end of the track's previous buffer. That time stays if the buffer has no
  // timestamp, or if its timestamp has no running time in the segment.
  Pending pending{track.next_time, -1, buffer};
  if (TLX_BUFFER_PTS(buffer) != TLX_CLOCK_TIME_NONE) {
    const guint64 running = tlx_segment_to_running_time(&track.segment, TLX_FORMAT_TIME, TLX_BUFFER_PTS(buffer));
    if (running != TLX_CLOCK_TIME_NONE) pending.time = to_ms(running);
  }
  if (TLX_BUFFER_DURATION(buffer) != TLX_CLOCK_TIME_NONE) {
    pending.duration = to_ms(TLX_BUFFER_DURATION(buffer));
    // A buffer at 40 ms that lasts 20 ms puts a following one without a timestamp at 60 ms. With
    // no duration the next would share the time 40.
    track.next_time = pending.time + pending.duration;
  } else {
    track.next_time = pending.time;
  }
  track.pending.push_back(pending);
  return drain();
}

// The head lists the tracks' formats and cannot gain a track later, so writing waits until each
// track either has a format and a first buffer or has ended.
bool Muxer::ready_to_start() const {
  for (const auto &track : tracks_) {
    if (!track->eos && (track->pending.empty() || !track->have_caps)) return false;
  }
  return true;
}

// The track whose next buffer comes first, once every running track has
// one (so that none can still bring an earlier one); NULL otherwise.
Track *Muxer::next_track() {
  Track *best = nullptr;
  for (auto &track : tracks_) {
    if (track->pending.empty()) {
      if (!track->eos) return nullptr;
      continue;
    }
    // Strictly less, so on equal times the track requested first goes first.
    if (!best || track->pending.front().time < best->pending.front().time) best = track.get();
  }
  return best;
}

// Writes out whatever can no longer be overtaken. It runs after each change that could free a
// block: a newly queued buffer, or a track's end. Call with lock_ held.
TlxFlowReturn Muxer::drain() {
  if (!started_) {
    if (!ready_to_start()) return TLX_FLOW_OK;
    if (TlxFlowReturn ret = start(); ret != TLX_FLOW_OK) return ret;
  }
  while (Track *track = next_track()) {
    Pending pending = track->pending.front();
    // Taken off the queue before writing, because write_block gives up the reference even when it
    // fails; left in the queue, the buffer would be released a second time.
    track->pending.pop_front();
    if (TlxFlowReturn ret = write_block(*track, pending); ret != TLX_FLOW_OK) return ret;
  }
  return TLX_FLOW_OK;
}

// Appends one block to the open Cluster, first closing that one and opening another if the block
// does not fit. It consumes pending.buffer on every path.
TlxFlowReturn Muxer::write_block(Track &track, Pending pending) {
  // With a Cluster at 4000 ms, a block at 5000 still fits and one at 5001 opens a new Cluster. So
  // does a block earlier than the Cluster's time, which keeps the offset below between 0 and 1000,
  // well within 16 bits.
  const bool fits = cluster_time_ >= 0 && pending.time >= cluster_time_ &&
                    pending.time - cluster_time_ <= std::min(kClusterSpan, kBlockOffsetMax) &&
                    cluster_.length() < kClusterBytes;
  if (!fits) {
    if (TlxFlowReturn ret = flush_cluster(); ret != TLX_FLOW_OK) {
      tlx_buffer_unref(pending.buffer);
      return ret;
    }
    cluster_time_ = pending.time;
    // Must come after flush_cluster: only then is offset_ the place where this new Cluster will
    // start. Taken earlier, it would point at the Cluster before.
    cues_.push_back({static_cast<std::uint64_t>(pending.time), offset_ - segment_start_});
    cluster_mark_ = cluster_.open(id::kCluster);
    cluster_.uint(id::kTimestamp, static_cast<std::uint64_t>(pending.time));
  }
  TlxMapInfo map;
  if (!tlx_buffer_map(pending.buffer, &map, TLX_MAP_READ)) {
    tlx_buffer_unref(pending.buffer);
    return TLX_FLOW_ERROR;
  }
  // Block head: the track number as a one-byte size-like integer, the time
  // from the Cluster's as a signed big-endian 16-bit number, the flags.
  const auto offset = static_cast<std::int16_t>(pending.time - cluster_time_);
  // A SimpleBlock marks a keyframe in this bit; raw audio and video frames each decode alone, so
  // all are marked. A Block inside a BlockGroup has no such bit.
  const std::uint8_t flags = track.kind == Kind::kText ? 0 : kKeyframe;
  // Track 1 at 300 ms into its Cluster gives 81 01 2C, then 80 for audio and video or 00 for text.
  const std::uint8_t block_head[4] = {static_cast<std::uint8_t>(0x80 | track.number),
                                      static_cast<std::uint8_t>(static_cast<std::uint16_t>(offset) >> 8),
                                      static_cast<std::uint8_t>(offset & 0xFF), flags};
  const std::span data(static_cast<const std::uint8_t *>(map.data), map.size);
  // A SimpleBlock has no room for a duration, and a subtitle needs one to know when to vanish.
  // Text therefore goes into a BlockGroup, where BlockDuration can follow the Block.
  if (track.kind == Kind::kText) {
    const std::size_t group = cluster_.open(id::kBlockGroup);
    cluster_.id(id::kBlock);
    // The block's size is known up front, the four head bytes plus the data, so it is written
    // directly instead of through open and close: 960 bytes of samples give 964.
    cluster_.size(sizeof block_head + data.size());
    cluster_.raw(block_head);
    cluster_.raw(data);
    if (pending.duration >= 0) cluster_.uint(id::kBlockDuration, static_cast<std::uint64_t>(pending.duration));
    cluster_.close(group);
  } else {
    cluster_.id(id::kSimpleBlock);
    cluster_.size(sizeof block_head + data.size());
    cluster_.raw(block_head);
    cluster_.raw(data);
  }
  tlx_buffer_unmap(pending.buffer, &map);
  tlx_buffer_unref(pending.buffer);
  // The maximum, since a long block may outlast later ones. An unknown duration counts as 0. The
  // result becomes the file's Duration.
  end_time_ = std::max(end_time_, pending.time + std::max<gint64>(pending.duration, 0));
  return TLX_FLOW_OK;
}

// Sends the open Cluster downstream as one buffer; without one it does nothing. Closing first
// fills in the Cluster's size, which is not known until its last block is in.
TlxFlowReturn Muxer::flush_cluster() {
  if (cluster_time_ < 0) return TLX_FLOW_OK;
  cluster_.close(cluster_mark_);
  cluster_time_ = -1;
  return push(cluster_.take());
}

// Sends bytes that continue at offset_, marking the buffer with its byte range. offset_ advances
// even if the push fails; the callers then stop on the returned error.
TlxFlowReturn Muxer::push(std::vector<std::uint8_t> bytes) {
  TlxBuffer *buffer = tlx_buffer_new_memdup(bytes.data(), bytes.size());
  TLX_BUFFER_OFFSET(buffer) = offset_;
  offset_ += bytes.size();
  TLX_BUFFER_OFFSET_END(buffer) = offset_;
  return tlx_pad_push(srcpad_, buffer);
}

// Announces a byte segment that starts at 0. In start it opens the stream; in finish it sends a
// seekable sink back to the beginning so that the head can be overwritten. Anything computed from
// offset_ must be read before this call.
void Muxer::push_segment() {
  TlxSegment segment;
  tlx_segment_init(&segment, TLX_FORMAT_BYTES);
  tlx_pad_push_event(srcpad_, tlx_event_new_segment(&segment));
  offset_ = 0;
}

bool Muxer::downstream_seekable() {
  g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_BYTES);
  gboolean seekable = FALSE;
  // A peer that does not answer the query counts as not seekable, and the file is then written in
  // one pass.
  if (tlx_pad_peer_query(srcpad_, query)) tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  return seekable;
}

// Opens the stream and sends the first head. The stream start, caps and segment events must go out
// in this order and before any buffer.
TlxFlowReturn Muxer::start() {
  started_ = true;
  g_autofree gchar *stream_id = g_strdup_printf("%s/matroska", TLX_OBJECT_NAME(element_));
  tlx_pad_push_event(srcpad_, tlx_event_new_stream_start(stream_id));
  g_autoptr(TlxCaps) caps = tlx_caps_from_string("video/x-matroska");
  tlx_pad_push_event(srcpad_, tlx_event_new_caps(caps));
  push_segment();
  // Has to be settled before head is called, since write_info looks at it.
  seekable_ = downstream_seekable();
  // The Segment's length is not known yet. Without seeking the unknown size stays in the file, and
  // a reader goes on to the end of the stream.
  std::vector<std::uint8_t> bytes = head(tlx::ebml::kUnknownSize);
  head_length_ = bytes.size();
  return push(std::move(bytes));
}

// The head: EBML header, the Segment's ID and size, SeekHead, Info and
// Tracks. Its length depends only on the tracks, so it can be written
// again in place.
std::vector<std::uint8_t> Muxer::head(std::uint64_t segment_size) {
  tlx::ebml::Writer w;
  const std::size_t ebml = w.open(id::kEbml);
  w.uint(kEbmlVersion, 1);
  w.uint(kEbmlReadVersion, 1);
  w.uint(kEbmlMaxIdLength, 4);
  w.uint(kEbmlMaxSizeLength, 8);
  w.text(id::kDocType, "matroska");
  w.uint(kDocTypeVersion, 4);
  // A reader needs at least version 2 of the format because SimpleBlock came with it.
  w.uint(kDocTypeReadVersion, 2);
  w.close(ebml);
  w.id(id::kSegment);
  // A fixed width, so that the unknown size and the real one take the same number of bytes.
  w.size(segment_size, tlx::ebml::kLongSizeLength);
  // The head starts at byte 0 of the file, so its length so far is also the file offset of the
  // payload. Positions in SeekHead and Cues count from here.
  segment_start_ = w.length();
  // Info and Tracks follow the SeekHead's space; their places do not change.
  positions_.info = kSeekHeadSpace;
  // Built on its own first: the SeekHead stands ahead of Info but must name the position of
  // Tracks, which depends on Info's length.
  tlx::ebml::Writer info;
  write_info(info);
  positions_.tracks = kSeekHeadSpace + info.length();
  write_seek_head(w);
  w.raw(info.bytes());
  write_tracks(w);
  return w.take();
}

void Muxer::write_seek_head(tlx::ebml::Writer &w) const {
  const std::size_t start = w.length();
  const std::size_t seek_head = w.open(id::kSeekHead);
  const std::pair<std::uint32_t, std::uint64_t> entries[kSeekEntries] = {
      {id::kInfo, positions_.info}, {id::kTracks, positions_.tracks}, {id::kCues, positions_.cues},
      {id::kTags, positions_.tags}, {id::kChapters, positions_.chapters}};
  for (const auto &[target, position] : entries) {
    // In the first head the positions of Cues, Tags and Chapters are still 0, so three entries are
    // missing and their 63 bytes become part of the Void. The second head uses that room for the
    // parts that were written.
    if (position == 0) continue;
    w.id(kSeek);
    // The length after the entry's own ID and size byte: 7 for SeekID and 11 for SeekPosition make
    // 18.
    w.size(kSeekEntryLength - 3, 1);
    // The target's ID goes in as its raw big-endian bytes with marker bits. These five top-level
    // IDs are all four bytes long, which the entry length counts on.
    const std::uint8_t target_bytes[4] = {static_cast<std::uint8_t>(target >> 24),
                                          static_cast<std::uint8_t>(target >> 16),
                                          static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target)};
    w.binary(kSeekId, target_bytes);
    // Padded to 8 bytes whatever the value, or the entry's length would vary with the position.
    w.uint(kSeekPosition, position, 8);
  }
  w.close(seek_head);
  const std::size_t used = w.length() - start;
  if (used < kSeekHeadSpace) w.fill(kSeekHeadSpace - used);
}

void Muxer::write_info(tlx::ebml::Writer &w) const {
  const std::size_t info = w.open(id::kInfo);
  w.uint(id::kTimestampScale, kTimestampScale);
  w.text(kMuxingApp, "telixa mkv-mux");
  w.text(kWritingApp, "telixa");
  // Without a way back the Duration would stay 0: none then.
  if (seekable_) w.float64(id::kDuration, static_cast<double>(end_time_));
  w.close(info);
}

void write_audio(tlx::ebml::Writer &w, const TlxAudioInfo &info) {
  const std::size_t audio = w.open(id::kAudio);
  w.float64(id::kSamplingFrequency, info.rate);
  w.uint(id::kChannels, static_cast<std::uint64_t>(info.channels));
  w.uint(id::kBitDepth, static_cast<std::uint64_t>(info.finfo->width));
  w.close(audio);
}

void write_video(tlx::ebml::Writer &w, const TlxVideoInfo &info) {
  const std::size_t video = w.open(id::kVideo);
  w.uint(id::kPixelWidth, static_cast<std::uint64_t>(info.width));
  w.uint(id::kPixelHeight, static_cast<std::uint64_t>(info.height));
  for (const Fourcc &f : kFourccs) {
    if (f.format == info.finfo->format) {
      // Four characters, without the terminating zero that the array also holds.
      w.binary(id::kColourSpace, std::span(reinterpret_cast<const std::uint8_t *>(f.code), 4));
    }
  }
  w.close(video);
}

void Muxer::write_tracks(tlx::ebml::Writer &w) const {
  const std::size_t tracks = w.open(id::kTracks);
  for (const auto &track : tracks_) {
    if (!track->have_caps) continue;  // ended before its format came: no track
    const std::size_t entry = w.open(id::kTrackEntry);
    w.uint(id::kTrackNumber, track->number);
    w.uint(id::kTrackUid, track->number);
    w.uint(id::kTrackType, static_cast<std::uint64_t>(track->kind));
    w.uint(kFlagLacing, 0);
    w.text(id::kCodecId, track->codec_id);
    // A zero numerator means no fixed frame rate, and then the element is left out. 30000/1001
    // frames per second gives 33366667 ns, rounded from 33366666.67.
    if (track->kind == Kind::kVideo && track->video.fps_n > 0) {
      w.uint(id::kDefaultDuration, static_cast<std::uint64_t>(
                                       std::llround(1e9 * track->video.fps_d / track->video.fps_n)));
    }
    if (track->kind == Kind::kAudio) write_audio(w, track->audio);
    if (track->kind == Kind::kVideo) write_video(w, track->video);
    w.close(entry);
  }
  w.close(tracks);
}

// Global tags written as SimpleTags, with Matroska's names.
struct TagName {
  const char *tag;
  const char *name;
};
constexpr TagName kTagNames[] = {
    {TLX_TAG_TITLE, "TITLE"},     {TLX_TAG_ARTIST, "ARTIST"}, {TLX_TAG_ALBUM, "ALBUM"},
    {TLX_TAG_COMMENT, "COMMENT"}, {TLX_TAG_GENRE, "GENRE"},   {TLX_TAG_ENCODER, "ENCODER"},
};

// One Tag: its SimpleTags, aimed at the file (track 0) or at one track.
void write_tag(tlx::ebml::Writer &w, const TlxTagList *list, unsigned track) {
  // Collected separately so that a list with none of the names in kTagNames produces no Tag at
  // all, rather than one with targets and no content.
  tlx::ebml::Writer simple;
  for (const TagName &t : kTagNames) {
    g_autofree gchar *value = nullptr;
    if (!tlx_tag_list_get_string(list, t.tag, &value)) continue;
    const std::size_t tag = simple.open(id::kSimpleTag);
    simple.text(id::kTagName, t.name);
    simple.text(id::kTagString, value);
    simple.close(tag);
  }
  if (simple.length() == 0) return;
  const std::size_t tag = w.open(id::kTag);
  const std::size_t targets = w.open(id::kTargets);
  w.uint(kTargetTypeValue, 50);  // the whole file, or the whole track
  // Matches the TrackUID in write_tracks, which is the track's number. With no TagTrackUID the Tag
  // applies to the whole file.
  if (track != 0) w.uint(id::kTagTrackUid, track);
  w.close(targets);
  w.raw(simple.bytes());
  w.close(tag);
}

void Muxer::write_tags(tlx::ebml::Writer &w) const {
  tlx::ebml::Writer tags;
  if (tags_) write_tag(tags, tags_, 0);
  for (const auto &track : tracks_) {
    // A track without a format got no TrackEntry, so a tag aimed at it would refer to a UID that
    // is not in the file.
    if (track->tags && track->have_caps) write_tag(tags, track->tags, track->number);
  }
  if (tags.length() == 0) return;
  const std::size_t mark = w.open(id::kTags);
  w.raw(tags.bytes());
  w.close(mark);
}

// Writes one chapter and then, inside the same atom, its sub-entries by recursion. Times are
// passed on in ns without scaling, a negative start becomes 0 and a negative stop leaves the end
// out.
void write_chapter(tlx::ebml::Writer &w, const TlxTocEntry *entry, std::uint64_t *uid) {
  gint64 start = 0, stop = -1;
  tlx_toc_entry_get_start_stop_times(entry, &start, &stop);
  const std::size_t atom = w.open(id::kChapterAtom);
  // One counter runs through editions and chapters, parents before children: an edition with two
  // chapters gets 1, and they get 2 and 3.
  w.uint(id::kChapterUid, ++*uid);
  if (const gchar *text_uid = tlx_toc_entry_get_uid(entry)) w.text(id::kChapterStringUid, text_uid);
  w.uint(id::kChapterTimeStart, static_cast<std::uint64_t>(std::max<gint64>(start, 0)));
  if (stop >= 0) w.uint(id::kChapterTimeEnd, static_cast<std::uint64_t>(stop));
  g_autofree gchar *title = nullptr;
  if (const TlxTagList *tags = tlx_toc_entry_get_tags(entry); tags && tlx_tag_list_get_string(tags, TLX_TAG_TITLE, &title)) {
    const std::size_t display = w.open(id::kChapterDisplay);
    w.text(id::kChapString, title);
    w.text(kChapLanguage, "und");
    w.close(display);
  }
  for (const GList *l = tlx_toc_entry_get_sub_entries(entry); l; l = l->next) {
    write_chapter(w, static_cast<const TlxTocEntry *>(l->data), uid);
  }
  w.close(atom);
}

// An edition entry of the table of contents is an EditionEntry; other top
// entries are the chapters of one EditionEntry.
void Muxer::write_chapters(tlx::ebml::Writer &w) const {
  const GList *entries = toc_ ? tlx_toc_get_entries(toc_) : nullptr;
  if (!entries) return;
  std::uint64_t uid = 0;
  const std::size_t chapters = w.open(id::kChapters);
  std::size_t loose = 0;
  bool loose_open = false;
  for (const GList *l = entries; l; l = l->next) {
    const auto *entry = static_cast<const TlxTocEntry *>(l->data);
    if (tlx_toc_entry_get_entry_type(entry) == TLX_TOC_ENTRY_TYPE_EDITION) {
      const std::size_t edition = w.open(id::kEditionEntry);
      w.uint(id::kEditionUid, ++uid);
      for (const GList *s = tlx_toc_entry_get_sub_entries(entry); s; s = s->next) {
        write_chapter(w, static_cast<const TlxTocEntry *>(s->data), &uid);
      }
      w.close(edition);
      continue;
    }
    if (!loose_open) {
      loose = w.open(id::kEditionEntry);
      w.uint(id::kEditionUid, ++uid);
      loose_open = true;
    }
    write_chapter(w, entry, &uid);
  }
  if (loose_open) w.close(loose);
  w.close(chapters);
}

// Writes what follows the last Cluster and records where each part starts, for the second
// SeekHead. It counts on the last Cluster having been pushed and on w being pushed next, at
// offset_.
void Muxer::write_tail(tlx::ebml::Writer &w) {
  // The payload position of the next byte written to w. With the payload at byte 60, 10060 bytes
  // pushed and 200 in w, it is 10200.
  auto here = [&] { return offset_ - segment_start_ + w.length(); };
  if (!cues_.empty()) {
    positions_.cues = here();
    // The first video track that has a format, otherwise the first track of any kind that has one.
    const unsigned cue_track = [&] {
      for (const auto &t : tracks_) {
        if (t->kind == Kind::kVideo && t->have_caps) return t->number;
      }
      for (const auto &t : tracks_) {
        if (t->have_caps) return t->number;
      }
      return 1u;
    }();
    const std::size_t cues = w.open(id::kCues);
    for (const Cue &cue : cues_) {
      const std::size_t point = w.open(kCuePoint);
      w.uint(kCueTime, cue.time);
      const std::size_t positions = w.open(kCueTrackPositions);
      w.uint(kCueTrack, cue_track);
      w.uint(kCueClusterPosition, cue.position);
      w.close(positions);
      w.close(point);
    }
    w.close(cues);
  }
  const std::size_t before_tags = w.length();
  positions_.tags = here();
  write_tags(w);
  // Nothing was written, so the position goes back to 0 and the SeekHead leaves the entry out.
  // Chapters are handled the same way below.
  if (w.length() == before_tags) positions_.tags = 0;
  const std::size_t before_chapters = w.length();
  positions_.chapters = here();
  write_chapters(w);
  if (w.length() == before_chapters) positions_.chapters = 0;
}

// Completes the file once all tracks have ended: the last Cluster, the tail, and on a seekable
// output the head again with sizes, positions and Duration filled in. Call with lock_ held, after
// drain has emptied the queues.
TlxFlowReturn Muxer::finish() {
  finished_ = true;
  // Covers a failed drain aside, any state in which no head has gone out yet, so that even a file
  // without blocks has one.
  if (!started_) {
    if (TlxFlowReturn ret = start(); ret != TLX_FLOW_OK) return ret;
  }
  if (TlxFlowReturn ret = flush_cluster(); ret != TLX_FLOW_OK) return ret;
  tlx::ebml::Writer tail;
  write_tail(tail);
  if (tail.length() > 0) {
    if (TlxFlowReturn ret = push(tail.take()); ret != TLX_FLOW_OK) return ret;
  }
  if (!seekable_) return TLX_FLOW_OK;
  // Taken after the tail is pushed and before push_segment clears offset_, so it spans the whole
  // payload.
  const std::uint64_t segment_size = offset_ - segment_start_;
  std::vector<std::uint8_t> again = head(segment_size);
  // The new head replaces the first one byte for byte. A longer one would run into the first
  // Cluster, and a shorter one would leave old bytes between.
  g_assert(again.size() == head_length_);
  push_segment();
  return push(std::move(again));
}

// Owns the buffer from here on: the refusals release it, and otherwise queue takes it over. The
// lock is held through the writing, so a slow push downstream also holds up the other sink pads.
TlxFlowReturn Muxer::on_chain(TlxPad *pad, TlxObject *parent, TlxBuffer *buffer) {
  Muxer *muxer = muxer_of(parent);
  Track &track = *static_cast<Track *>(pad->chaindata);
  std::lock_guard guard(muxer->lock_);
  if (!track.have_caps) {
    tlx_buffer_unref(buffer);
    TLX_ELEMENT_ERROR(muxer->element_, CORE, NEGOTIATION, ("No format before the first data."), (NULL));
    return TLX_FLOW_NOT_NEGOTIATED;
  }
  if (track.eos || muxer->finished_) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_EOS;
  }
  return muxer->queue(track, buffer);
}

bool all_ended(const std::vector<std::unique_ptr<Track>> &tracks) {
  return std::all_of(tracks.begin(), tracks.end(), [](const auto &t) { return t->eos; });
}

gboolean Muxer::on_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  Muxer *muxer = muxer_of(parent);
  Track &track = *static_cast<Track *>(pad->eventdata);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_CAPS: {
      TlxCaps *caps;
      tlx_event_parse_caps(event, &caps);
      std::lock_guard guard(muxer->lock_);
      const bool ok = muxer->set_caps(track, caps);
      tlx_event_unref(event);
      return ok;
    }
    case TLX_EVENT_SEGMENT: {
      const TlxSegment *segment;
      tlx_event_parse_segment(event, &segment);
      std::lock_guard guard(muxer->lock_);
      // Segments in other formats are ignored and the previous one stays, since queue converts
      // timestamps as TIME.
      if (segment->format == TLX_FORMAT_TIME) track.segment = *segment;
      tlx_event_unref(event);
      return TRUE;
    }
    case TLX_EVENT_TAG: {
      TlxTagList *list;
      tlx_event_parse_tag(event, &list);
      std::lock_guard guard(muxer->lock_);
      // Global tags are shared by all pads and end up as the file's Tag; others stay with this
      // track. Both are written in the tail, so tags that arrive in mid-stream still get in.
      TlxTagList **into = tlx_tag_list_get_scope(list) == TLX_TAG_SCOPE_GLOBAL ? &muxer->tags_ : &track.tags;
      if (!*into) *into = tlx_tag_list_new_empty();
      tlx_tag_list_insert(*into, list, TLX_TAG_MERGE_REPLACE);
      tlx_event_unref(event);
      return TRUE;
    }
    case TLX_EVENT_TOC: {
      TlxToc *toc;
      tlx_event_parse_toc(event, &toc, nullptr);
      std::lock_guard guard(muxer->lock_);
      if (muxer->toc_) tlx_toc_unref(muxer->toc_);
      muxer->toc_ = toc;
      tlx_event_unref(event);
      return TRUE;
    }
    case TLX_EVENT_EOS: {
      tlx_event_unref(event);
      std::lock_guard guard(muxer->lock_);
      if (track.eos || muxer->finished_) return TRUE;
      // Set before drain, because next_track waits for an empty track until it is marked as ended.
      // This event alone can therefore release blocks of the other tracks.
      track.eos = true;
      TlxFlowReturn ret = muxer->drain();
      if (ret == TLX_FLOW_OK && all_ended(muxer->tracks_)) ret = muxer->finish();
      // An event function has no flow result to hand back, so a failure is posted as an element
      // error. Flushing is a normal shutdown and is not reported.
      if (ret != TLX_FLOW_OK && ret != TLX_FLOW_FLUSHING) {
        TLX_ELEMENT_ERROR(muxer->element_, STREAM, FAILED, ("Could not write the Matroska file."),
                          ("writing ended with %s", tlx_flow_get_name(ret)));
      }
      // Sent once the last track has ended, even if writing failed, so that downstream does not
      // wait for more data.
      if (all_ended(muxer->tracks_)) tlx_pad_push_event(muxer->srcpad_, tlx_event_new_eos());
      return TRUE;
    }
    case TLX_EVENT_STREAM_START:  // the mux starts its own stream
    case TLX_EVENT_FLUSH_START:
    case TLX_EVENT_FLUSH_STOP:
      tlx_event_unref(event);
      return TRUE;
    default: return tlx_pad_event_default(pad, parent, event);
  }
}

struct TlxMkvMux {
  TlxElement parent;
  Muxer muxer;  // built in init, destroyed in finalize
};
struct TlxMkvMuxClass {
  TlxElementClass parent_class;
};

Muxer *muxer_of(TlxObject *parent) { return &reinterpret_cast<TlxMkvMux *>(parent)->muxer; }

}  // namespace

G_DEFINE_TYPE(TlxMkvMux, tlx_mkv_mux, TLX_TYPE_ELEMENT)

static TlxPad *tlx_mkv_mux_request_new_pad(TlxElement *element, TlxPadTemplate *templ, const gchar *name,
                                           const TlxCaps *) {
  return reinterpret_cast<TlxMkvMux *>(element)->muxer.request_pad(templ, name);
}

static TlxStateChangeReturn tlx_mkv_mux_change_state(TlxElement *element, TlxStateChange transition) {
  // Cleared before the parent class handles the change, so a second run starts a new file instead
  // of continuing the last one.
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) reinterpret_cast<TlxMkvMux *>(element)->muxer.reset();
  return TLX_ELEMENT_CLASS(tlx_mkv_mux_parent_class)->change_state(element, transition);
}

static void tlx_mkv_mux_finalize(GObject *object) {
  // GObject does not run C++ destructors, so the member is destroyed by hand, before the parent's
  // finalize takes down the base object around it.
  std::destroy_at(&reinterpret_cast<TlxMkvMux *>(object)->muxer);
  G_OBJECT_CLASS(tlx_mkv_mux_parent_class)->finalize(object);
}

static void tlx_mkv_mux_class_init(TlxMkvMuxClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_mkv_mux_finalize;
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = tlx_mkv_mux_change_state;
  element_class->request_new_pad = tlx_mkv_mux_request_new_pad;
  tlx_element_class_add_static_pad_template(element_class, &audio_template);
  tlx_element_class_add_static_pad_template(element_class, &video_template);
  tlx_element_class_add_static_pad_template(element_class, &text_template);
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Matroska writer", "Codec/Muxer",
                                 "Writes raw audio, video and text streams as a Matroska file",
                                 "The Telixa developers");
}

// GObject hands over zeroed memory without running constructors. The parent instance is
// initialised by now, which Muxer's constructor needs because it adds the source pad to the
// element.
static void tlx_mkv_mux_init(TlxMkvMux *mux) { std::construct_at(&mux->muxer, TLX_ELEMENT(mux)); }
