// "playbin3" and "playbin": a pipeline that plays one URI. Inside, a
// "uridecoder" for the entry hands its raw streams to three switches
// (audio, video, text; stream_switch.h), each followed by its output:
//
//   switch ! queue ! audioformat ! resample ! gain ! audio-sink   (autoaudiosink)
//   switch ! queue ! videoformat ! video-sink                     (autovideosink)
//   switch ! queue ! text-sink                                    (fakesink)
//
// A kind left out of "flags" goes to a discarding sink instead, so that
// its streams still flow. The first stream of each kind plays; others are
// chosen with the select-streams event (playbin3: the stream ids of the
// collection it posts) or the "current-*" properties (playbin).
//
// Gapless: when every stream of the entry has reached its end,
// "about-to-finish" is emitted on that streaming thread; a "uri" set by
// then is played next on the same outputs, its time following on. The
// entry that ended leaves the bin then (its decoders and switch inputs),
// released by a thread of the element's own, so that a long play list
// does not keep every entry's decoders, threads and files. With
// "instant-uri" (playbin3), setting "uri" while paused or playing starts
// the new entry at once. "suburi" names a subtitle file whose text streams
// join each entry's. A seek goes to every output's sink, as in any bin, and
// from the first to reach its switch to each decoder of the entry
// playing, so that the URI's reader and the subtitles' both start again
// from there.
#include <tlx/audio/stream_volume.h>
#include <tlx/bin.h>
#include <tlx/elementfactory.h>
#include <tlx/message.h>
#include <tlx/pipeline.h>
#include <tlx/query.h>
#include <tlx/stream.h>
#include <tlx/structure.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "play_bin.h"
#include "play_flags.h"
#include "stream_switch.h"

namespace {

enum Kind { kAudio = 0, kVideo = 1, kText = 2, kKinds = 3 };

struct KindInfo {
  const char *media_prefix;  // of the raw caps
  TlxStreamType stream_type;
  guint flag;
  const char *default_sink;
  const char *word;
};
constexpr std::array<KindInfo, kKinds> kKindInfo = {{
    {"audio/", TLX_STREAM_TYPE_AUDIO, TLX_PLAY_FLAG_AUDIO, "autoaudiosink", "audio"},
    {"video/", TLX_STREAM_TYPE_VIDEO, TLX_PLAY_FLAG_VIDEO, "autovideosink", "video"},
    {"text/", TLX_STREAM_TYPE_TEXT, TLX_PLAY_FLAG_TEXT, "fakesink", "text"},
}};

// An entry's source reads a file in blocks that grow to this size as it
// plays (urifilesrc's "max-blocksize"), so that a long file costs few
// buffers; readers of raw audio pass the blocks on as they are.
constexpr guint kLargestReadBlock = 2 << 20;

// The audio output's queue holds about this much as well as a queue's own
// bound of buffers. Small buffers (those of a file with several streams)
// keep the buffer bound: the one reader that feeds every output must be
// able to run ahead of an output still waiting for its first buffer. Large
// blocks of raw audio, which readers of a single stream send as the source
// read them, are held to these bytes, so that what waits for a slow sink
// (or one waiting for the clock) does not grow with the block size.
constexpr guint kAudioQueueBytes = 16 << 20;

enum {
  kPropZero,
  kPropUri,
  kPropCurrentUri,
  kPropSuburi,
  kPropFlags,
  kPropAudioSink,
  kPropVideoSink,
  kPropTextSink,
  kPropVolume,
  kPropMute,
  kPropInstantUri,
  kPropNAudio,
  kPropNVideo,
  kPropNText,
  kPropCurrentAudio,
  kPropCurrentVideo,
  kPropCurrentText,
};

enum { kSignalAboutToFinish, kSignalGetAudioTags, kSignalGetVideoTags, kSignalGetTextTags, kSignals };
guint signals[kSignals];

// One stream of the entry playing: the switch input it arrives on.
struct Track {
  TlxPad *input;     // borrowed: the switch owns it
  TlxStream *stream;  // owned
};

struct ObjectUnref {
  void operator()(TlxElement *element) const { tlx_object_unref(element); }
};
using ElementRef = std::unique_ptr<TlxElement, ObjectUnref>;

// What is left of an entry that a gapless switch ended: its decoders, at
// the end of their streams, and its inputs on each switch.
struct FinishedEntry {
  int group;
  std::vector<ElementRef> decoders;
  std::vector<ElementRef> switches;
};

struct Output {
  TlxElement *sw = nullptr;    // borrowed (the bin owns it), NULL before PAUSED
  std::vector<Track> tracks;   // of the entry playing, in arrival order
  int current = -1;            // index into tracks, -1: none
};

struct PlayState {
  GMutex lock;
  // Guarded by lock.
  std::string uri;          // what "uri" says: the next entry, or the one playing
  std::string current_uri;  // the entry playing
  std::string suburi;
  guint flags = TLX_PLAY_FLAGS_DEFAULT;
  std::array<TlxElement *, kKinds> sinks{};  // owned references set by the application, or NULL
  double volume = 1.0;
  gboolean mute = FALSE;
  gboolean instant_uri = FALSE;
  TlxElement *gain = nullptr;  // borrowed (the bin owns it)
  std::array<Output, kKinds> outputs;
  int group = 0;                       // of the entry playing
  bool group_finished = false;         // its end was handled (again after a seek)
  bool about_to_finish_said = false;   // "about-to-finish" was emitted for it (once)
  std::vector<TlxElement *> decoders;  // of the entry playing, borrowed (the bin owns them)
  int pending_decoders = 0;            // of the group, still adding pads
  bool seeking = false;                // a seek is on its way to the decoders
  std::deque<FinishedEntry> finished;  // entries ended by a gapless switch, not yet released
  bool releasing = false;              // a release thread runs (and will see what is added to finished)
  TlxStreamCollection *collection = nullptr;  // owned or NULL
  guint next_track = 0;
  // Held while a seek goes to the decoders; guards last_seek.
  GMutex seek_lock;
  std::optional<std::pair<guint32, gboolean>> last_seek;  // sequence number, answer
};

}  // namespace

