// The editing pipeline: the tracks of a timeline as bins, their outputs
// linked to preview sinks or to an encoder and a file.
#include <rvl/pipeline.h>
#include <tlx/elementfactory.h>
#include <tlx/pad.h>
#include <tlx/query.h>

#include "track_internal.h"

// Plays or renders a timeline by holding its tracks as child bins and linking each track's source
// pad to an output made for the current mode. Setting a timeline adds its tracks and connects to
// its signals; from then on added or removed tracks cause a relink, while a commit only refreshes
// the tracks' plans. relink is the centre: it throws away all outputs and builds them again from
// mode, sinks, profile and path. Settings made through the public setters rebuild the links only
// while the pipeline is stopped, and render settings must be given before a render mode is chosen.
GType rvl_pipeline_flags_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    static const GFlagsValue values[] = {
        {RVL_PIPELINE_MODE_PREVIEW_AUDIO, "RVL_PIPELINE_MODE_PREVIEW_AUDIO", "audio_preview"},
        {RVL_PIPELINE_MODE_PREVIEW_VIDEO, "RVL_PIPELINE_MODE_PREVIEW_VIDEO", "video_preview"},
        {RVL_PIPELINE_MODE_PREVIEW, "RVL_PIPELINE_MODE_PREVIEW", "full_preview"},
        {RVL_PIPELINE_MODE_RENDER, "RVL_PIPELINE_MODE_RENDER", "render"},
        {RVL_PIPELINE_MODE_SMART_RENDER, "RVL_PIPELINE_MODE_SMART_RENDER", "smart_render"},
        {0, nullptr, nullptr},
    };
    g_once_init_leave(&type, g_flags_register_static("RVLPipelineFlags", values));
  }
  return type;
}

// The lists tracks and outputs hold references of their own besides those of the bin, so an
// element stays valid after it is taken out of the bin until the list lets it go.
struct _RVLPipeline {
  TlxPipeline parent;
  RVLTimeline *timeline;  // owned or NULL
  // Ids for "commited", "track-added" and "track-removed"; 0 means not connected.
  gulong timeline_handlers[3];
  RVLPipelineFlags mode;
  TlxElement *video_sink;  // owned or NULL
  TlxElement *audio_sink;  // owned or NULL
  gchar *output_uri;
  gchar *output_path;           // the output URI's file
  TlxEncodingProfile *profile;  // owned or NULL
  // The order matters: in preview the first track of each kind gets the real sink.
  GList *tracks;                // RVLTrack*, owned references: the tracks in the pipeline
  // Empty while nothing is linked, which pipeline_change_state uses to detect a render that was
  // not set up.
  GList *outputs;               // TlxElement*, owned references: sinks and encoders we added
};

// GObject property ids start at 1, so the zero entry only holds the place.
enum { kPropZero, kPropTimeline, kPropMode };

G_DEFINE_FINAL_TYPE(RVLPipeline, rvl_pipeline, TLX_TYPE_PIPELINE)

