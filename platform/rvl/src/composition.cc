// "mxecomposition": plays a plan of clips as one raw stream. Its src pad's
// thread makes the output chunk by chunk (audio) or frame by frame
// (video): it reads what each clip covering that stretch has decoded, and
// mixes the layers or takes the top one. Where no clip is, the output is
// silence or black.
#include <tlx/elementfactory.h>
#include <tlx/event.h>
#include <tlx/pad.h>
#include <tlx/query.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "clip_source.h"
#include "mixing.h"

namespace {

using rvl::ClipRead;
using rvl::ClipSource;
using rvl::Plan;

// Audio is made in chunks of a quarter of a second.
constexpr guint64 kChunksPerSecond = 4;

// How often a new plan tries again to find the composition between state
// changes (microseconds).
constexpr gulong kStateLockRetry = 1000;

// The factories the clips are built from.
const char *const kClipFactories[] = {"uridecoder", "audioformat", "resample", "videoformat",
                                      "videosize",  "capsfilter",  "tonesrc",  "patternsrc"};

enum { kPropZero, kPropDropTags };

TlxStaticPadTemplate src_template = TLX_STATIC_PAD_TEMPLATE("src", TLX_PAD_SRC, TLX_PAD_ALWAYS,
                                                            TLX_STATIC_CAPS("audio/x-raw; video/x-raw"));

// What the composition plays and where it is. The plan and the tags come
// from other threads under `lock`; the rest belongs to the src pad's
// thread, or to whoever holds the pad's stream lock with the thread paused.
struct State {
  GMutex lock;
  std::unique_ptr<Plan> pending;    // a newer plan, under lock
  std::vector<TlxTagList *> tags;   // clips' tags to pass on, under lock
  bool drop_tags = true;            // under lock
  bool halted = false;              // under lock: the thread stops

  std::unique_ptr<Plan> plan;
  std::vector<std::unique_ptr<ClipSource>> sources;
  guint built = 0;  // clips built so far, for unique names
  TlxCaps *caps = nullptr;  // the running format (owned), fixed until READY
  bool audio = true;
  TlxAudioInfo audio_info{};
  TlxVideoInfo video_info{};
  rvl::mix::SampleFormat sample_format = rvl::mix::SampleFormat::kS16;
  TlxSegment segment{};
  guint64 position = 0;  // audio: next frame; video: next frame number
  bool need_start = true, need_segment = true, eos_sent = false;
  guint32 seqnum = 0;

  State() { g_mutex_init(&lock); }
  ~State() {
    for (TlxTagList *t : tags) tlx_tag_list_unref(t);
    if (caps) tlx_caps_unref(caps);
    g_mutex_clear(&lock);
  }
};

}  // namespace

struct _RVLComposition {
  TlxBin parent;
  TlxPad *srcpad;  // borrowed: the element owns it
  std::unique_ptr<State> state;
};

G_DEFINE_FINAL_TYPE(RVLComposition, rvl_composition, TLX_TYPE_BIN)