struct TlxPlayBin {
  TlxPipeline parent;
  PlayState state;  // built in init, destroyed in finalize
};
struct TlxPlayBinClass {
  TlxPipelineClass parent_class;
  gboolean is_playbin3;
};
using TlxPlayBinBase = TlxPlayBin;
using TlxPlayBinBaseClass = TlxPlayBinClass;
using TlxPlayBin2 = TlxPlayBin;
using TlxPlayBin2Class = TlxPlayBinClass;
using TlxPlayBin3 = TlxPlayBin;
using TlxPlayBin3Class = TlxPlayBinClass;

namespace {

void stream_volume_init(gpointer, gpointer) {}

}  // namespace

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(TlxPlayBinBase, tlx_play_bin_base, TLX_TYPE_PIPELINE,
                                 G_IMPLEMENT_INTERFACE(TLX_TYPE_STREAM_VOLUME, stream_volume_init))
G_DEFINE_TYPE(TlxPlayBin2, tlx_play_bin, TLX_TYPE_PLAY_BIN_BASE)
G_DEFINE_TYPE(TlxPlayBin3, tlx_play_bin3, TLX_TYPE_PLAY_BIN_BASE)

namespace {

TlxPlayBin *self(gpointer p) { return reinterpret_cast<TlxPlayBin *>(p); }
bool is_playbin3(gpointer p) { return reinterpret_cast<TlxPlayBinClass *>(G_OBJECT_GET_CLASS(p))->is_playbin3; }

int kind_of_caps(TlxCaps *caps) {
  if (!caps || tlx_caps_get_size(caps) == 0) return -1;
  const char *name = tlx_structure_get_name(tlx_caps_get_structure(caps, 0));
  for (int k = 0; k < kKinds; ++k) {
    if (g_str_has_prefix(name, kKindInfo[k].media_prefix)) return k;
  }
  return -1;
}

// ---- Outputs --------------------------------------------------------------------

TlxElement *make(const char *factory) {
  TlxElement *element = tlx_element_factory_make(factory, nullptr);
  if (!element) g_warning("playback element: no \"%s\" element", factory);
  return element;
}

// Adds and links the elements in order; false when one is missing.
bool add_chain(TlxPlayBin *pb, const std::vector<TlxElement *> &chain) {
  for (TlxElement *e : chain) {
    if (!e) return false;
  }
  for (TlxElement *e : chain) tlx_bin_add(TLX_BIN(pb), e);
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    if (!tlx_element_link(chain[i], chain[i + 1])) return false;
  }
  return true;
}

// The sink of an output kind: the application's, its default, or (for a
// kind left out) a discarding one.
TlxElement *output_sink(PlayState &s, int kind) {
  if (!(s.flags & kKindInfo[kind].flag)) {
    TlxElement *discard = make("fakesink");
    if (discard) g_object_set(discard, "sync", FALSE, nullptr);
    return discard;
  }
  if (s.sinks[kind]) return s.sinks[kind];
  return make(kKindInfo[kind].default_sink);
}

void on_drained(TlxPlayBin *pb, TlxElement *sw, TlxPad *input);
void on_tags(TlxPlayBin *pb, TlxElement *sw, TlxPad *input, TlxTagList *tags);
std::optional<gboolean> on_seek(TlxPlayBin *pb, TlxEvent *event);

bool build_outputs(TlxPlayBin *pb) {
  PlayState &s = pb->state;
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  for (int k = 0; k < kKinds; ++k) {
    TlxElement *sw = TLX_ELEMENT(g_object_new(TLX_TYPE_STREAM_SWITCH, nullptr));
    const bool enabled = s.flags & kKindInfo[k].flag;
    // The queue gives each output a thread of its own: one reader feeds
    // them all, and a sink waiting for its time must not hold up the rest.
    TlxElement *queue = make("queue");
    tlx::playbin::switch_set_callbacks(
        sw, {[pb](TlxElement *w, TlxPad *input) { on_drained(pb, w, input); },
             [pb](TlxElement *) {
               g_autoptr(GMutexLocker) flushed = g_mutex_locker_new(&pb->state.lock);
               pb->state.group_finished = false;
             },
             [pb](TlxElement *w, TlxPad *input, TlxTagList *tags) { on_tags(pb, w, input, tags); },
             [pb](TlxElement *, TlxEvent *seek) { return on_seek(pb, seek); }});
    if (queue && k == kAudio) g_object_set(queue, "max-size-bytes", kAudioQueueBytes, nullptr);
    s.outputs[k].sw = sw;
    std::vector<TlxElement *> chain{sw, queue};
    if (enabled && k == kAudio) {
      s.gain = make("gain");
      if (s.gain) g_object_set(s.gain, "volume", s.volume, "mute", s.mute, nullptr);
      // The converters are there to adapt the format; without them the
      // sink must take what the streams bring.
      for (TlxElement *e : {make("audioformat"), make("resample"), s.gain}) {
        if (e) chain.push_back(e);
      }
    } else if (enabled && k == kVideo) {
      if (TlxElement *convert = make("videoformat")) chain.push_back(convert);
    }
    chain.push_back(output_sink(s, k));
    if (!add_chain(pb, chain)) {
      TLX_ELEMENT_ERROR(pb, CORE, STATE_CHANGE, ("Could not build the %s output.", kKindInfo[k].word), (nullptr));
      return false;
    }
  }
  return true;
}

