// The clips of a composition: their elements and the store between their
// streaming threads and the composition's.
#include "clip_source.h"

#include <tlx/elementfactory.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/utils.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

// The end of a clip's chain: hands everything to its clip (or, without
// one, drops it: the streams of a file that the track does not play).
struct RVLClipCollector {
  TlxElement parent;
  rvl::ClipSource *source;  // borrowed; NULL: drop
};
struct RVLClipCollectorClass {
  TlxElementClass parent_class;
};

extern "C" GType rvl_clip_collector_get_type(void);

namespace {

// How much a clip keeps ahead of the composition: half a second of audio,
// a few frames of video. The composition needs at most one output chunk
// and, for video, the frame after the one it shows.
constexpr guint64 kKeptAudioDivisor = 2;
constexpr std::size_t kKeptFrames = 4;

TlxStaticPadTemplate collector_sink_template =
    TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

RVLClipCollector *collector(gpointer p) { return static_cast<RVLClipCollector *>(p); }

TlxFlowReturn collector_chain(TlxPad *, TlxObject *parent, TlxBuffer *buffer) {
  rvl::ClipSource *source = collector(parent)->source;
  if (source == nullptr) {
    tlx_buffer_unref(buffer);
    return TLX_FLOW_OK;
  }
  return source->receive(buffer);
}

gboolean collector_event(TlxPad *, TlxObject *parent, TlxEvent *event) {
  rvl::ClipSource *source = collector(parent)->source;
  if (source == nullptr) {
    tlx_event_unref(event);
    return TRUE;
  }
  return source->receive_event(event);
}

gboolean collector_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  return tlx_pad_query_default(pad, parent, query);
}

TlxElement *make_collector(rvl::ClipSource *source) {
  auto *element = static_cast<RVLClipCollector *>(g_object_new(rvl_clip_collector_get_type(), nullptr));
  element->source = source;
  return TLX_ELEMENT(element);
}

__int128 widen(guint64 v) { return static_cast<__int128>(v); }

}  // namespace

G_DEFINE_TYPE(RVLClipCollector, rvl_clip_collector, TLX_TYPE_ELEMENT)

static void rvl_clip_collector_class_init(RVLClipCollectorClass *klass) {
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  tlx_element_class_add_static_pad_template(element_class, &collector_sink_template);
  tlx_element_class_set_metadata(element_class, "Clip collector", "Generic", "Keeps a clip's data for its composition",
                                 "The Telixa developers");
}

static void rvl_clip_collector_init(RVLClipCollector *self) {
  TlxPad *pad = tlx_pad_new_from_static_template(&collector_sink_template, "sink");
  tlx_pad_set_chain_function(pad, collector_chain);
  tlx_pad_set_event_function(pad, collector_event);
  tlx_pad_set_query_function(pad, collector_query);
  tlx_element_add_pad(TLX_ELEMENT(self), pad);
}