namespace {

State &state(RVLComposition *self) { return *self->state; }

bool is_halted(RVLComposition *self) {
  State &s = state(self);
  g_mutex_lock(&s.lock);
  bool halted = s.halted;
  g_mutex_unlock(&s.lock);
  return halted;
}

void set_halted(RVLComposition *self, bool halted) {
  State &s = state(self);
  g_mutex_lock(&s.lock);
  s.halted = halted;
  g_mutex_unlock(&s.lock);
  for (auto &source : s.sources) source->set_halted(halted);
}

// The running format: the first plan's, kept until the next start, as
// what is downstream does not negotiate again.
void take_format(State &s) {
  if (s.caps == nullptr) s.caps = tlx_caps_ref(s.plan->caps);
  s.audio = g_str_equal(tlx_structure_get_name(tlx_caps_get_structure(s.caps, 0)), "audio/x-raw");
  if (s.audio) {
    tlx_audio_info_from_caps(&s.audio_info, s.caps);
    switch (TLX_AUDIO_INFO_FORMAT(&s.audio_info)) {
      case TLX_AUDIO_FORMAT_S32LE: s.sample_format = rvl::mix::SampleFormat::kS32; break;
      case TLX_AUDIO_FORMAT_F32LE: s.sample_format = rvl::mix::SampleFormat::kF32; break;
      case TLX_AUDIO_FORMAT_F64LE: s.sample_format = rvl::mix::SampleFormat::kF64; break;
      default: s.sample_format = rvl::mix::SampleFormat::kS16; break;
    }
  } else {
    tlx_video_info_from_caps(&s.video_info, s.caps);
  }
}

// Positions: audio counts frames at the sample rate, video frame numbers
// at the frame rate.
guint64 position_for(const State &s, guint64 ns) {
  if (s.audio) return rvl::frames_for(ns, s.audio_info.rate, 1);
  // The first frame that starts at or after the time.
  guint64 n = rvl::frames_for(ns, s.video_info.fps_n, s.video_info.fps_d);
  return rvl::ns_for(n, s.video_info.fps_n, s.video_info.fps_d) < ns ? n + 1 : n;
}

guint64 time_for(const State &s, guint64 position) {
  return s.audio ? rvl::ns_for(position, s.audio_info.rate, 1)
                 : rvl::ns_for(position, s.video_info.fps_n, s.video_info.fps_d);
}

guint64 end_time(const State &s) {
  guint64 end = s.plan ? s.plan->duration : 0;
  if (s.segment.stop != G_MAXUINT64) end = std::min(end, s.segment.stop);
  return end;
}

void build_sources(RVLComposition *self, bool playing) {
  State &s = state(self);
  for (const rvl::ClipSpec &spec : s.plan->clips) {
    auto source = std::make_unique<ClipSource>(TLX_BIN(self), spec, s.caps, s.built++);
    if (!source->build()) {
      TLX_ELEMENT_ERROR(self, CORE, FAILED, ("Could not build the elements of a clip."),
                        ("clip %s", spec.location.c_str()));
      continue;
    }
    if (playing) source->sync_state();
    s.sources.push_back(std::move(source));
  }
}

void teardown_sources(RVLComposition *self) {
  State &s = state(self);
  for (auto &source : s.sources) source->teardown();
  s.sources.clear();
}

// A clip's media position for a time of the timeline.
guint64 media_time_at(const rvl::ClipSpec &spec, guint64 t) {
  guint64 into = t > spec.start ? std::min(t - spec.start, spec.duration) : 0;
  return spec.inpoint + into;
}

// Takes a newer plan, if one came, at the position reached: the old
// clips stop, the new ones start and are read from where they now stand.
void apply_pending_plan(RVLComposition *self, bool playing) {
  State &s = state(self);
  g_mutex_lock(&s.lock);
  bool have = s.pending != nullptr;
  g_mutex_unlock(&s.lock);
  if (!have) return;
  // Not while the composition changes state: its children would change
  // under it. Waiting on the lock itself could wait for ever on a stop
  // that waits for this thread, so the wait ends when the thread is halted.
  GRecMutex *state_lock = &TLX_ELEMENT(self)->state_lock;
  while (!g_rec_mutex_trylock(state_lock)) {
    if (is_halted(self)) return;
    g_usleep(kStateLockRetry);
  }
  g_mutex_lock(&s.lock);
  std::unique_ptr<Plan> plan = std::move(s.pending);
  g_mutex_unlock(&s.lock);
  teardown_sources(self);
  s.plan = std::move(plan);
  build_sources(self, playing);
  guint64 now = time_for(s, s.position);
  for (auto &source : s.sources) {
    if (source->spec().start < now) source->reposition(media_time_at(source->spec(), now));
  }
  g_rec_mutex_unlock(state_lock);
}

void push_pending_tags(RVLComposition *self) {
  State &s = state(self);
  g_mutex_lock(&s.lock);
  std::vector<TlxTagList *> tags = std::move(s.tags);
  s.tags.clear();
  bool drop = s.drop_tags;
  g_mutex_unlock(&s.lock);
  for (TlxTagList *t : tags) {
    if (drop) {
      tlx_tag_list_unref(t);
    } else {
      tlx_pad_push_event(self->srcpad, tlx_event_new_tag(t));
    }
  }
}

void push_start(RVLComposition *self) {
  State &s = state(self);
  if (s.need_start) {
    g_autofree gchar *name = tlx_object_get_name(TLX_OBJECT(self));
    g_autofree gchar *id = g_strdup_printf("%s/%s", name, s.audio ? "audio" : "video");
    tlx_pad_push_event(self->srcpad, tlx_event_new_stream_start(id));
    tlx_pad_push_event(self->srcpad, tlx_event_new_caps(s.caps));
    s.need_start = false;
  }
  if (s.need_segment) {
    TlxEvent *event = tlx_event_new_segment(&s.segment);
    if (s.seqnum) tlx_event_set_seqnum(event, s.seqnum);
    tlx_pad_push_event(self->srcpad, event);
    s.need_segment = false;
  }
}

// The clips that cover [from, to) of the timeline, in positions.
struct Cover {
  ClipSource *source;
  guint64 first, last;  // positions of the clip on the timeline
};

std::vector<Cover> covers(const State &s, guint64 from, guint64 to) {
  std::vector<Cover> found;
  for (const auto &source : s.sources) {
    const rvl::ClipSpec &spec = source->spec();
    guint64 first = position_for(s, spec.start), last = position_for(s, spec.start + spec.duration);
    if (first < to && last > from && first < last) found.push_back({source.get(), first, last});
  }
  return found;
}

// Mixes audio frames [from, to) of the timeline into out. FALSE when halted.
bool mix_audio(RVLComposition *self, guint64 from, guint64 to, guint8 *out) {
  State &s = state(self);
  const guint64 bpf = s.audio_info.bpf;
  std::vector<Cover> found = covers(s, from, to);
  // Clip edges cut the chunk into stretches with the same clips.
  std::set<guint64> cuts{from, to};
  for (const Cover &c : found) {
    if (c.first > from && c.first < to) cuts.insert(c.first);
    if (c.last > from && c.last < to) cuts.insert(c.last);
  }
  std::vector<guint8> scratch;
  std::vector<double> acc;
  for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
    guint64 a = *it, b = *std::next(it), n = b - a;
    guint8 *dest = out + (a - from) * bpf;
    std::vector<const Cover *> here;
    for (const Cover &c : found) {
      if (c.first <= a && c.last >= b) here.push_back(&c);
    }
    if (!s.plan->mixing && !here.empty()) {
      auto top = std::min_element(here.begin(), here.end(), [](const Cover *x, const Cover *y) {
        return x->source->spec().layer < y->source->spec().layer;
      });
      here = {*top};
    }
    auto media_first = [&](const Cover *c) {
      return rvl::frames_for(c->source->spec().inpoint, s.audio_info.rate, 1) + (a - c->first);
    };
    // One clip at full volume is copied as it is: its samples come out exactly.
    if (here.size() == 1 && here[0]->source->spec().volume == 1.0) {
      if (here[0]->source->read_audio(media_first(here[0]), n, dest) == ClipRead::kHalted) return false;
      continue;
    }
    std::memset(dest, 0, n * bpf);
    if (here.empty()) continue;
    gsize samples = n * s.audio_info.channels;
    acc.assign(samples, 0.0);
    scratch.resize(n * bpf);
    for (const Cover *c : here) {
      ClipRead got = c->source->read_audio(media_first(c), n, scratch.data());
      if (got == ClipRead::kHalted) return false;
      if (got == ClipRead::kData) rvl::mix::accumulate(acc, scratch.data(), s.sample_format, c->source->spec().volume);
    }
    rvl::mix::store_clipped(acc, dest, s.sample_format);
  }
  return true;
}