// Everything but the application's sinks leaves the bin; those are kept.
// Runs within a state change of the element, so that no release is under
// way; the entries still waiting for one go with the rest.
void drop_outputs(TlxPlayBin *pb) {
  PlayState &s = pb->state;
  std::deque<FinishedEntry> finished;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    finished.swap(s.finished);
  }
  GList *children = nullptr;
  TLX_OBJECT_LOCK(pb);
  for (GList *l = TLX_BIN(pb)->children; l; l = l->next) children = g_list_prepend(children, tlx_object_ref(l->data));
  TLX_OBJECT_UNLOCK(pb);
  for (GList *l = children; l; l = l->next) {
    auto *child = TLX_ELEMENT(l->data);
    tlx_element_set_state(child, TLX_STATE_NULL);
    tlx_bin_remove(TLX_BIN(pb), child);
  }
  g_list_free_full(children, tlx_object_unref);
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  // The application's sinks are linked again at the next start.
  for (TlxElement *sink : s.sinks) {
    if (!sink) continue;
    g_autoptr(TlxPad) pad = tlx_element_get_static_pad(sink, "sink");
    g_autoptr(TlxPad) peer = pad ? tlx_pad_get_peer(pad) : nullptr;
    if (peer) tlx_pad_unlink(peer, pad);
  }
  for (Output &out : s.outputs) {
    for (Track &t : out.tracks) tlx_object_unref(t.stream);
    out = Output{};
  }
  s.gain = nullptr;
  s.decoders.clear();
  if (s.collection) tlx_object_unref(s.collection);
  s.collection = nullptr;
}

// ---- Entries --------------------------------------------------------------------

void on_pad_added(TlxElement *decoder, TlxPad *pad, gpointer data);
void on_no_more_pads(TlxElement *decoder, gpointer data);

constexpr char kGroupKey[] = "tlx-play-group";
constexpr char kSubtitleKey[] = "tlx-play-subtitles";

// An element the decoder added: its source, when it can read in growing
// blocks, does.
void on_decoder_element(TlxBin *, TlxElement *child, gpointer) {
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(child), "max-blocksize")) {
    g_object_set(child, "max-blocksize", kLargestReadBlock, nullptr);
  }
}

// A decoder for uri in group, added to the bin (floating reference taken).
// A subtitle decoder (of "suburi") gives only text streams.
TlxElement *add_decoder(TlxPlayBin *pb, const std::string &uri, int group, bool subtitles = false) {
  TlxElement *decoder = make("uridecoder");
  if (!decoder) {
    TLX_ELEMENT_ERROR(pb, CORE, STATE_CHANGE, ("No element to read \"%s\" with.", uri.c_str()), (nullptr));
    return nullptr;
  }
  g_object_set(decoder, "uri", uri.c_str(), nullptr);
  g_object_set_data(G_OBJECT(decoder), kGroupKey, GINT_TO_POINTER(group));
  g_object_set_data(G_OBJECT(decoder), kSubtitleKey, GINT_TO_POINTER(subtitles));
  g_signal_connect(decoder, "pad-added", G_CALLBACK(on_pad_added), pb);
  g_signal_connect(decoder, "no-more-pads", G_CALLBACK(on_no_more_pads), pb);
  g_signal_connect(decoder, "element-added", G_CALLBACK(on_decoder_element), nullptr);
  tlx_bin_add(TLX_BIN(pb), decoder);
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
  pb->state.decoders.push_back(decoder);
  return decoder;
}

// How many decoders an entry has: pending_decoders starts from it, set
// with the entry's group, so that nothing takes the entry for ended (or
// for having given all its streams) before its last decoder has begun.
int decoder_count(const std::string &uri, const std::string &suburi) {
  return (uri.empty() ? 0 : 1) + (suburi.empty() ? 0 : 1);
}

// The entry's decoders: its URI's and, with "suburi", the subtitles'
// (counted in pending_decoders already). All are in the bin before any
// starts.
bool add_entry_decoders(TlxPlayBin *pb, const std::string &uri, const std::string &suburi, int group,
                        bool sync_state) {
  // Held: a stop meanwhile may take them out of the bin.
  std::vector<ElementRef> added;
  bool ok = true;
  for (const auto &[text, subtitles] : {std::pair{uri, false}, std::pair{suburi, true}}) {
    if (text.empty()) continue;
    TlxElement *decoder = add_decoder(pb, text, group, subtitles);
    ok = decoder != nullptr;
    if (!ok) break;
    added.emplace_back(TLX_ELEMENT(tlx_object_ref(decoder)));
  }
  if (!ok) {
    // The error is posted; the decoders that are there may still end the entry.
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    if (pb->state.group == group) pb->state.pending_decoders = static_cast<int>(added.size());
  }
  if (sync_state) {
    for (const ElementRef &decoder : added) tlx_element_sync_state_with_parent(decoder.get());
  }
  return ok;
}

bool start_first_entry(TlxPlayBin *pb) {
  std::string uri, suburi;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    uri = pb->state.uri;
    suburi = pb->state.suburi;
    pb->state.pending_decoders = decoder_count(uri, suburi);
    pb->state.current_uri = uri;
    pb->state.group = 0;
    pb->state.group_finished = false;
    pb->state.about_to_finish_said = false;
    pb->state.next_track = 0;
  }
  if (uri.empty()) {
    TLX_ELEMENT_ERROR(pb, RESOURCE, NOT_FOUND, ("No URI to play was given."), (nullptr));
    return false;
  }
  return add_entry_decoders(pb, uri, suburi, 0, false);
}

// A stable id for the n-th stream of uri.
gchar *stream_id_for(const std::string &uri, guint n) { return g_strdup_printf("%08x/%03u", g_str_hash(uri.c_str()), n); }