namespace rvl {

guint64 frames_for(guint64 ns, guint64 rate_n, guint64 rate_d) {
  __int128 den = widen(rate_d) * TLX_SECOND;
  return static_cast<guint64>((widen(ns) * rate_n + den / 2) / den);
}

guint64 ns_for(guint64 frames, guint64 rate_n, guint64 rate_d) {
  return static_cast<guint64>((widen(frames) * rate_d * TLX_SECOND + rate_n / 2) / rate_n);
}

ClipSource::ClipSource(TlxBin *composition, const ClipSpec &spec, const TlxCaps *caps, guint index)
    : composition_(composition), spec_(spec), caps_(tlx_caps_copy(caps)), index_(index) {
  g_mutex_init(&lock_);
  g_cond_init(&changed_);
  audio_ = g_str_equal(tlx_structure_get_name(tlx_caps_get_structure(caps_, 0)), "audio/x-raw");
  if (audio_) {
    tlx_audio_info_from_caps(&audio_info_, caps_);
    end_ = frames_for(spec_.inpoint, audio_info_.rate, 1) + frames_for(spec_.duration, audio_info_.rate, 1);
  } else {
    tlx_video_info_from_caps(&video_info_, caps_);
    end_ = spec_.inpoint + spec_.duration;
  }
}

ClipSource::~ClipSource() {
  teardown();
  clear_locked();
  tlx_caps_unref(caps_);
  g_mutex_clear(&lock_);
  g_cond_clear(&changed_);
}

void ClipSource::clear_locked() {
  epoch_++;
  for (Piece &p : pieces_) tlx_buffer_unref(p.buffer);
  pieces_.clear();
  kept_frames_ = 0;
  for (TlxBuffer *b : frames_) tlx_buffer_unref(b);
  frames_.clear();
}

// The converters to the composition's format: everything but the frame
// rate, which the composition takes care of by picking frames by time.
static TlxCaps *chain_caps(const TlxCaps *caps, bool audio) {
  TlxCaps *out = tlx_caps_copy(caps);
  if (!audio) tlx_structure_remove_field(tlx_caps_get_structure(out, 0), "framerate");
  return out;
}

bool ClipSource::make_source_and_chain() {
  TlxBin *bin = TLX_BIN(bin_);
  const char *const audio_chain[] = {"audioformat", "resample", "capsfilter"};
  const char *const video_chain[] = {"videoformat", "videosize", "capsfilter"};
  std::vector<TlxElement *> chain;
  for (const char *factory : audio_ ? std::span<const char *const>(audio_chain) : std::span<const char *const>(video_chain)) {
    TlxElement *e = tlx_element_factory_make(factory, nullptr);
    if (e == nullptr) return false;
    tlx_bin_add(bin, e);
    chain.push_back(e);
  }
  TlxCaps *caps = chain_caps(caps_, audio_);
  g_object_set(chain.back(), "caps", caps, nullptr);
  tlx_caps_unref(caps);
  TlxElement *sink = make_collector(this);
  tlx_bin_add(bin, sink);
  chain.push_back(sink);
  for (std::size_t i = 0; i + 1 < chain.size(); i++) {
    if (!tlx_element_link(chain[i], chain[i + 1])) return false;
  }
  chain_head_ = chain.front();
  chain_tail_ = chain[chain.size() - 2];
  collector_ = sink;

  TlxElement *source = nullptr;
  if (spec_.nested) {
    // A nested timeline plays through a composition of its own.
    source = tlx_element_factory_make("mxecomposition", nullptr);
    if (source == nullptr) return false;
    rvl_composition_set_plan(RVL_COMPOSITION(source), copy_plan(*spec_.nested));
    tlx_bin_add(bin, source);
    linked_ = tlx_element_link(source, chain_head_);
    return linked_;
  }
  if (spec_.test) {
    source = tlx_element_factory_make(audio_ ? "tonesrc" : "patternsrc", nullptr);
    if (source == nullptr) return false;
    // Unknown patterns keep the default one rather than failing the clip.
    if (!audio_) {
      GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(source), "pattern");
      if (pspec && G_IS_PARAM_SPEC_ENUM(pspec) &&
          g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(pspec)->enum_class, spec_.location.c_str())) {
        tlx_util_set_object_arg(G_OBJECT(source), "pattern", spec_.location.c_str());
      }
    }
    tlx_bin_add(bin, source);
    linked_ = tlx_element_link(source, chain_head_);
    return linked_;
  }
  source = tlx_element_factory_make("uridecoder", nullptr);
  if (source == nullptr) return false;
  g_object_set(source, "uri", spec_.location.c_str(), nullptr);
  g_signal_connect(source, "pad-added", G_CALLBACK(pad_added_cb), this);
  g_signal_connect(source, "no-more-pads", G_CALLBACK(no_more_pads_cb), this);
  tlx_bin_add(bin, source);
  return true;
}

bool ClipSource::build() {
  g_autofree gchar *name = g_strdup_printf("clip%u", index_);
  bin_ = TLX_ELEMENT(tlx_object_ref_sink(tlx_bin_new(name)));
  // Filled once inside the composition, so that "deep-element-added" tells
  // the pipeline of every element of the clip.
  if (!tlx_bin_add(composition_, bin_)) {
    g_clear_pointer(&bin_, tlx_object_unref);
    return false;
  }
  if (!make_source_and_chain()) {
    teardown();
    chain_head_ = chain_tail_ = collector_ = nullptr;
    return false;
  }
  return true;
}

void ClipSource::sync_state() {
  if (bin_) tlx_element_sync_state_with_parent(bin_);
}

void ClipSource::stop() {
  g_mutex_lock(&lock_);
  flushing_ = true;
  halted_ = true;
  clear_locked();
  g_cond_broadcast(&changed_);
  g_mutex_unlock(&lock_);
}