void fill_black(const TlxVideoInfo &info, guint8 *frame) {
  bool gray = TLX_VIDEO_INFO_FORMAT(&info) == TLX_VIDEO_FORMAT_GRAY8;
  for (guint p = 0; p < TLX_VIDEO_INFO_N_PLANES(&info); p++) {
    std::memset(frame + info.offset[p], p == 0 ? (gray ? 0 : 16) : 128, tlx_video_info_plane_size(&info, p));
  }
}

// Lays the layers covering frame `position` into out, bottom first.
bool mix_video(RVLComposition *self, guint64 position, guint8 *out) {
  State &s = state(self);
  const gsize size = s.video_info.size;
  fill_black(s.video_info, out);
  std::vector<Cover> found = covers(s, position, position + 1);
  std::stable_sort(found.begin(), found.end(), [](const Cover &x, const Cover &y) {
    return x.source->spec().layer > y.source->spec().layer;
  });
  if (!s.plan->mixing && !found.empty()) found = {found.back()};
  guint64 t = time_for(s, position);
  for (const Cover &c : found) {
    TlxBuffer *frame = nullptr;
    ClipRead got = c.source->frame_at(media_time_at(c.source->spec(), t), &frame);
    if (got == ClipRead::kHalted) return false;
    if (got != ClipRead::kData) continue;
    TlxMapInfo map;
    if (tlx_buffer_map(frame, &map, TLX_MAP_READ)) {
      rvl::mix::blend(std::span(out, size), std::span<const guint8>(map.data, std::min(map.size, size)),
                      c.source->spec().alpha);
      tlx_buffer_unmap(frame, &map);
    }
    tlx_buffer_unref(frame);
  }
  return true;
}