void on_pad_added(TlxElement *decoder, TlxPad *pad, gpointer data) {
  TlxPlayBin *pb = self(data);
  PlayState &s = pb->state;
  const int group = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(decoder), kGroupKey));
  const bool subtitles = g_object_get_data(G_OBJECT(decoder), kSubtitleKey) != nullptr;
  g_autoptr(TlxCaps) caps = tlx_pad_get_current_caps(pad);
  if (!caps) caps = tlx_pad_query_caps(pad, nullptr);
  const int kind = kind_of_caps(caps);
  if (kind < 0 || (subtitles && kind != kText)) return;
  TlxPad *input = nullptr;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    if (group != s.group) return;
    Output &out = s.outputs[kind];
    if (!out.sw) return;
    input = tlx::playbin::switch_add_input(out.sw, group);
    g_autofree gchar *id = stream_id_for(s.current_uri, s.next_track++);
    TlxStream *stream = tlx_stream_new(id, caps, kKindInfo[kind].stream_type, TLX_STREAM_FLAG_NONE);
    out.tracks.push_back({input, stream});
    // The first stream of a kind that plays is chosen.
    if (out.tracks.size() == 1 && (s.flags & kKindInfo[kind].flag)) {
      out.current = 0;
      tlx::playbin::switch_set_active(out.sw, input);
    }
  }
  tlx_pad_link(pad, input);
}

TlxMessage *streams_selected_message(TlxPlayBin *pb) {
  PlayState &s = pb->state;
  if (!s.collection) return nullptr;
  TlxMessage *message = tlx_message_new_streams_selected(TLX_OBJECT(pb), s.collection);
  for (const Output &out : s.outputs) {
    if (out.current >= 0) tlx_message_streams_selected_add(message, out.tracks[out.current].stream);
  }
  return message;
}

// Every stream of the entry is known: the collection goes out, and the
// outputs that get nothing of this entry end (so that their sinks preroll).
void on_no_more_pads(TlxElement *decoder, gpointer data) {
  TlxPlayBin *pb = self(data);
  PlayState &s = pb->state;
  const int group = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(decoder), kGroupKey));
  std::vector<TlxElement *> idle;
  TlxMessage *collection_message = nullptr;
  TlxMessage *selected_message = nullptr;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    if (group != s.group || --s.pending_decoders > 0) return;
    if (s.collection) tlx_object_unref(s.collection);
    s.collection = tlx_stream_collection_new(nullptr);
    for (int k = 0; k < kKinds; ++k) {
      const Output &out = s.outputs[k];
      for (const Track &t : out.tracks) {
        tlx_stream_collection_add_stream(s.collection, TLX_STREAM(tlx_object_ref(t.stream)));
      }
      if (out.sw && (out.tracks.empty() || !(s.flags & kKindInfo[k].flag))) idle.push_back(out.sw);
    }
    if (is_playbin3(pb)) {
      collection_message = tlx_message_new_stream_collection(TLX_OBJECT(pb), s.collection);
      selected_message = streams_selected_message(pb);
    }
  }
  if (collection_message) tlx_element_post_message(TLX_ELEMENT(pb), collection_message);
  if (selected_message) tlx_element_post_message(TLX_ELEMENT(pb), selected_message);
  for (TlxElement *sw : idle) tlx::playbin::switch_finish(sw);
  // Streams may all have ended while another decoder was still adding pads.
  on_drained(pb, nullptr, nullptr);
}

// The entry playing, once every stream of it has passed its switch: what
// the release thread takes out of the bin. Called with the lock held.
FinishedEntry finished_entry_locked(PlayState &s) {
  FinishedEntry entry{s.group, {}, {}};
  for (TlxElement *decoder : s.decoders) entry.decoders.emplace_back(TLX_ELEMENT(tlx_object_ref(decoder)));
  s.decoders.clear();
  for (const Output &out : s.outputs) entry.switches.emplace_back(TLX_ELEMENT(tlx_object_ref(out.sw)));
  return entry;
}

// Starts the next entry on the same outputs, its time following on from
// where the outputs got to; the one that ended waits for its release.
// Called with the lock held. True when a release thread must be started.
bool chain_next_entry_locked(TlxPlayBin *pb) {
  PlayState &s = pb->state;
  TlxClockTime offset = 0;
  for (Output &out : s.outputs) offset = MAX(offset, tlx::playbin::switch_end_running_time(out.sw));
  s.finished.push_back(finished_entry_locked(s));
  const bool start_release = !s.releasing;
  s.releasing = true;
  ++s.group;
  s.pending_decoders = decoder_count(s.uri, s.suburi);
  s.group_finished = false;
  s.about_to_finish_said = false;
  s.current_uri = s.uri;
  for (Output &out : s.outputs) {
    tlx::playbin::switch_set_group_offset(out.sw, s.group, offset);
    for (Track &t : out.tracks) tlx_object_unref(t.stream);
    out.tracks.clear();
    out.current = -1;
  }
  return start_release;
}

void release_soon(TlxPlayBin *pb);

void on_drained(TlxPlayBin *pb, TlxElement *, TlxPad *) {
  PlayState &s = pb->state;
  int group = 0;
  bool say = false;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    group = s.group;
    // A decoder still adding pads may bring streams that have not begun.
    if (s.pending_decoders > 0) return;
    // The ends of the decoders that a seek has not reached yet no longer
    // count; the seek looks again when it is through.
    if (s.seeking) return;
    for (const Output &out : s.outputs) {
      if (!tlx::playbin::switch_group_drained(out.sw, group)) return;
    }
    if (s.group_finished) return;
    s.group_finished = true;
    say = !s.about_to_finish_said;
    s.about_to_finish_said = true;
  }
  // The application may set the next "uri" from here.
  if (say) g_signal_emit(pb, signals[kSignalAboutToFinish], 0);
  std::string next, suburi;
  std::vector<TlxElement *> ending;
  bool start_release = false;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
    if (s.group != group) return;  // an instant switch came in between
    if (!s.uri.empty() && s.uri != s.current_uri) {
      start_release = chain_next_entry_locked(pb);
      next = s.current_uri;
      suburi = s.suburi;
      group = s.group;
    } else {
      for (const Output &out : s.outputs) ending.push_back(out.sw);
    }
  }
  if (start_release) release_soon(pb);
  if (!next.empty()) {
    add_entry_decoders(pb, next, suburi, group, true);
    return;
  }
  for (TlxElement *sw : ending) tlx::playbin::switch_finish(sw);
}