void ClipSource::teardown() {
  if (bin_ == nullptr) return;
  stop();
  // From now on the composition's state changes pass the clip by.
  tlx_element_set_locked_state(bin_, TRUE);
  tlx_element_set_state(bin_, TLX_STATE_NULL);
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(bin_));
  if (parent) {
    tlx_bin_remove(TLX_BIN(parent), bin_);
    tlx_object_unref(parent);
  }
  g_clear_pointer(&bin_, tlx_object_unref);
}

void ClipSource::pad_added_cb(TlxElement *, TlxPad *pad, gpointer self) {
  static_cast<ClipSource *>(self)->on_pad_added(pad);
}

void ClipSource::no_more_pads_cb(TlxElement *, gpointer self) { static_cast<ClipSource *>(self)->on_no_more_pads(); }

static bool pad_is_kind(TlxPad *pad, bool audio) {
  TlxCaps *caps = tlx_pad_get_current_caps(pad);
  if (caps == nullptr) caps = tlx_pad_query_caps(pad, nullptr);
  bool match = false;
  if (caps && !tlx_caps_is_any(caps) && tlx_caps_get_size(caps) > 0) {
    const gchar *name = tlx_structure_get_name(tlx_caps_get_structure(caps, 0));
    match = g_str_has_prefix(name, audio ? "audio/" : "video/");
  }
  if (caps) tlx_caps_unref(caps);
  return match;
}

bool ClipSource::stream_is_ours(TlxPad *pad) const {
  TlxCaps *caps = tlx_pad_get_current_caps(pad);
  bool same = caps && tlx_caps_is_fixed(caps) && tlx_caps_is_equal(caps, caps_);
  if (caps) tlx_caps_unref(caps);
  return same;
}

// The first stream of our kind feeds the chain; any other goes to a
// collector that drops it, so that the file's reader is never refused.
void ClipSource::on_pad_added(TlxPad *pad) {
  TlxBin *bin = TLX_BIN(bin_);
  g_mutex_lock(&lock_);
  bool take = !linked_ && pad_is_kind(pad, audio_);
  if (take) linked_ = true;
  g_mutex_unlock(&lock_);
  TlxPad *target = nullptr;
  if (take && stream_is_ours(pad)) {
    // Already in the composition's format: the converters are left out.
    tlx_element_unlink(chain_tail_, collector_);
    target = tlx_element_get_static_pad(collector_, "sink");
  } else if (take) {
    target = tlx_element_get_static_pad(chain_head_, "sink");
  } else {
    TlxElement *drop = make_collector(nullptr);
    tlx_bin_add(bin, drop);
    tlx_element_sync_state_with_parent(drop);
    target = tlx_element_get_static_pad(drop, "sink");
  }
  tlx_pad_link(pad, target);
  tlx_object_unref(target);
}

void ClipSource::on_no_more_pads() {
  g_mutex_lock(&lock_);
  if (!linked_) {
    eos_ = true;
    g_cond_broadcast(&changed_);
  }
  g_mutex_unlock(&lock_);
}

void ClipSource::set_halted(bool halted) {
  g_mutex_lock(&lock_);
  halted_ = halted;
  g_cond_broadcast(&changed_);
  g_mutex_unlock(&lock_);
}

void ClipSource::reposition(guint64 media_time) {
  g_mutex_lock(&lock_);
  // A clip that has not yet had data is still being set up: its data will
  // come from its start, and what lies before the position is dropped as
  // it is read. A seek now could meet its decoder while it negotiates.
  if (!streaming_) {
    g_mutex_unlock(&lock_);
    return;
  }
  caught_up_ = true;
  clear_locked();
  discard_ = true;
  eos_ = false;
  have_position_ = false;
  g_cond_broadcast(&changed_);
  g_mutex_unlock(&lock_);
  gboolean sought = FALSE;
  if (collector_) {
    TlxPad *sink = tlx_element_get_static_pad(collector_, "sink");
    auto flags = static_cast<TlxSeekFlags>(TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE);
    sought = tlx_pad_push_event(sink, tlx_event_new_seek(1.0, TLX_FORMAT_TIME, flags, TLX_SEEK_TYPE_SET,
                                                         static_cast<gint64>(media_time), TLX_SEEK_TYPE_NONE, -1));
    tlx_object_unref(sink);
  }
  // Without a seek (no stream yet, or a source that cannot), data keeps
  // coming from where it was; its time stamps place it, and what lies
  // before the new position is dropped as it is read.
  g_mutex_lock(&lock_);
  if (!sought) discard_ = false;
  g_mutex_unlock(&lock_);
}