// The next piece of output, or NULL when halted.
TlxBuffer *make_output(RVLComposition *self, guint64 end_position) {
  State &s = state(self);
  guint64 from = s.position;
  guint64 to = s.audio ? std::min(end_position, from + std::max<guint64>(s.audio_info.rate / kChunksPerSecond, 1))
                       : from + 1;
  gsize size = s.audio ? (to - from) * s.audio_info.bpf : s.video_info.size;
  // Every byte is written below (silence and black included).
  TlxBuffer *buffer = tlx_buffer_new_wrapped(g_malloc(size), size);
  TlxMapInfo map;
  tlx_buffer_map(buffer, &map, TLX_MAP_WRITE);
  bool ok = s.audio ? mix_audio(self, from, to, map.data) : mix_video(self, from, map.data);
  tlx_buffer_unmap(buffer, &map);
  if (!ok) {
    tlx_buffer_unref(buffer);
    return nullptr;
  }
  TLX_BUFFER_PTS(buffer) = time_for(s, from);
  TLX_BUFFER_DURATION(buffer) = time_for(s, to) - time_for(s, from);
  TLX_BUFFER_OFFSET(buffer) = from;
  TLX_BUFFER_OFFSET_END(buffer) = to;
  s.position = to;
  return buffer;
}

void push_eos(RVLComposition *self) {
  State &s = state(self);
  TlxEvent *eos = tlx_event_new_eos();
  if (s.seqnum) tlx_event_set_seqnum(eos, s.seqnum);
  tlx_pad_push_event(self->srcpad, eos);
  s.eos_sent = true;
}