void on_tags(TlxPlayBin *pb, TlxElement *sw, TlxPad *input, TlxTagList *tags) {
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
  for (Output &out : pb->state.outputs) {
    if (out.sw != sw) continue;
    for (Track &t : out.tracks) {
      if (t.input != input) continue;
      g_autoptr(TlxTagList) old = tlx_stream_get_tags(t.stream);
      g_autoptr(TlxTagList) merged =
          old ? tlx_tag_list_merge(old, tags, TLX_TAG_MERGE_REPLACE) : tlx_tag_list_copy(tags);
      tlx_stream_set_tags(t.stream, merged);
    }
  }
}

// ---- Choosing streams ------------------------------------------------------------

// Makes track index of kind the one that plays (-1: none). Called with the lock held.
void select_track_locked(PlayState &s, int kind, int index) {
  Output &out = s.outputs[kind];
  if (index >= static_cast<int>(out.tracks.size())) index = -1;
  out.current = index;
  if (out.sw) tlx::playbin::switch_set_active(out.sw, index >= 0 ? out.tracks[index].input : nullptr);
}

void post_selection(TlxPlayBin *pb) {
  TlxMessage *message = nullptr;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    if (is_playbin3(pb)) message = streams_selected_message(pb);
  }
  if (message) tlx_element_post_message(TLX_ELEMENT(pb), message);
}

bool select_streams(TlxPlayBin *pb, TlxEvent *event) {
  GList *ids = nullptr;
  tlx_event_parse_select_streams(event, &ids);
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    for (int k = 0; k < kKinds; ++k) {
      int chosen = -1;
      const Output &out = pb->state.outputs[k];
      for (std::size_t i = 0; i < out.tracks.size() && chosen < 0; ++i) {
        for (GList *l = ids; l; l = l->next) {
          if (g_strcmp0(tlx_stream_get_stream_id(out.tracks[i].stream), static_cast<char *>(l->data)) == 0) {
            chosen = static_cast<int>(i);
          }
        }
      }
      select_track_locked(pb->state, k, chosen);
    }
  }
  g_list_free_full(ids, g_free);
  post_selection(pb);
  return true;
}

TlxTagList *track_tags(TlxPlayBin *pb, int kind, int index) {
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
  const Output &out = pb->state.outputs[kind];
  if (index < 0 || index >= static_cast<int>(out.tracks.size())) return nullptr;
  return tlx_stream_get_tags(out.tracks[index].stream);
}

TlxTagList *get_audio_tags(TlxElement *pb, gint index) { return track_tags(self(pb), kAudio, index); }
TlxTagList *get_video_tags(TlxElement *pb, gint index) { return track_tags(self(pb), kVideo, index); }
TlxTagList *get_text_tags(TlxElement *pb, gint index) { return track_tags(self(pb), kText, index); }

// ---- Instant switching ------------------------------------------------------------

// Takes the whole element to READY and back to where it was going, from
// a thread of its own (the caller may be a streaming thread).
gpointer restart_thread(gpointer data) {
  auto *element = TLX_ELEMENT(data);
  TLX_OBJECT_LOCK(element);
  const TlxState target = TLX_STATE_TARGET(element);
  TLX_OBJECT_UNLOCK(element);
  tlx_element_set_state(element, TLX_STATE_READY);
  tlx_element_set_state(element, target);
  tlx_object_unref(element);
  return nullptr;
}

void restart_soon(TlxPlayBin *pb) {
  GThread *thread = g_thread_new("playbin-switch", restart_thread, tlx_object_ref(pb));
  g_thread_unref(thread);
}

// ---- Releasing finished entries ------------------------------------------------

bool is_child(TlxPlayBin *pb, TlxElement *element) {
  TlxObject *parent = tlx_object_get_parent(TLX_OBJECT(element));
  if (parent) tlx_object_unref(parent);
  return parent == TLX_OBJECT(pb);
}

// Takes a finished entry out: its decoders to NULL (which waits for their
// streaming threads), its switch inputs removed, its decoders out of the
// bin. What a stop took out already is left alone.
void release_entry(TlxPlayBin *pb, const FinishedEntry &entry) {
  for (const ElementRef &decoder : entry.decoders) {
    if (is_child(pb, decoder.get())) tlx_element_set_state(decoder.get(), TLX_STATE_NULL);
  }
  for (const ElementRef &sw : entry.switches) {
    if (is_child(pb, sw.get())) tlx::playbin::switch_remove_group(sw.get(), entry.group);
  }
  for (const ElementRef &decoder : entry.decoders) {
    if (is_child(pb, decoder.get())) tlx_bin_remove(TLX_BIN(pb), decoder.get());
  }
}

// The next entry to release, or none: then the thread ends (and the next
// switch starts another).
std::optional<FinishedEntry> next_finished(PlayState &s) {
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  if (s.finished.empty()) {
    s.releasing = false;
    return std::nullopt;
  }
  FinishedEntry entry = std::move(s.finished.front());
  s.finished.pop_front();
  return entry;
}

// Releases finished entries one after the other. The thread that ended an
// entry is its decoder's own and cannot wait for itself. Each release
// holds the element's state lock: a state change of the whole meanwhile
// would set the decoder being taken out back to the state of the others.
gpointer release_thread(gpointer data) {
  TlxPlayBin *pb = self(data);
  GRecMutex *state_lock = &TLX_ELEMENT(pb)->state_lock;
  while (std::optional<FinishedEntry> entry = next_finished(pb->state)) {
    g_rec_mutex_lock(state_lock);
    release_entry(pb, *entry);
    g_rec_mutex_unlock(state_lock);
  }
  tlx_object_unref(pb);
  return nullptr;
}