namespace {

constexpr RVLPipelineFlags kRenderModes =
    static_cast<RVLPipelineFlags>(RVL_PIPELINE_MODE_RENDER | RVL_PIPELINE_MODE_SMART_RENDER);
constexpr guint kAllModes = RVL_PIPELINE_MODE_PREVIEW | kRenderModes;

// Looks at the pending state as well as the current one: a pipeline at READY on its way to PAUSED
// does not count as stopped. The object lock makes the two values belong together. The answer
// holds only for the moment of the call.
bool is_stopped(RVLPipeline *self) {
  TLX_OBJECT_LOCK(self);
  bool stopped = TLX_STATE(self) <= TLX_STATE_READY && TLX_STATE_PENDING(self) <= TLX_STATE_READY;
  TLX_OBJECT_UNLOCK(self);
  return stopped;
}

// Takes every sink and encoder out of the pipeline; calling it with an empty list does nothing.
void drop_outputs(RVLPipeline *self) {
  for (GList *l = self->outputs; l; l = l->next) {
    auto *element = TLX_ELEMENT(l->data);
    // An element must be in the NULL state before its last reference goes, and once out of the bin
    // the pipeline no longer stops it.
    tlx_element_set_state(element, TLX_STATE_NULL);
    tlx_bin_remove(TLX_BIN(self), element);
  }
  // Only now are the list's references dropped, so each element outlived its removal from the bin.
  // A preview sink set by the user survives through the reference in its slot.
  g_list_free_full(g_steal_pointer(&self->outputs), tlx_object_unref);
}

// Adds an element of ours to the pipeline; the list keeps the reference
// given (a floating one is sunk).
TlxElement *add_output(RVLPipeline *self, TlxElement *element) {
  // Passing NULL through lets callers hand over the result of a factory directly; link_track_to
  // then reports the failure.
  if (element == nullptr) return nullptr;
  // A newly made element is floating and becomes ours here. A user's sink arrives with a reference
  // already taken for this list, so no further one is added.
  if (g_object_is_floating(element)) tlx_object_ref_sink(element);
  if (!tlx_bin_add(TLX_BIN(self), element)) {
    tlx_object_unref(element);
    return nullptr;
  }
  self->outputs = g_list_prepend(self->outputs, element);
  // An element added to a pipeline that is already running would otherwise stay in NULL and take
  // no data.
  tlx_element_sync_state_with_parent(element);
  return element;
}

TlxElement *make(const gchar *factory) { return tlx_element_factory_make(factory, nullptr); }

// With sync TRUE the sink waits for each buffer's time on the clock, so the track runs at playing
// speed; with FALSE it discards data as fast as it comes.
TlxElement *discarding_sink(gboolean sync) {
  TlxElement *sink = make("fakesink");
  if (sink) g_object_set(sink, "sync", sync, nullptr);
  return sink;
}

// Borrows sinkpad and gives back the reference on the track's own pad whether or not the link
// succeeds. A track without a "src" pad counts as a failure.
bool link_track(RVLTrack *track, TlxPad *sinkpad) {
  TlxPad *src = tlx_element_get_static_pad(TLX_ELEMENT(track), "src");
  bool ok = src && tlx_pad_link(src, sinkpad) == TLX_PAD_LINK_OK;
  if (src) tlx_object_unref(src);
  return ok;
}

// Accepts NULL for the sink, so a failed make or add_output ends up here as false.
bool link_track_to(RVLTrack *track, TlxElement *sink) {
  if (sink == nullptr) return false;
  TlxPad *pad = tlx_element_get_static_pad(sink, "sink");
  bool ok = pad && link_track(track, pad);
  if (pad) tlx_object_unref(pad);
  return ok;
}

// Preview: the first track of each kind plays to the preview sink of its
// kind (ours, or an automatic one); a kind the mode leaves out, and any
// further track of a kind, goes to a discarding sink that keeps time.
bool link_preview(RVLPipeline *self) {
  // For example, with tracks audio, video, audio in full preview, the first audio and the video
  // get real sinks and the second audio a discarding one. In audio-only preview the video is
  // discarded too.
  bool used_audio = false, used_video = false;
  for (GList *l = self->tracks; l; l = l->next) {
    auto *track = RVL_TRACK(l->data);
    // Whatever is not audio is handled as video.
    bool audio = track->type == RVL_TRACK_TYPE_AUDIO;
    bool wanted = self->mode & (audio ? RVL_PIPELINE_MODE_PREVIEW_AUDIO : RVL_PIPELINE_MODE_PREVIEW_VIDEO);
    // A reference, so that setting it below marks the right kind as taken.
    bool &used = audio ? used_audio : used_video;
    TlxElement *sink = nullptr;
    if (wanted && !used) {
      TlxElement *given = audio ? self->audio_sink : self->video_sink;
      // The extra reference on a given sink is the one add_output passes to the outputs list; the
      // slot keeps its own.
      sink = given ? TLX_ELEMENT(tlx_object_ref(given)) : make(audio ? "autoaudiosink" : "autovideosink");
      used = true;
    } else {
      sink = discarding_sink(TRUE);
    }
    if (!link_track_to(track, add_output(self, sink))) return false;
  }
  return true;
}

// Render: every track the profile has a stream for goes to encodebin,
// whose output is written to the file; a track without one is not
// rendered (a discarding sink that does not keep time takes it).
bool link_render(RVLPipeline *self) {
  // Both settings come from rvl_pipeline_set_render_settings; without them there is nothing to
  // encode to.
  if (self->profile == nullptr || self->output_path == nullptr) return false;
  TlxElement *encoder = make("encodebin");
  TlxElement *file = make("filesink");
  if (encoder == nullptr || file == nullptr) {
    // One of the two may exist while the other does not. It is still floating, so it is sunk first
    // and then released.
    if (encoder) tlx_object_unref(tlx_object_ref_sink(encoder));
    if (file) tlx_object_unref(tlx_object_ref_sink(file));
    return false;
  }
  // The profile has to be set before pads are requested below, since encodebin offers pads
  // according to its streams.
  g_object_set(encoder, "profile", self->profile, nullptr);
  g_object_set(file, "location", self->output_path, nullptr);
  add_output(self, encoder);
  add_output(self, file);
  if (!tlx_element_link(encoder, file)) return false;
  bool smart = self->mode & RVL_PIPELINE_MODE_SMART_RENDER;
  for (GList *l = self->tracks; l; l = l->next) {
    auto *track = RVL_TRACK(l->data);
    // Smart rendering lifts the track's restrictions; relink puts them back for every track before
    // each new set of links.
    rvl_track_set_unrestricted(track, smart);
    // A NULL pad means the profile has no stream left for this kind, which is not an error: the
    // track goes to a discarding sink.
    TlxPad *pad = tlx_element_request_pad_simple(encoder, track->type == RVL_TRACK_TYPE_AUDIO ? "audio_%u" : "video_%u");
    bool ok = pad ? link_track(track, pad) : link_track_to(track, add_output(self, discarding_sink(FALSE)));
    // Only our reference is released; the requested pad remains part of the encoder.
    if (pad) tlx_object_unref(pad);
    if (!ok) return false;
  }
  return true;
}

// Links the tracks for the mode; FALSE when that is not possible.
bool relink(RVLPipeline *self) {
  // Old outputs go first so that the tracks' source pads are free to be linked again. After a
  // failure the outputs made so far stay in the list, and the next call removes them.
  drop_outputs(self);
  for (GList *l = self->tracks; l; l = l->next) rvl_track_set_unrestricted(RVL_TRACK(l->data), FALSE);
  // No tracks or a mode of 0 is a success with nothing linked.
  if (self->tracks == nullptr || self->mode == 0) return true;
  return (self->mode & kRenderModes) ? link_render(self) : link_preview(self);
}

// Puts the track into the bin, builds its contents and records it. On failure the track is out of
// the bin again and not in the list. Linking is left to the caller, so several tracks can be added
// before one relink.
bool add_track(RVLPipeline *self, RVLTrack *track) {
  if (!tlx_bin_add(TLX_BIN(self), TLX_ELEMENT(track))) return false;
  // Built inside the pipeline, so that "deep-element-added" tells of every element.
  if (!rvl_track_build_contents(track)) {
    tlx_bin_remove(TLX_BIN(self), TLX_ELEMENT(track));
    return false;
  }
  self->tracks = g_list_append(self->tracks, tlx_object_ref(track));
  rvl_track_update_plan(track);
  return true;
}

// A track that came or went while nothing asked: a failure is told on the
// bus, as the pipeline could not play the timeline as it now stands.
void relink_after_track_change(RVLPipeline *self, bool added) {
  if (relink(self)) return;
  TLX_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("The tracks cannot be linked to their outputs."),
                    ("after a track was %s", added ? "added" : "removed"));
}