void composition_loop(gpointer data) {
  auto *self = RVL_COMPOSITION(data);
  State &s = state(self);
  if (is_halted(self)) {
    tlx_pad_task_stop_from_inside(self->srcpad);
    return;
  }
  apply_pending_plan(self, true);
  push_start(self);
  push_pending_tags(self);
  guint64 end_position = position_for(s, end_time(s));
  if (s.position >= end_position) {
    if (!s.eos_sent) push_eos(self);
    tlx_pad_task_stop_from_inside(self->srcpad);
    return;
  }
  TlxBuffer *buffer = make_output(self, end_position);
  if (buffer == nullptr) {
    tlx_pad_task_stop_from_inside(self->srcpad);
    return;
  }
  TlxFlowReturn ret = tlx_pad_push(self->srcpad, buffer);
  if (ret == TLX_FLOW_OK) return;
  tlx_pad_task_stop_from_inside(self->srcpad);
  if (ret == TLX_FLOW_FLUSHING) return;
  if (ret == TLX_FLOW_EOS) {
    push_eos(self);
    return;
  }
  // Like any source: a downstream failure is an error of the stream.
  TLX_ELEMENT_ERROR(self, STREAM, FAILED, ("Internal data stream error."),
                    ("streaming stopped, reason %s", tlx_flow_get_name(ret)));
  push_eos(self);
}

void start_thread(RVLComposition *self) { tlx_pad_start_task(self->srcpad, composition_loop, self, nullptr); }

// Seeks: in time, forwards. Every seek flushes what is downstream, then
// each clip is repositioned and the output goes on from the new start.
gboolean handle_seek(RVLComposition *self, TlxEvent *event) {
  State &s = state(self);
  gdouble rate = 1.0;
  TlxFormat format = TLX_FORMAT_UNDEFINED;
  TlxSeekFlags flags;
  TlxSeekType start_type, stop_type;
  gint64 start = 0, stop = -1;
  tlx_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  guint32 seqnum = tlx_event_get_seqnum(event);
  tlx_event_unref(event);
  if (format != TLX_FORMAT_TIME || rate <= 0.0) return FALSE;

  set_halted(self, true);
  TlxEvent *flush_start = tlx_event_new_flush_start();
  tlx_event_set_seqnum(flush_start, seqnum);
  tlx_pad_push_event(self->srcpad, flush_start);
  tlx_pad_pause_task(self->srcpad);
  TLX_PAD_STREAM_LOCK(self->srcpad);

  gboolean update = FALSE;
  tlx_segment_do_seek(&s.segment, rate, format, flags, start_type, start, stop_type, stop, &update);
  if (s.plan && s.segment.start > s.plan->duration) s.segment.start = s.plan->duration;
  s.segment.time = s.segment.start;
  s.segment.position = s.segment.start;
  s.position = position_for(s, s.segment.start);
  s.seqnum = seqnum;
  s.need_segment = true;
  s.eos_sent = false;
  set_halted(self, false);
  apply_pending_plan(self, true);
  for (auto &source : s.sources) source->reposition(media_time_at(source->spec(), s.segment.start));

  TlxEvent *flush_stop = tlx_event_new_flush_stop(TRUE);
  tlx_event_set_seqnum(flush_stop, seqnum);
  tlx_pad_push_event(self->srcpad, flush_stop);
  TLX_PAD_STREAM_UNLOCK(self->srcpad);
  TLX_OBJECT_LOCK(self);
  bool streaming = TLX_STATE(self) >= TLX_STATE_PAUSED || TLX_STATE_PENDING(self) >= TLX_STATE_PAUSED;
  TLX_OBJECT_UNLOCK(self);
  if (streaming) start_thread(self);
  return TRUE;
}

gboolean src_event(TlxPad *pad, TlxObject *parent, TlxEvent *event) {
  auto *self = RVL_COMPOSITION(parent);
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEEK) return handle_seek(self, event);
  // Nothing goes further upstream: the clips are ours.
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_RECONFIGURE || TLX_EVENT_TYPE(event) == TLX_EVENT_LATENCY) {
    tlx_event_unref(event);
    return TRUE;
  }
  return tlx_pad_event_default(pad, parent, event);
}