void release_soon(TlxPlayBin *pb) {
  g_thread_unref(g_thread_new("playbin-release", release_thread, tlx_object_ref(pb)));
}

// ---- Properties -------------------------------------------------------------------

void set_uri(TlxPlayBin *pb, const char *uri) {
  TLX_OBJECT_LOCK(pb);
  const bool started = TLX_STATE(pb) >= TLX_STATE_PAUSED;
  TLX_OBJECT_UNLOCK(pb);
  bool restart = false;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    pb->state.uri = uri ? uri : "";
    restart = pb->state.instant_uri && started && pb->state.uri != pb->state.current_uri;
  }
  if (restart) restart_soon(pb);
}

void set_sink(TlxPlayBin *pb, int kind, TlxElement *sink) {
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
  TlxElement *&slot = pb->state.sinks[kind];
  if (sink) tlx_object_ref_sink(sink);
  if (slot) tlx_object_unref(slot);
  slot = sink;
}

void set_volume(TlxPlayBin *pb, double volume, gboolean mute) {
  TlxElement *gain = nullptr;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    pb->state.volume = volume;
    pb->state.mute = mute;
    if (pb->state.gain) gain = TLX_ELEMENT(tlx_object_ref(pb->state.gain));
  }
  if (gain) {
    g_object_set(gain, "volume", volume, "mute", mute, nullptr);
    tlx_object_unref(gain);
  }
}

void set_current(TlxPlayBin *pb, int kind, int index) {
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    select_track_locked(pb->state, kind, index);
  }
  post_selection(pb);
}

void play_bin_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxPlayBin *pb = self(object);
  PlayState &s = pb->state;
  switch (prop_id) {
    case kPropUri: set_uri(pb, g_value_get_string(value)); break;
    case kPropSuburi: {
      g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
      s.suburi = g_value_get_string(value) ? g_value_get_string(value) : "";
      break;
    }
    case kPropFlags: {
      g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
      s.flags = g_value_get_flags(value);
      break;
    }
    case kPropAudioSink: set_sink(pb, kAudio, TLX_ELEMENT(g_value_get_object(value))); break;
    case kPropVideoSink: set_sink(pb, kVideo, TLX_ELEMENT(g_value_get_object(value))); break;
    case kPropTextSink: set_sink(pb, kText, TLX_ELEMENT(g_value_get_object(value))); break;
    case kPropVolume: set_volume(pb, g_value_get_double(value), s.mute); break;
    case kPropMute: set_volume(pb, s.volume, g_value_get_boolean(value)); break;
    case kPropInstantUri: {
      g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
      s.instant_uri = g_value_get_boolean(value);
      break;
    }
    case kPropCurrentAudio: set_current(pb, kAudio, g_value_get_int(value)); break;
    case kPropCurrentVideo: set_current(pb, kVideo, g_value_get_int(value)); break;
    case kPropCurrentText: set_current(pb, kText, g_value_get_int(value)); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void play_bin_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  PlayState &s = self(object)->state;
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  switch (prop_id) {
    case kPropUri: g_value_set_string(value, s.uri.empty() ? nullptr : s.uri.c_str()); break;
    case kPropCurrentUri:
      g_value_set_string(value, s.current_uri.empty() ? nullptr : s.current_uri.c_str());
      break;
    case kPropSuburi: g_value_set_string(value, s.suburi.empty() ? nullptr : s.suburi.c_str()); break;
    case kPropFlags: g_value_set_flags(value, s.flags); break;
    case kPropAudioSink: g_value_set_object(value, s.sinks[kAudio]); break;
    case kPropVideoSink: g_value_set_object(value, s.sinks[kVideo]); break;
    case kPropTextSink: g_value_set_object(value, s.sinks[kText]); break;
    case kPropVolume: g_value_set_double(value, s.volume); break;
    case kPropMute: g_value_set_boolean(value, s.mute); break;
    case kPropInstantUri: g_value_set_boolean(value, s.instant_uri); break;
    case kPropNAudio: g_value_set_int(value, static_cast<int>(s.outputs[kAudio].tracks.size())); break;
    case kPropNVideo: g_value_set_int(value, static_cast<int>(s.outputs[kVideo].tracks.size())); break;
    case kPropNText: g_value_set_int(value, static_cast<int>(s.outputs[kText].tracks.size())); break;
    case kPropCurrentAudio: g_value_set_int(value, s.outputs[kAudio].current); break;
    case kPropCurrentVideo: g_value_set_int(value, s.outputs[kVideo].current); break;
    case kPropCurrentText: g_value_set_int(value, s.outputs[kText].current); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

// ---- Element ------------------------------------------------------------------------

TlxStateChangeReturn play_bin_change_state(TlxElement *element, TlxStateChange transition) {
  TlxPlayBin *pb = self(element);
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED && (!build_outputs(pb) || !start_first_entry(pb))) {
    drop_outputs(pb);
    return TLX_STATE_CHANGE_FAILURE;
  }
  const TlxStateChangeReturn ret =
      TLX_ELEMENT_CLASS(tlx_play_bin_base_parent_class)->change_state(element, transition);
  if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY || ret == TLX_STATE_CHANGE_FAILURE) {
    if (transition == TLX_STATE_CHANGE_PAUSED_TO_READY || transition == TLX_STATE_CHANGE_READY_TO_PAUSED) {
      drop_outputs(pb);
    }
  }
  // A preroll that an error aborted leaves the bin READY with the entry's
  // decoders still in it, and its way down skips PAUSED to READY; were they
  // kept, the next start would play the old entry again beside the new one.
  if (transition == TLX_STATE_CHANGE_READY_TO_NULL) drop_outputs(pb);
  return ret;
}