// A track that is not in the list, such as one whose contents could not be built, is ignored.
void remove_track(RVLPipeline *self, RVLTrack *track) {
  GList *link = g_list_find(self->tracks, track);
  if (link == nullptr) return;
  // The outputs go before the track does, so nothing stays linked to it while it is taken apart.
  drop_outputs(self);
  self->tracks = g_list_delete_link(self->tracks, link);
  // The track is stopped before its contents are cleared, so no streaming thread is still using
  // them.
  tlx_element_set_state(TLX_ELEMENT(track), TLX_STATE_NULL);
  rvl_track_clear_contents(track);
  tlx_bin_remove(TLX_BIN(self), TLX_ELEMENT(track));
  // The list's reference is dropped last, as the calls above still use the track.
  tlx_object_unref(track);
  relink_after_track_change(self, false);
}

void on_track_added(RVLTimeline *, RVLTrack *track, gpointer data) {
  auto *self = RVL_PIPELINE(data);
  if (add_track(self, track)) {
    relink_after_track_change(self, true);
  } else {
    TLX_ELEMENT_ERROR(self, CORE, FAILED, ("A track of the timeline cannot play."), ("its elements could not be made"));
  }
}

void on_track_removed(RVLTimeline *, RVLTrack *track, gpointer data) { remove_track(RVL_PIPELINE(data), track); }