// The caps the composition will play in (new reference).
TlxCaps *output_caps(RVLComposition *self) {
  State &s = state(self);
  TlxCaps *caps = nullptr;
  TLX_PAD_STREAM_LOCK(self->srcpad);
  if (s.caps) caps = tlx_caps_ref(s.caps);
  TLX_PAD_STREAM_UNLOCK(self->srcpad);
  if (caps) return caps;
  g_mutex_lock(&s.lock);
  if (s.pending) caps = tlx_caps_ref(s.pending->caps);
  g_mutex_unlock(&s.lock);
  return caps ? caps : tlx_pad_get_pad_template_caps(self->srcpad);
}

gboolean src_query(TlxPad *pad, TlxObject *parent, TlxQuery *query) {
  auto *self = RVL_COMPOSITION(parent);
  State &s = state(self);
  switch (TLX_QUERY_TYPE(query)) {
    case TLX_QUERY_DURATION: {
      TlxFormat format;
      tlx_query_parse_duration(query, &format, nullptr);
      if (format != TLX_FORMAT_TIME) return FALSE;
      g_mutex_lock(&s.lock);
      guint64 duration = s.pending ? s.pending->duration : (s.plan ? s.plan->duration : 0);
      g_mutex_unlock(&s.lock);
      tlx_query_set_duration(query, format, static_cast<gint64>(duration));
      return TRUE;
    }
    case TLX_QUERY_SEEKING: {
      TlxFormat format;
      tlx_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      tlx_query_set_seeking(query, format, format == TLX_FORMAT_TIME, 0, -1);
      return TRUE;
    }
    case TLX_QUERY_CAPS: {
      TlxCaps *filter = nullptr;
      tlx_query_parse_caps(query, &filter);
      TlxCaps *caps = output_caps(self);
      if (filter) {
        TlxCaps *both = tlx_caps_intersect(filter, caps);
        tlx_caps_unref(caps);
        caps = both;
      }
      tlx_query_set_caps_result(query, caps);
      tlx_caps_unref(caps);
      return TRUE;
    }
    default:
      return tlx_pad_query_default(pad, parent, query);
  }
}

// Ready to play: the plan's clips are built (the bin then brings them to
// PAUSED with itself) and the output starts from the beginning.
bool prepare(RVLComposition *self) {
  State &s = state(self);
  g_mutex_lock(&s.lock);
  if (s.pending) s.plan = std::move(s.pending);
  s.halted = false;
  g_mutex_unlock(&s.lock);
  if (!s.plan) return false;
  take_format(s);
  tlx_segment_init(&s.segment, TLX_FORMAT_TIME);
  s.position = 0;
  s.need_start = s.need_segment = true;
  s.eos_sent = false;
  s.seqnum = 0;
  build_sources(self, false);
  return true;
}

// Stopped: the clips go, and the plan waits for the next start unless a
// newer one came.
void finish(RVLComposition *self) {
  State &s = state(self);
  teardown_sources(self);
  g_mutex_lock(&s.lock);
  if (!s.pending) s.pending = std::move(s.plan);
  s.plan.reset();
  for (TlxTagList *t : s.tags) tlx_tag_list_unref(t);
  s.tags.clear();
  g_mutex_unlock(&s.lock);
  g_clear_pointer(&s.caps, tlx_caps_unref);
}

}  // namespace

static TlxStateChangeReturn composition_change_state(TlxElement *element, TlxStateChange transition) {
  auto *self = RVL_COMPOSITION(element);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED && !prepare(self)) {
    TLX_ELEMENT_ERROR(self, CORE, STATE_CHANGE, ("The composition has nothing to play."), (nullptr));
    return TLX_STATE_CHANGE_FAILURE;
  }
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) {
    set_halted(self, true);
    tlx_pad_set_flushing(self->srcpad, TRUE);
    tlx_pad_stop_task(self->srcpad);
    for (auto &source : state(self).sources) source->stop();
  }
  TlxStateChangeReturn ret = TLX_ELEMENT_CLASS(rvl_composition_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED && ret != TLX_STATE_CHANGE_FAILURE) start_thread(self);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY) finish(self);
  return ret;
}