gboolean ClipSource::receive_event(TlxEvent *event) {
  g_mutex_lock(&lock_);
  switch (TLX_EVENT_TYPE(event)) {
    case TLX_EVENT_FLUSH_START:
      flushing_ = true;
      clear_locked();
      break;
    case TLX_EVENT_FLUSH_STOP:
      flushing_ = false;
      discard_ = false;
      eos_ = false;
      have_position_ = false;
      break;
    case TLX_EVENT_EOS:
      eos_ = true;
      break;
    default:
      break;
  }
  g_cond_broadcast(&changed_);
  g_mutex_unlock(&lock_);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_TAG) {
    TlxTagList *tags = nullptr;
    tlx_event_parse_tag(event, &tags);
    if (tags) rvl_composition_take_tags(RVL_COMPOSITION(composition_), tlx_tag_list_copy(tags));
  }
  tlx_event_unref(event);
  return TRUE;
}

TlxFlowReturn ClipSource::receive(TlxBuffer *buffer) {
  return audio_ ? receive_audio(buffer) : receive_video(buffer);
}

// Waits for room in the store; FALSE when what is kept was dropped
// meanwhile (a flush, a seek, a stop): the data is then of no more use.
template <typename Full>
bool ClipSource::wait_for_room(Full full) {
  guint64 epoch = epoch_;
  while (!flushing_ && !discard_ && epoch == epoch_ && full()) g_cond_wait(&changed_, &lock_);
  return !flushing_ && !discard_ && epoch == epoch_;
}

TlxFlowReturn ClipSource::receive_audio(TlxBuffer *buffer) {
  guint64 frames = tlx_buffer_get_size(buffer) / audio_info_.bpf;
  g_mutex_lock(&lock_);
  if (flushing_ || discard_ || frames == 0) {
    TlxFlowReturn ret = flushing_ ? TLX_FLOW_FLUSHING : TLX_FLOW_OK;
    g_mutex_unlock(&lock_);
    tlx_buffer_unref(buffer);
    return ret;
  }
  // The first buffer after a start or a seek is placed by its time stamp;
  // the ones after it follow on sample by sample.
  if (!have_position_) {
    next_ = TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_PTS(buffer)) ? frames_for(TLX_BUFFER_PTS(buffer), audio_info_.rate, 1)
                                                             : 0;
    have_position_ = true;
  }
  const guint64 first = next_;
  if (first >= end_) {
    eos_ = true;
    g_cond_broadcast(&changed_);
    g_mutex_unlock(&lock_);
    tlx_buffer_unref(buffer);
    return TLX_FLOW_EOS;
  }
  // Full at half a second or two buffers, whichever is more (so that the
  // next buffer is decoded while one is read), but never while the reader
  // waits for frames of this buffer.
  const guint64 limit = std::max<guint64>(audio_info_.rate / kKeptAudioDivisor, 2 * frames);
  bool room = wait_for_room([&] { return kept_frames_ > 0 && kept_frames_ + frames > limit && first >= wanted_; });
  if (!room) {
    TlxFlowReturn ret = flushing_ ? TLX_FLOW_FLUSHING : TLX_FLOW_OK;
    g_mutex_unlock(&lock_);
    tlx_buffer_unref(buffer);
    return ret;
  }
  pieces_.push_back(Piece{buffer, first, frames, 0});
  streaming_ = true;
  next_ = first + frames;
  kept_frames_ += frames;
  g_cond_broadcast(&changed_);
  g_mutex_unlock(&lock_);
  return TLX_FLOW_OK;
}