// A commit changes what the tracks play, not how many there are, so the links stay as they are.
void on_commited(RVLTimeline *, gpointer data) {
  for (GList *l = RVL_PIPELINE(data)->tracks; l; l = l->next) rvl_track_update_plan(RVL_TRACK(l->data));
}

// Undoes rvl_pipeline_set_timeline, also when that stopped halfway: handlers not yet connected are
// 0 and skipped, and the list holds just the tracks added so far. Afterwards a timeline can be set
// again.
void forget_timeline(RVLPipeline *self) {
  if (self->timeline == nullptr) return;
  // Handlers go first so that no signal reaches the pipeline while its tracks are being removed.
  for (gulong &id : self->timeline_handlers) {
    if (id) g_signal_handler_disconnect(self->timeline, id);
    id = 0;
  }
  drop_outputs(self);
  for (GList *l = self->tracks; l; l = l->next) {
    tlx_element_set_state(TLX_ELEMENT(l->data), TLX_STATE_NULL);
    rvl_track_clear_contents(RVL_TRACK(l->data));
    tlx_bin_remove(TLX_BIN(self), TLX_ELEMENT(l->data));
  }
  g_list_free_full(g_steal_pointer(&self->tracks), tlx_object_unref);
  g_clear_object(&self->timeline);
}

}  // namespace

// Dispose can run more than once, so each step leaves NULL or an empty list behind and does
// nothing the second time. The timeline is released before the parent class disposes of the bin,
// while the tracks can still be removed in order.
static void pipeline_dispose(GObject *object) {
  RVLPipeline *self = RVL_PIPELINE(object);
  forget_timeline(self);
  drop_outputs(self);
  g_clear_pointer(&self->video_sink, tlx_object_unref);
  g_clear_pointer(&self->audio_sink, tlx_object_unref);
  g_clear_object(&self->profile);
  G_OBJECT_CLASS(rvl_pipeline_parent_class)->dispose(object);
}

// Plain strings are freed here and not in dispose; g_free accepts NULL for settings never made.
static void pipeline_finalize(GObject *object) {
  g_free(RVL_PIPELINE(object)->output_uri);
  g_free(RVL_PIPELINE(object)->output_path);
  G_OBJECT_CLASS(rvl_pipeline_parent_class)->finalize(object);
}

static TlxStateChangeReturn pipeline_change_state(TlxElement *element, TlxStateChange transition) {
  RVLPipeline *self = RVL_PIPELINE(element);
  // Refuses to start a render when tracks exist but no output was linked. An empty timeline
  // passes, because relink leaves it without outputs on purpose.
  if (transition == TLX_STATE_CHANGE_NULL_TO_READY && (self->mode & kRenderModes) && self->outputs == nullptr &&
      self->tracks != nullptr) {
    TLX_ELEMENT_ERROR(self, CORE, STATE_CHANGE, ("The timeline cannot be rendered."),
                      ("no render settings for the render mode"));
    return TLX_STATE_CHANGE_FAILURE;
  }
  // The tracks play the timeline as it is now, with its latest mixing.
  if (transition == TLX_STATE_CHANGE_READY_TO_PAUSED) {
    // Done before the parent class changes the children's state, so the tracks start with the
    // current plan even if the timeline was changed without a commit.
    for (GList *l = self->tracks; l; l = l->next) rvl_track_update_plan(RVL_TRACK(l->data));
  }
  return TLX_ELEMENT_CLASS(rvl_pipeline_parent_class)->change_state(element, transition);
}

// The duration is the timeline's; everything else is the pipeline's.
static gboolean pipeline_query(TlxElement *element, TlxQuery *query) {
  RVLPipeline *self = RVL_PIPELINE(element);
  // Answered from the model and not from the sinks, so it works before anything has prerolled.
  // Formats other than time, and a pipeline without a timeline, go to the parent class.
  if (TLX_QUERY_TYPE(query) == TLX_QUERY_DURATION && self->timeline) {
    TlxFormat format;
    tlx_query_parse_duration(query, &format, nullptr);
    if (format == TLX_FORMAT_TIME) {
      tlx_query_set_duration(query, format, static_cast<gint64>(rvl_timeline_get_duration(self->timeline)));
      return TRUE;
    }
  }
  return TLX_ELEMENT_CLASS(rvl_pipeline_parent_class)->query(element, query);
}