static void composition_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  State &s = state(RVL_COMPOSITION(object));
  if (prop_id != kPropDropTags) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  g_mutex_lock(&s.lock);
  s.drop_tags = g_value_get_boolean(value);
  g_mutex_unlock(&s.lock);
}

static void composition_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  State &s = state(RVL_COMPOSITION(object));
  if (prop_id != kPropDropTags) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  g_mutex_lock(&s.lock);
  g_value_set_boolean(value, s.drop_tags);
  g_mutex_unlock(&s.lock);
}

static void composition_dispose(GObject *object) {
  auto *self = RVL_COMPOSITION(object);
  if (self->state) teardown_sources(self);
  G_OBJECT_CLASS(rvl_composition_parent_class)->dispose(object);
}

static void composition_finalize(GObject *object) {
  std::destroy_at(&RVL_COMPOSITION(object)->state);
  G_OBJECT_CLASS(rvl_composition_parent_class)->finalize(object);
}

static void rvl_composition_class_init(RVLCompositionClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = composition_set_property;
  object_class->get_property = composition_get_property;
  object_class->dispose = composition_dispose;
  object_class->finalize = composition_finalize;
  g_object_class_install_property(
      object_class, kPropDropTags,
      g_param_spec_boolean("drop-tags", "Drop tags", "Whether the clips' tags stay inside the composition", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = composition_change_state;
  tlx_element_class_add_static_pad_template(element_class, &src_template);
  tlx_element_class_set_metadata(element_class, "Editing composition", "Generic/Bin/Source",
                                 "Plays the clips of a track's layers in time order and mixes them",
                                 "The Telixa developers");
}

static void rvl_composition_init(RVLComposition *self) {
  std::construct_at(&self->state, std::make_unique<State>());
  self->srcpad = tlx_pad_new_from_static_template(&src_template, "src");
  tlx_pad_set_event_function(self->srcpad, src_event);
  tlx_pad_set_query_function(self->srcpad, src_query);
  tlx_element_add_pad(TLX_ELEMENT(self), self->srcpad);
}

void rvl_composition_set_plan(RVLComposition *self, std::unique_ptr<rvl::Plan> plan) {
  g_return_if_fail(RVL_IS_COMPOSITION(self));
  State &s = state(self);
  g_mutex_lock(&s.lock);
  s.pending = std::move(plan);
  g_mutex_unlock(&s.lock);
}

void rvl_composition_take_tags(RVLComposition *self, TlxTagList *tags) {
  State &s = state(self);
  g_mutex_lock(&s.lock);
  if (s.drop_tags) {
    tlx_tag_list_unref(tags);
  } else {
    s.tags.push_back(tags);
  }
  g_mutex_unlock(&s.lock);
}

static gboolean register_elements(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "mxecomposition", TLX_RANK_NONE, RVL_TYPE_COMPOSITION);
}

gboolean rvl_composition_register(TlxPlugin *) {
  TlxElementFactory *existing = tlx_element_factory_find("mxecomposition");
  if (existing) {
    tlx_object_unref(existing);
    return TRUE;
  }
  return tlx_plugin_register_static(TLX_VERSION_MAJOR, TLX_VERSION_MINOR, "rvl", "The editing library's elements",
                                    register_elements, "1.0", "LGPL", "rvl", "rvl", "The Telixa developers");
}

const gchar *rvl_composition_missing_factory(void) {
  for (const char *name : kClipFactories) {
    TlxElementFactory *factory = tlx_element_factory_find(name);
    if (factory == nullptr) return name;
    tlx_object_unref(factory);
  }
  return nullptr;
}