TlxFlowReturn ClipSource::receive_video(TlxBuffer *buffer) {
  g_mutex_lock(&lock_);
  if (flushing_ || discard_ || tlx_buffer_get_size(buffer) < video_info_.size) {
    TlxFlowReturn ret = flushing_ ? TLX_FLOW_FLUSHING : TLX_FLOW_OK;
    g_mutex_unlock(&lock_);
    tlx_buffer_unref(buffer);
    return ret;
  }
  if (TLX_CLOCK_TIME_IS_VALID(TLX_BUFFER_PTS(buffer)) && TLX_BUFFER_PTS(buffer) >= end_) {
    eos_ = true;
    g_cond_broadcast(&changed_);
    g_mutex_unlock(&lock_);
    tlx_buffer_unref(buffer);
    return TLX_FLOW_EOS;
  }
  if (!wait_for_room([&] { return frames_.size() >= kKeptFrames; })) {
    TlxFlowReturn ret = flushing_ ? TLX_FLOW_FLUSHING : TLX_FLOW_OK;
    g_mutex_unlock(&lock_);
    tlx_buffer_unref(buffer);
    return ret;
  }
  frames_.push_back(buffer);
  streaming_ = true;
  g_cond_broadcast(&changed_);
  g_mutex_unlock(&lock_);
  return TLX_FLOW_OK;
}

ClipRead ClipSource::read_audio(guint64 first, guint64 frames, guint8 *out) {
  const guint64 bpf = audio_info_.bpf;
  std::memset(out, 0, frames * bpf);
  const guint64 last = first + frames;
  g_mutex_lock(&lock_);
  for (;;) {
    // A writer waiting for room lets frames through that the reader waits for.
    wanted_ = last;
    g_cond_broadcast(&changed_);
    bool behind = false;
    bool ready = wait_until([&] {
      // What lies before the wanted frames is of no more use.
      while (!pieces_.empty() && pieces_.front().first + pieces_.front().frames <= first) {
        kept_frames_ -= pieces_.front().frames - pieces_.front().used;
        tlx_buffer_unref(pieces_.front().buffer);
        pieces_.pop_front();
        g_cond_broadcast(&changed_);
      }
      // Far behind (an in-point, or a clip started late): better sought than decoded through.
      behind = streaming_ && !caught_up_ && have_position_ && next_ + audio_info_.rate < first;
      return behind || eos_ || (have_position_ && next_ >= last);
    });
    wanted_ = 0;
    if (!ready) {
      g_mutex_unlock(&lock_);
      return ClipRead::kHalted;
    }
    if (!behind) break;
    caught_up_ = true;
    g_mutex_unlock(&lock_);
    reposition(ns_for(first, audio_info_.rate, 1));
    g_mutex_lock(&lock_);
  }
  bool any = false;
  while (!pieces_.empty()) {
    Piece &p = pieces_.front();
    if (p.first >= last) break;
    guint64 from = std::max(first, p.first + p.used), to = std::min(last, p.first + p.frames);
    if (from < to) {
      tlx_buffer_extract(p.buffer, (from - p.first) * bpf, out + (from - first) * bpf, (to - from) * bpf);
      any = true;
    }
    guint64 used = std::max(p.used, to - p.first);
    kept_frames_ -= used - p.used;
    p.used = used;
    if (p.used < p.frames) break;
    tlx_buffer_unref(p.buffer);
    pieces_.pop_front();
  }
  g_cond_broadcast(&changed_);
  g_mutex_unlock(&lock_);
  return any ? ClipRead::kData : ClipRead::kNone;
}

ClipRead ClipSource::frame_at(guint64 media_time, TlxBuffer **frame) {
  *frame = nullptr;
  g_mutex_lock(&lock_);
  for (;;) {
    bool behind = false;
    bool ready = wait_until([&] {
      // The frame showing is the last one that starts at or before the time.
      while (frames_.size() >= 2 && TLX_BUFFER_PTS(frames_[1]) <= media_time) {
        tlx_buffer_unref(frames_.front());
        frames_.pop_front();
        g_cond_broadcast(&changed_);
      }
      behind = streaming_ && !caught_up_ && !frames_.empty() &&
               TLX_BUFFER_PTS(frames_.back()) + TLX_SECOND < media_time;
      return behind || eos_ || frames_.size() >= 2 ||
             (frames_.size() == 1 && TLX_BUFFER_PTS(frames_[0]) > media_time);
    });
    if (!ready) {
      g_mutex_unlock(&lock_);
      return ClipRead::kHalted;
    }
    if (!behind) break;
    caught_up_ = true;
    g_mutex_unlock(&lock_);
    reposition(media_time);
    g_mutex_lock(&lock_);
  }
  if (!frames_.empty()) *frame = tlx_buffer_ref(frames_.front());
  g_mutex_unlock(&lock_);
  return *frame ? ClipRead::kData : ClipRead::kNone;
}

}  // namespace rvl