// Uses the public setters, so the same rules apply. A property write cannot report a refusal: the
// old value simply stays and no notify is sent.
static void pipeline_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  RVLPipeline *self = RVL_PIPELINE(object);
  switch (prop_id) {
    case kPropTimeline:
      rvl_pipeline_set_timeline(self, RVL_TIMELINE(g_value_get_object(value)));
      break;
    case kPropMode:
      rvl_pipeline_set_mode(self, static_cast<RVLPipelineFlags>(g_value_get_flags(value)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void pipeline_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  RVLPipeline *self = RVL_PIPELINE(object);
  switch (prop_id) {
    case kPropTimeline:
      g_value_set_object(value, self->timeline);
      break;
    case kPropMode:
      g_value_set_flags(value, self->mode);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

static void rvl_pipeline_class_init(RVLPipelineClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = pipeline_dispose;
  object_class->finalize = pipeline_finalize;
  object_class->set_property = pipeline_set_property;
  object_class->get_property = pipeline_get_property;
  // Neither property is a construct property, so GLib does not write the default on creation;
  // rvl_pipeline_init sets the mode to match it.
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, kPropTimeline,
      g_param_spec_object("timeline", "Timeline", "The timeline played", RVL_TYPE_TIMELINE, flags));
  g_object_class_install_property(object_class, kPropMode,
                                  g_param_spec_flags("mode", "Mode", "Preview, render or smart render",
                                                     RVL_TYPE_PIPELINE_FLAGS, RVL_PIPELINE_MODE_PREVIEW, flags));
  TlxElementClass *element_class = TLX_ELEMENT_CLASS(klass);
  element_class->change_state = pipeline_change_state;
  element_class->query = pipeline_query;
}

static void rvl_pipeline_init(RVLPipeline *self) { self->mode = RVL_PIPELINE_MODE_PREVIEW; }

// Sinks the floating reference, so the caller owns a normal one and releases it with
// tlx_object_unref.
RVLPipeline *rvl_pipeline_new(void) {
  auto *pipeline = static_cast<RVLPipeline *>(g_object_new(RVL_TYPE_PIPELINE, nullptr));
  return static_cast<RVLPipeline *>(tlx_object_ref_sink(pipeline));
}

// Takes a reference to the timeline. Works only while stopped and while no timeline is set: a
// second timeline is refused, not swapped in. On failure all is undone and the pipeline has no
// timeline.
gboolean rvl_pipeline_set_timeline(RVLPipeline *pipeline, RVLTimeline *timeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), FALSE);
  g_return_val_if_fail(RVL_IS_TIMELINE(timeline), FALSE);
  if (pipeline->timeline != nullptr || !is_stopped(pipeline)) return FALSE;
  pipeline->timeline = RVL_TIMELINE(g_object_ref(timeline));
  for (GList *l = timeline->tracks; l; l = l->next) {
    if (!add_track(pipeline, RVL_TRACK(l->data))) {
      forget_timeline(pipeline);
      return FALSE;
    }
  }
  // Connected after the existing tracks were added by hand, so the signals only tell of later
  // changes.
  pipeline->timeline_handlers[0] = g_signal_connect(timeline, "commited", G_CALLBACK(on_commited), pipeline);
  pipeline->timeline_handlers[1] = g_signal_connect(timeline, "track-added", G_CALLBACK(on_track_added), pipeline);
  pipeline->timeline_handlers[2] = g_signal_connect(timeline, "track-removed", G_CALLBACK(on_track_removed), pipeline);
  if (!relink(pipeline)) {
    forget_timeline(pipeline);
    return FALSE;
  }
  g_object_notify(G_OBJECT(pipeline), "timeline");
  return TRUE;
}

// The result is borrowed, or NULL when none is set; the caller must not release it.
RVLTimeline *rvl_pipeline_get_timeline(RVLPipeline *pipeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), nullptr);
  return pipeline->timeline;
}