// The sink that seeking queries go to: that of the first kind that plays.
TlxElement *seeking_sink(TlxPlayBin *pb) {
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
  for (const Output &out : pb->state.outputs) {
    if (!out.sw || out.current < 0) continue;
    g_autoptr(TlxPad) src = tlx_element_get_static_pad(out.sw, "src");
    // The sink is the last element of the output: follow the links.
    g_autoptr(TlxPad) peer = tlx_pad_get_peer(src);
    TlxElement *element = peer ? tlx_pad_get_parent_element(peer) : nullptr;
    while (element) {
      g_autoptr(TlxPad) next_src = tlx_element_get_static_pad(element, "src");
      g_autoptr(TlxPad) next = next_src ? tlx_pad_get_peer(next_src) : nullptr;
      if (!next) return element;
      tlx_object_unref(element);
      element = tlx_pad_get_parent_element(next);
    }
  }
  return nullptr;
}

// A pad the decoder shows, through which an upstream event reaches its
// reader: the first of its source pads (owned), or NULL.
TlxPad *decoder_pad(TlxElement *decoder) {
  TLX_OBJECT_LOCK(decoder);
  TlxPad *pad = decoder->srcpads ? TLX_PAD(tlx_object_ref(decoder->srcpads->data)) : nullptr;
  TLX_OBJECT_UNLOCK(decoder);
  return pad;
}

// Sends the seek to every decoder of the entry playing, each once: the
// URI's reader and the subtitles' reader each flush and start again, so
// that every sink gets one flush and prerolls again. Nothing when no
// decoder has shown a pad yet.
std::optional<gboolean> seek_entry_decoders(TlxPlayBin *pb, TlxEvent *event) {
  std::vector<ElementRef> decoders;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    for (TlxElement *decoder : pb->state.decoders) decoders.emplace_back(TLX_ELEMENT(tlx_object_ref(decoder)));
  }
  std::vector<TlxPad *> pads;
  for (const ElementRef &decoder : decoders) {
    if (TlxPad *pad = decoder_pad(decoder.get())) pads.push_back(pad);
  }
  if (pads.empty()) return std::nullopt;
  gboolean ok = TRUE;
  for (TlxPad *pad : pads) {
    ok = tlx_pad_send_event(pad, tlx_event_ref(event)) && ok;
    tlx_object_unref(pad);
  }
  return ok;
}

bool is_flushing(TlxEvent *seek) {
  TlxSeekFlags flags = TLX_SEEK_FLAG_NONE;
  tlx_event_parse_seek(seek, nullptr, nullptr, &flags, nullptr, nullptr, nullptr, nullptr);
  return (flags & TLX_SEEK_FLAG_FLUSH) != 0;
}

// The outputs no reader feeds take their end again: the bin forgets every
// sink's end at a flushing seek.
void end_idle_outputs_again(TlxPlayBin *pb, guint32 seqnum) {
  std::vector<ElementRef> switches;
  {
    g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&pb->state.lock);
    for (const Output &out : pb->state.outputs) {
      if (out.sw) switches.emplace_back(TLX_ELEMENT(tlx_object_ref(out.sw)));
    }
  }
  for (const ElementRef &sw : switches) tlx::playbin::switch_end_again(sw.get(), seqnum);
}

void set_seeking(PlayState &s, bool seeking) {
  g_autoptr(GMutexLocker) lock = g_mutex_locker_new(&s.lock);
  s.seeking = seeking;
}

// A seek that reached an output's switch. A seek of the whole element goes
// to every sink, as in any bin (which then waits for each of them, and for
// each end of stream again), and from each sink to its switch: only the
// first of them, by its sequence number, goes on to the decoders; the
// others get its answer.
std::optional<gboolean> on_seek(TlxPlayBin *pb, TlxEvent *event) {
  PlayState &s = pb->state;
  const guint32 seqnum = tlx_event_get_seqnum(event);
  g_autoptr(GMutexLocker) seeking = g_mutex_locker_new(&s.seek_lock);
  if (s.last_seek && s.last_seek->first == seqnum) return s.last_seek->second;
  set_seeking(s, true);
  std::optional<gboolean> sought = seek_entry_decoders(pb, event);
  if (sought) {
    s.last_seek = std::pair{seqnum, *sought};
    if (*sought && is_flushing(event)) end_idle_outputs_again(pb, seqnum);
  }
  set_seeking(s, false);
  // Streams may all have ended again while the seek went round.
  on_drained(pb, nullptr, nullptr);
  return sought;
}

gboolean play_bin_send_event(TlxElement *element, TlxEvent *event) {
  TlxPlayBin *pb = self(element);
  if (tlx_event_is_select_streams(event)) {
    const bool ok = select_streams(pb, event);
    tlx_event_unref(event);
    return ok;
  }
  return TLX_ELEMENT_CLASS(tlx_play_bin_base_parent_class)->send_event(element, event);
}

// Seeking and the like are answered by an output that plays something;
// positions and durations by all of them, as in any bin.
gboolean play_bin_query(TlxElement *element, TlxQuery *query) {
  const TlxQueryType type = TLX_QUERY_TYPE(query);
  if (type != TLX_QUERY_POSITION && type != TLX_QUERY_DURATION && type != TLX_QUERY_LATENCY) {
    if (TlxElement *sink = seeking_sink(self(element))) {
      const gboolean answered = tlx_element_query(sink, query);
      tlx_object_unref(sink);
      if (answered) return TRUE;
    }
  }
  return TLX_ELEMENT_CLASS(tlx_play_bin_base_parent_class)->query(element, query);
}