// Returns FALSE and keeps the old mode when the request is not valid or cannot be linked. Mode 0
// is accepted and leaves the tracks unlinked.
gboolean rvl_pipeline_set_mode(RVLPipeline *pipeline, RVLPipelineFlags mode) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), FALSE);
  // Bits outside the known modes are refused.
  if ((mode & ~kAllModes) != 0) return FALSE;
  bool render = mode & kRenderModes;
  // Render modes stand alone: render together with smart render is refused, and so is either of
  // them with a preview bit.
  if (render && ((mode & kRenderModes) == kRenderModes || (mode & RVL_PIPELINE_MODE_PREVIEW))) return FALSE;
  if (render && (pipeline->profile == nullptr || pipeline->output_path == nullptr)) return FALSE;
  if (!is_stopped(pipeline)) return FALSE;
  RVLPipelineFlags old = pipeline->mode;
  // Stored before relinking because relink reads the mode from the pipeline.
  pipeline->mode = mode;
  if (!relink(pipeline)) {
    pipeline->mode = old;
    // The failed attempt has already dropped the old outputs, so they are built again for the old
    // mode.
    relink(pipeline);
    return FALSE;
  }
  g_object_notify(G_OBJECT(pipeline), "mode");
  return TRUE;
}

RVLPipelineFlags rvl_pipeline_get_mode(RVLPipeline *pipeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), RVLPipelineFlags(0));
  return pipeline->mode;
}

// Puts sink, or NULL for the automatic one, into the slot. While the pipeline runs, or in a render
// mode, the sink is only stored and is used at the next preview relink.
static void replace_sink(RVLPipeline *pipeline, TlxElement **slot, TlxElement *sink) {
  // The new reference is taken before the old one is dropped, so setting the same sink again does
  // not destroy it.
  if (sink != nullptr) tlx_object_ref_sink(sink);
  // Has to be worked out before the slot is cleared, as it looks for the old sink among the
  // outputs.
  bool in_use = *slot && g_list_find(pipeline->outputs, *slot);
  g_clear_pointer(slot, tlx_object_unref);
  *slot = sink;
  // A sink changed while nothing plays takes the old one's place at once.
  if ((in_use || !(pipeline->mode & kRenderModes)) && is_stopped(pipeline)) relink(pipeline);
}

void rvl_pipeline_preview_set_video_sink(RVLPipeline *pipeline, TlxElement *sink) {
  g_return_if_fail(RVL_IS_PIPELINE(pipeline));
  replace_sink(pipeline, &pipeline->video_sink, sink);
}

void rvl_pipeline_preview_set_audio_sink(RVLPipeline *pipeline, TlxElement *sink) {
  g_return_if_fail(RVL_IS_PIPELINE(pipeline));
  replace_sink(pipeline, &pipeline->audio_sink, sink);
}

// Returns a new reference that the caller releases, or NULL when no sink was set; an automatic
// sink made by link_preview is not reported.
TlxElement *rvl_pipeline_preview_get_video_sink(RVLPipeline *pipeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), nullptr);
  return pipeline->video_sink ? TLX_ELEMENT(tlx_object_ref(pipeline->video_sink)) : nullptr;
}

TlxElement *rvl_pipeline_preview_get_audio_sink(RVLPipeline *pipeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), nullptr);
  return pipeline->audio_sink ? TLX_ELEMENT(tlx_object_ref(pipeline->audio_sink)) : nullptr;
}

// Stores the target and the profile for a later rvl_pipeline_set_mode. Everything is checked
// before the old settings are freed, so a refusal leaves them as they were.
gboolean rvl_pipeline_set_render_settings(RVLPipeline *pipeline, const gchar *output_uri,
                                          TlxEncodingProfile *profile) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), FALSE);
  g_return_val_if_fail(output_uri != nullptr, FALSE);
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), FALSE);
  // Only files are written: any other URI is refused here, not at the end of a render.
  gchar *path = g_filename_from_uri(output_uri, nullptr, nullptr);
  if (path == nullptr || !is_stopped(pipeline)) {
    g_free(path);
    return FALSE;
  }
  g_free(pipeline->output_uri);
  g_free(pipeline->output_path);
  pipeline->output_uri = g_strdup(output_uri);
  // Takes over the string from g_filename_from_uri; pipeline_finalize or the next call frees it.
  pipeline->output_path = path;
  g_set_object(&pipeline->profile, profile);
  // In a render mode the encoder and file sink still carry the old settings, so they are rebuilt
  // at once.
  if (pipeline->mode & kRenderModes) return relink(pipeline);
  return TRUE;
}