void play_bin_finalize(GObject *object) {
  PlayState &s = self(object)->state;
  for (TlxElement *sink : s.sinks) {
    if (sink) tlx_object_unref(sink);
  }
  for (Output &out : s.outputs) {
    for (Track &t : out.tracks) tlx_object_unref(t.stream);
  }
  if (s.collection) tlx_object_unref(s.collection);
  g_mutex_clear(&s.lock);
  g_mutex_clear(&s.seek_lock);
  std::destroy_at(&s);
  G_OBJECT_CLASS(tlx_play_bin_base_parent_class)->finalize(object);
}

void install_properties(GObjectClass *object_class) {
  constexpr auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  constexpr auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(object_class, kPropUri,
                                  g_param_spec_string("uri", "URI", "The URI to play", nullptr, rw));
  g_object_class_install_property(
      object_class, kPropCurrentUri,
      g_param_spec_string("current-uri", "Current URI", "The URI now playing", nullptr, ro));
  g_object_class_install_property(
      object_class, kPropSuburi,
      g_param_spec_string("suburi", "Subtitle URI", "A subtitle file to show with the URI", nullptr, rw));
  g_object_class_install_property(object_class, kPropFlags,
                                  g_param_spec_flags("flags", "Flags", "What to play and how", TLX_TYPE_PLAY_FLAGS,
                                                     TLX_PLAY_FLAGS_DEFAULT, rw));
  g_object_class_install_property(
      object_class, kPropAudioSink,
      g_param_spec_object("audio-sink", "Audio sink", "Where audio goes (autoaudiosink)", TLX_TYPE_ELEMENT, rw));
  g_object_class_install_property(
      object_class, kPropVideoSink,
      g_param_spec_object("video-sink", "Video sink", "Where video goes (autovideosink)", TLX_TYPE_ELEMENT, rw));
  g_object_class_install_property(
      object_class, kPropTextSink,
      g_param_spec_object("text-sink", "Text sink", "Where subtitles go (fakesink)", TLX_TYPE_ELEMENT, rw));
  g_object_class_install_property(
      object_class, kPropVolume,
      g_param_spec_double("volume", "Volume", "Linear factor of the audio, 1.0 unchanged", 0.0, 10.0, 1.0, rw));
  g_object_class_install_property(object_class, kPropMute,
                                  g_param_spec_boolean("mute", "Mute", "Silence the audio", FALSE, rw));
  // The track properties: counts (read only, from 0) and current tracks (-1 none).
  const struct {
    guint id;
    const char *name;
    const char *blurb;
    bool writable;
  } tracks[] = {{kPropNAudio, "n-audio", "Audio streams of the entry", false},
                {kPropNVideo, "n-video", "Video streams of the entry", false},
                {kPropNText, "n-text", "Text streams of the entry", false},
                {kPropCurrentAudio, "current-audio", "The audio stream playing, -1 none", true},
                {kPropCurrentVideo, "current-video", "The video stream playing, -1 none", true},
                {kPropCurrentText, "current-text", "The text stream playing, -1 none", true}};
  for (const auto &t : tracks) {
    const int min = t.writable ? -1 : 0;
    g_object_class_install_property(object_class, t.id,
                                    g_param_spec_int(t.name, t.name, t.blurb, min, G_MAXINT, min, t.writable ? rw : ro));
  }
}

}  // namespace

static void tlx_play_bin_base_class_init(TlxPlayBinClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = play_bin_set_property;
  object_class->get_property = play_bin_get_property;
  object_class->finalize = play_bin_finalize;
  install_properties(object_class);
  signals[kSignalAboutToFinish] = g_signal_new("about-to-finish", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                               nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  const struct {
    int signal;
    const char *name;
    GCallback handler;
  } tag_signals[] = {{kSignalGetAudioTags, "get-audio-tags", G_CALLBACK(get_audio_tags)},
                     {kSignalGetVideoTags, "get-video-tags", G_CALLBACK(get_video_tags)},
                     {kSignalGetTextTags, "get-text-tags", G_CALLBACK(get_text_tags)}};
  for (const auto &t : tag_signals) {
    signals[t.signal] = g_signal_new_class_handler(t.name, G_TYPE_FROM_CLASS(klass),
                                                   static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                                                   t.handler, nullptr, nullptr, nullptr, TLX_TYPE_TAG_LIST, 1,
                                                   G_TYPE_INT);
  }
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = play_bin_change_state;
  element_class->send_event = play_bin_send_event;
  element_class->query = play_bin_query;
}

static void tlx_play_bin_base_init(TlxPlayBin *pb) {
  std::construct_at(&pb->state);
  g_mutex_init(&pb->state.lock);
  g_mutex_init(&pb->state.seek_lock);
}

// GObject gives every class its own property functions: each factory's
// type sets them again.
static void tlx_play_bin_class_init(TlxPlayBinClass *klass) {
  klass->is_playbin3 = FALSE;
  G_OBJECT_CLASS(klass)->set_property = play_bin_set_property;
  G_OBJECT_CLASS(klass)->get_property = play_bin_get_property;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Player", "Generic/Bin/Player",
                                 "Plays a URI: audio, video and subtitles, with track properties",
                                 "The Telixa developers");
}

static void tlx_play_bin3_class_init(TlxPlayBin3Class *klass) {
  klass->is_playbin3 = TRUE;
  G_OBJECT_CLASS(klass)->set_property = play_bin_set_property;
  G_OBJECT_CLASS(klass)->get_property = play_bin_get_property;
  g_object_class_install_property(
      G_OBJECT_CLASS(klass), kPropInstantUri,
      g_param_spec_boolean("instant-uri", "Instant URI", "Switch to a new \"uri\" at once while playing", FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Player", "Generic/Bin/Player",
                                 "Plays a URI: audio, video and subtitles, with stream collections",
                                 "The Telixa developers");
}

static void tlx_play_bin_init(TlxPlayBin *) {}
static void tlx_play_bin3_init(TlxPlayBin3 *) {}
