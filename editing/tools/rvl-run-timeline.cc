// rvl-run's timeline: the pipeline and the project the timeline comes from,
// saving, the project's loading signals, the tracks the options ask for,
// the preview sinks, starting playback and the pipeline's bus.
#include <tlx/iterator.h>

#include <cstring>

#include "rvl-run.h"

namespace {

TLX_DEBUG_CATEGORY_STATIC(rvl_run_debug);
#define TLX_CAT_DEFAULT rvl_run_debug

// May be called repeatedly, since the category is created only while the pointer is null.
// create_pipeline calls it before anything here logs.
void init_debug() {
  if (rvl_run_debug == nullptr) TLX_DEBUG_CATEGORY_INIT(rvl_run_debug, "rvl-run", 0, "rvl-run");
}

// Printed once per process.
bool mixing_line_printed = false;

// A path option as a URI; a fatal error when it cannot be one.
gchar *uri_or_fatal(const gchar *location, const char *message_format) {
  // g_error ends the process, so callers can use the result unchecked. The message must contain
  // exactly one "%s", for the location; the returned string belongs to the caller.
  gchar *uri = ensure_uri(location);
  if (uri == nullptr) g_error(message_format, location);
  return uri;
}

void dump_graph(RVLRunner *runner, const gchar *name) {
  RunnerPrivate *priv = runner_get_private(runner);
  // Without a pipeline there is no graph to write, so message handlers can call this
  // unconditionally.
  if (priv->pipeline != nullptr) {
    tlx_debug_bin_to_dot_file_with_ts(TLX_BIN(priv->pipeline), TLX_DEBUG_GRAPH_SHOW_ALL, name);
  }
}

// ---- project signals ----

void project_error_loading_asset(RVLProject *, GError *error, const gchar *id, GType, RVLRunner *runner) {
  runner_print_error("Error loading asset %s: %s\n", id, error != nullptr ? error->message : "");
  // The status is set before quitting because project_loaded tests it: if "loaded" still arrives
  // after this error, it neither saves nor plays.
  runner_get_private(runner)->exit_status = 1;
  g_application_quit(G_APPLICATION(runner));
}

void project_error_loading(RVLProject *, RVLTimeline *, GError *error, RVLRunner *runner) {
  runner_print_error("Error loading timeline: '%s'\n", error != nullptr ? error->message : "");
  runner_get_private(runner)->exit_status = 1;
  g_application_quit(G_APPLICATION(runner));
}

// Saves the loaded project where --save or --save-only asks; FALSE when
// the run ends here (saved for --save-only, or saving failed).
bool save_loaded_project(RVLRunner *runner, RVLProject *project, RVLTimeline *timeline) {
  RunnerOptions *options = &runner_get_private(runner)->options;
  // save_path wins when both are given, yet save_only_path still ends the run after the save.
  const gchar *target = options->save_path != nullptr ? options->save_path : options->save_only_path;
  if (target == nullptr) return true;
  // "+r" stands for the URI the project itself came from, so the project is written back in place.
  // Any other target is a path or URI of its own. A project without a URI has nowhere to be
  // written back to, which the next line makes fatal.
  g_autofree gchar *uri =
      g_strcmp0(target, "+r") == 0 ? rvl_project_get_uri(project) : uri_or_fatal(target, "couldn't create uri for '%s");
  if (uri == nullptr) g_error("couldn't create uri for '%s", target);
  tlx_print("\nSaving project to %s\n", uri);
  g_autoptr(GError) error = nullptr;
  if (!rvl_project_save(project, timeline, uri, nullptr, TRUE, &error)) {
    runner_print_error("Could not save project to %s: %s\n", uri, error->message);
    runner_get_private(runner)->exit_status = 1;
    // Shutdown would only fail again on the same target.
    runner_get_private(runner)->project_loaded = 0;
    g_application_quit(G_APPLICATION(runner));
    return false;
  }
  // A successful --save-only also returns false, with the exit status left alone. False therefore
  // tells project_loaded to stop, not that something failed.
  if (options->save_only_path != nullptr) {
    g_application_quit(G_APPLICATION(runner));
    return false;
  }
  return true;
}

// Declared ahead because project_loaded calls it, while the definition stands with the track code
// further down.
gboolean timeline_apply_user_options(RVLRunner *runner, RVLTimeline *timeline, const gchar *project_uri);

// Commits the pending timeline changes first so that the pipeline starts with them. The
// description is printed between READY and PLAYING, once the pipeline has shown that it can start
// at all. Either refused state change ends the process.
void start_playing(RVLRunner *runner, RVLTimeline *timeline) {
  RunnerPrivate *priv = runner_get_private(runner);
  rvl_timeline_commit(timeline);
  if (tlx_element_set_state(TLX_ELEMENT(priv->pipeline), TLX_STATE_READY) == TLX_STATE_CHANGE_FAILURE) {
    g_error("Failed to start the pipeline\n");
  }
  print_timeline(timeline);
  if (tlx_element_set_state(TLX_ELEMENT(priv->pipeline), TLX_STATE_PLAYING) == TLX_STATE_CHANGE_FAILURE) {
    g_error("Failed to start the pipeline\n");
  }
}

void project_loaded(RVLProject *project, RVLTimeline *timeline, RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  RunnerOptions *options = &priv->options;
  TLX_INFO("Project loaded, playing it");
  if (priv->exit_status != 0) return;
  // From here save_timeline may write; until this flag is set it returns without touching a file.
  priv->project_loaded = 1;
  // Saving comes before the user options, so this write holds the timeline before they remove or
  // restrict tracks for the run.
  if (!save_loaded_project(runner, project, timeline)) return;
  g_autofree gchar *uri = rvl_project_get_uri(project);
  // Only projects given with --load are activated here; for the others run_pipeline has done it
  // already, before loading the description.
  if (options->load_path != nullptr && uri != nullptr &&
      !validate_activate(TLX_PIPELINE(priv->pipeline), runner, options)) {
    if (options->scenario != nullptr) g_error("Could not activate scenario %s", options->scenario);
    g_error("Could not activate testfile %s", options->test_file);
  }
  // Also for timelines of a description: only now do they hold the clips
  // that --profile-from and smart rendering look at.
  if (!timeline_apply_user_options(runner, timeline, uri)) g_error("Failed to set user options on timeline\n");
  // Must follow the track options: smart rendering compares the inputs with the number of tracks,
  // and --profile-from has replaced the tracks by then.
  if (!set_rendering_details(runner)) g_error("Failed to setup rendering details\n");
  // When the state is not to be set here, the timeline is still printed but playback is left
  // alone. The same holds if one of the steps above recorded an error.
  if (priv->exit_status != 0 || !options->needs_set_state) {
    print_timeline(timeline);
    return;
  }
  start_playing(runner, timeline);
}

// ---- tracks ----

RVLTrackType track_kind(RVLTrack *track) { return track->type; }

void set_track_restriction(RVLTrack *track, const gchar *caps_text) {
  // No caps text means no wish, so the track keeps the restriction it has. Text that cannot be
  // parsed ends the process instead of being ignored.
  if (caps_text == nullptr) return;
  g_autoptr(TlxCaps) caps = tlx_caps_from_string(caps_text);
  if (caps == nullptr) {
    g_error("Could not create caps for %s from: %s", rvl_track_type_name(track_kind(track)), caps_text);
  }
  rvl_track_set_restriction_caps(track, caps);
}

void apply_mixing_rules(RunnerOptions *options, RVLTrack *track) {
  // Either option turns mixing off. The notice appears only when smart rendering alone caused it,
  // since a user who disabled mixing knows already; the flag keeps it to one line however many
  // tracks pass through.
  if (options->disable_mixing || options->smart_rendering) rvl_track_set_mixing(track, FALSE);
  if (options->smart_rendering && !options->disable_mixing && !mixing_line_printed) {
    tlx_print("**Mixing is disabled for smart rendering to work**\n");
    mixing_line_printed = true;
  }
}

// The tracks of the named clip's streams in place of the timeline's: one
// audio track per audio stream, then one video track per video stream.
bool tracks_from_clip(RVLTimeline *timeline, const gchar *name) {
  // The lookup comes first, so an unknown name leaves the tracks as they were.
  RVLUriClipAsset *asset = find_uri_clip_asset(timeline, name);
  if (asset == nullptr) {
    runner_print_error("\nERROR: can't create profile from named clip, no such clip %s\n\n", name);
    return false;
  }
  while (timeline->tracks != nullptr) rvl_timeline_remove_track(timeline, RVL_TRACK(timeline->tracks->data));
  guint audio = 0;
  guint video = 0;
  TlxProbeInfo *info = rvl_uri_clip_asset_get_info(asset);
  // Without probe info both counts stay 0, and the timeline is left with no tracks at all.
  if (g_autoptr(TlxProbeStreamInfo) top = info != nullptr ? tlx_probe_info_get_stream_info(info) : nullptr) {
    count_streams(top, &audio, &video);
  }
  for (guint i = 0; i < audio; ++i) rvl_timeline_add_track(timeline, RVL_TRACK(rvl_audio_track_new()));
  for (guint i = 0; i < video; ++i) rvl_timeline_add_track(timeline, RVL_TRACK(rvl_video_track_new()));
  return true;
}

// Mixing on every track and, without --profile-from, only the kinds asked for.
void shape_tracks(RunnerOptions *options, RVLTimeline *timeline, bool *has_video, bool *has_audio) {
  *has_video = false;
  *has_audio = false;
  GList *t = timeline->tracks;
  while (t != nullptr) {
    RVLTrack *track = RVL_TRACK(t->data);
    // track_types is a bit mask, so a track stays when its type shares a bit with it. With
    // --profile-from this test is skipped, because the tracks already follow the named clip.
    if (options->profile_from == nullptr && !(track_kind(track) & options->track_types)) {
      rvl_timeline_remove_track(timeline, track);
      *has_video = false;
      *has_audio = false;
      // Removing a track changes the list being walked, so the walk starts again at its head with
      // both flags cleared. With a video and an audio track and only audio asked for, the video
      // track goes, and the second pass finds audio alone. Tracks seen twice just get the same
      // mixing setting again.
      t = timeline->tracks;
      continue;
    }
    if (track_kind(track) == RVL_TRACK_TYPE_VIDEO) *has_video = true;
    if (track_kind(track) == RVL_TRACK_TYPE_AUDIO) *has_audio = true;
    apply_mixing_rules(options, track);
    t = t->next;
  }
}

bool add_missing_track(RunnerOptions *options, RVLTimeline *timeline, RVLTrack *track, const gchar *caps) {
  // Restriction and mixing are set before the track joins the timeline, so it is never part of it
  // with other settings.
  set_track_restriction(track, caps);
  apply_mixing_rules(options, track);
  return rvl_timeline_add_track(timeline, track);
}

// Searches each track for its "mxecomposition" elements, at any depth, and tells them to keep
// tags. The loop ends at the first iterator result other than OK.
void forward_tags(RVLTimeline *timeline) {
  g_autolist(GObject) tracks = rvl_timeline_get_tracks(timeline);
  for (GList *t = tracks; t != nullptr; t = t->next) {
    TlxIterator *it = tlx_bin_iterate_all_by_element_factory_name(TLX_BIN(t->data), "mxecomposition");
    g_auto(GValue) item = G_VALUE_INIT;
    while (tlx_iterator_next(it, &item) == TLX_ITERATOR_OK) {
      g_object_set(g_value_get_object(&item), "drop-tags", FALSE, nullptr);
      // Drops the reference to the current element so that the same value can take the next one.
      g_value_reset(&item);
    }
    tlx_iterator_free(it);
  }
}

gboolean timeline_apply_user_options(RVLRunner *runner, RVLTimeline *timeline, const gchar *project_uri) {
  RunnerOptions *options = &runner_get_private(runner)->options;
  // The replacement comes before shape_tracks, which then sets mixing on the new tracks and notes
  // which kinds exist.
  if (options->profile_from != nullptr && !tracks_from_clip(timeline, options->profile_from)) return FALSE;
  bool has_video = false;
  bool has_audio = false;
  shape_tracks(options, timeline, &has_video, &has_audio);
  // Validation on a timeline without a project URI may start with no tracks, so the kinds asked
  // for are created here, each with its caps. In the other cases no track is added and the caps go
  // to those present.
  if ((options->scenario != nullptr || options->test_file != nullptr) && project_uri == nullptr &&
      options->profile_from == nullptr) {
    if ((options->track_types & RVL_TRACK_TYPE_VIDEO) && !has_video &&
        !add_missing_track(options, timeline, RVL_TRACK(rvl_video_track_new()), options->video_caps)) {
      return FALSE;
    }
    if ((options->track_types & RVL_TRACK_TYPE_AUDIO) && !has_audio &&
        !add_missing_track(options, timeline, RVL_TRACK(rvl_audio_track_new()), options->audio_caps)) {
      return FALSE;
    }
  } else {
    g_autolist(GObject) tracks = rvl_timeline_get_tracks(timeline);
    for (GList *t = tracks; t != nullptr; t = t->next) {
      RVLTrack *track = RVL_TRACK(t->data);
      if (track_kind(track) == RVL_TRACK_TYPE_VIDEO) set_track_restriction(track, options->video_caps);
      if (track_kind(track) == RVL_TRACK_TYPE_AUDIO) set_track_restriction(track, options->audio_caps);
    }
  }
  if (options->forward_tags) forward_tags(timeline);
  return TRUE;
}

// ---- sinks ----

using SinkSetter = void (*)(RVLPipeline *, TlxElement *);

// No description means the default sink stays, which counts as success. Video and audio differ
// only in the setter passed in, which receives the new sink.
gboolean set_sink(RVLRunner *runner, const gchar *description, SinkSetter setter) {
  if (description == nullptr) return TRUE;
  RunnerPrivate *priv = runner_get_private(runner);
  g_autoptr(GError) error = nullptr;
  TlxElement *sink = tlx_parse_bin_from_description_full(description, TRUE, nullptr,
                                                         static_cast<TlxParseFlags>(6), &error);
  if (sink == nullptr) {
    TLX_ERROR("could not create the requested videosink %s (err: %s), exiting", description,
              error != nullptr ? error->message : "");
    runner_print_error("could not create the requested videosink %s (err: %s), exiting", description,
                       error != nullptr ? error->message : "");
    return FALSE;
  }
  if (priv->pipeline != nullptr) {
    setter(priv->pipeline, sink);
  } else {
    // With no pipeline to take it, the new sink is still floating: sinking the reference first and
    // then dropping it frees the element.
    tlx_object_unref(tlx_object_ref_sink(sink));
  }
  return TRUE;
}

// ---- bus ----

void print_bus_error(RVLRunner *runner, TlxMessage *message) {
  g_autoptr(GError) error = nullptr;
  g_autofree gchar *debug = nullptr;
  tlx_message_parse_error(message, &error, &debug);
  // The graph is written before anything is printed or stopped, so it shows the pipeline as it was
  // at the error.
  dump_graph(runner, "rvl-run-error");
  TlxObject *source = TLX_MESSAGE_SRC(message);
  runner_print_error("ERROR from element %s: %s\n", source != nullptr ? TLX_OBJECT_NAME(source) : "(NULL)",
                     error != nullptr ? error->message : "");
  runner_print_error("Debugging info: %s\n", debug != nullptr ? debug : "none");
}

void runner_bus_message(TlxBus *, TlxMessage *message, RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  switch (TLX_MESSAGE_TYPE(message)) {
    case TLX_MESSAGE_EOS:
      dump_graph(runner, "rvl-run.eos");
      // With ignore_eos the graph is still written, but the application keeps running after the
      // end of the stream.
      if (!priv->options.ignore_eos) {
        runner_print_success("\nDone\n");
        g_application_quit(G_APPLICATION(runner));
      }
      break;
    case TLX_MESSAGE_ERROR:
      print_bus_error(runner, message);
      // The exit status is set before quitting so that the run ends as failed. project_loaded also
      // tests it and will not start playback afterwards.
      priv->exit_status = 1;
      g_application_quit(G_APPLICATION(runner));
      break;
    case TLX_MESSAGE_WARNING:
      dump_graph(runner, "rvl-run.warning");
      break;
    case TLX_MESSAGE_STATE_CHANGED: {
      // Each element in the pipeline reports its own state changes. Only those of the pipeline
      // itself are dumped, which gives one graph per step, for example "rvl-run.READY_PAUSED".
      if (TLX_MESSAGE_SRC(message) != TLX_OBJECT(priv->pipeline)) break;
      TlxState old_state;
      TlxState new_state;
      tlx_message_parse_state_changed(message, &old_state, &new_state, nullptr);
      g_autofree gchar *name = g_strdup_printf("rvl-run.%s_%s", tlx_element_state_get_name(old_state),
                                               tlx_element_state_get_name(new_state));
      dump_graph(runner, name);
      break;
    }
    case TLX_MESSAGE_REQUEST_STATE:
      validate_handle_state_request(message, G_APPLICATION(runner));
      break;
    default:
      break;
  }
}

void watch_bus(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  g_autoptr(TlxBus) bus = tlx_pipeline_get_bus(TLX_PIPELINE(priv->pipeline));
  // The signal watch makes the bus emit "message" from the main loop; without it the handler below
  // would not be called.
  tlx_bus_add_signal_watch(bus);
  // Connected as an object handler, so it is dropped when the runner goes and cannot be called
  // with a dead one.
  g_signal_connect_object(bus, "message", G_CALLBACK(runner_bus_message), runner, G_CONNECT_DEFAULT);
  // Records that a watch was added, since each added signal watch has to be removed again.
  priv->bus_watched = 1;
}

// A description that validation put in place: loaded into the timeline.
bool load_description(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  g_autoptr(RVLProject) project = rvl_project_new(priv->options.description);
  if (!rvl_project_load(project, priv->timeline, nullptr)) {
    runner_print_error("Could not load timeline: %s\n", priv->options.description);
    // Clears the description that could not be loaded, after the message has used it.
    g_clear_pointer(&priv->options.description, g_free);
    return false;
  }
  return true;
}

bool validation_requested(const RunnerOptions *options) {
  return options->scenario != nullptr || options->test_file != nullptr;
}

}  // namespace

// A valid URI is copied and anything else is treated as a file name. The caller frees the result
// and must expect NULL when the name cannot be converted.
gchar *ensure_uri(const gchar *location) {
  if (tlx_uri_is_valid(location)) return g_strdup(location);
  return tlx_filename_to_uri(location, nullptr);
}

// Makes the pipeline, then the project, and extracts the timeline from it. The three signal
// handlers do the remaining work once loading ends. On failure both the timeline and the pipeline
// are released and cleared, so a FALSE return leaves neither behind.
gboolean create_pipeline(RVLRunner *runner, const gchar *description) {
  init_debug();
  RunnerPrivate *priv = runner_get_private(runner);
  RunnerOptions *options = &priv->options;
  g_autofree gchar *load_uri = nullptr;
  if (options->load_path != nullptr) {
    tlx_print("Loading project from : %s\n", options->load_path);
    load_uri = uri_or_fatal(options->load_path, "couldn't create uri for '%s'");
  }
  priv->pipeline = rvl_pipeline_new();
  // Zero contains neither render bit, so set_rendering_details does not mistake the pipeline for
  // one that is already set up.
  if (options->output_uri != nullptr) rvl_pipeline_set_mode(priv->pipeline, static_cast<RVLPipelineFlags>(0));
  // A project file comes first. Under validation the project starts without an id, because the
  // scenario or test file may replace the description; run_pipeline loads it later. Otherwise the
  // description itself is the id.
  const gchar *project_id = load_uri != nullptr ? load_uri : validation_requested(options) ? nullptr : description;
  g_autoptr(RVLProject) project = rvl_project_new(project_id);
  // The handlers are connected before the timeline is extracted, so that no loading signal can be
  // missed.
  g_signal_connect(project, "error-loading-asset", G_CALLBACK(project_error_loading_asset), runner);
  g_signal_connect(project, "loaded", G_CALLBACK(project_loaded), runner);
  g_signal_connect(project, "error-loading", G_CALLBACK(project_error_loading), runner);
  g_autoptr(GError) error = nullptr;
  priv->timeline = RVL_TIMELINE(rvl_asset_extract(RVL_ASSET(project), &error));
  bool ok = error == nullptr && priv->timeline != nullptr;
  if (!ok) {
    runner_print_error("\nERROR: Could not create timeline because: %s\n\n", error ? error->message : "");
    TLX_ERROR("Could not create the timeline");
  }
  if (ok && options->load_path == nullptr) rvl_timeline_commit(priv->timeline);
  ok = ok && save_timeline(runner);
  // For --save-only nothing will be played, so the pipeline gets neither sinks nor the timeline.
  if (ok && options->save_only_path == nullptr) {
    if (options->mute) {
      // Muting replaces both preview sinks with fake ones, so the timeline still runs but gives no
      // sound or picture.
      rvl_pipeline_preview_set_audio_sink(priv->pipeline, tlx_element_factory_make("fakeaudiosink", nullptr));
      rvl_pipeline_preview_set_video_sink(priv->pipeline, tlx_element_factory_make("fakevideosink", nullptr));
    }
    ok = rvl_pipeline_set_timeline(priv->pipeline, priv->timeline);
  }
  if (!ok) {
    g_clear_object(&priv->timeline);
    g_clear_pointer(&priv->pipeline, tlx_object_unref);
  }
  return ok;
}

gboolean save_timeline(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  RunnerOptions *options = &priv->options;
  // Before loading has ended the timeline is empty or partial: saving it
  // would replace the file with nothing (with --load of the same file, the
  // very project being read).
  if (priv->timeline == nullptr || !priv->project_loaded) return TRUE;
  RVLProject *project = RVL_PROJECT(rvl_extractable_get_asset(RVL_EXTRACTABLE(priv->timeline)));
  if (options->embed_nesteds && project != nullptr) {
    g_autolist(GObject) assets = rvl_project_list_assets(project, RVL_TYPE_URI_CLIP);
    for (GList *a = assets; a != nullptr; a = a->next) {
      gboolean nested = FALSE;
      g_object_get(a->data, "is-nested-timeline", &nested, nullptr);
      // Only clips whose source is itself a timeline are embedded; ordinary media assets stay as
      // they are.
      if (!nested) continue;
      g_autoptr(GError) error = nullptr;
      g_autoptr(RVLAsset) timeline_asset =
          rvl_asset_request(RVL_TYPE_TIMELINE, rvl_asset_get_id(RVL_ASSET(a->data)), &error);
      if (timeline_asset != nullptr) {
        rvl_project_add_asset(project, timeline_asset);
      } else {
        // A nested timeline that cannot be requested costs a warning, and the save goes on without
        // it.
        runner_print_warning("Could not embed the nested timeline %s: %s", rvl_asset_get_id(RVL_ASSET(a->data)),
                             error != nullptr ? error->message : "");
      }
    }
  }
  const gchar *target = options->save_only_path;
  // With --load, save_loaded_project has already handled save_path, so it is used here only for
  // timelines that were not loaded from a file.
  if (target == nullptr && options->load_path == nullptr) target = options->save_path;
  if (target == nullptr) return TRUE;
  g_autofree gchar *uri = uri_or_fatal(target, "couldn't create uri for '%s");
  g_autoptr(GError) error = nullptr;
  if (!rvl_timeline_save_to_uri(priv->timeline, uri, nullptr, TRUE, &error)) {
    runner_print_error("Could not save timeline to %s: %s\n", uri, error->message);
    return FALSE;
  }
  return TRUE;
}

gboolean set_preview_sinks(RVLRunner *runner) {
  RunnerOptions *options = &runner_get_private(runner)->options;
  // The audio sink is tried only after the video sink has succeeded, so the first bad description
  // decides the result.
  return set_sink(runner, options->video_sink, rvl_pipeline_preview_set_video_sink) &&
         set_sink(runner, options->audio_sink, rvl_pipeline_preview_set_audio_sink);
}

gboolean run_pipeline(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  RunnerOptions *options = &priv->options;
  if (options->load_path == nullptr) {
    // The project made in startup holds the description already; under
    // validation it was left out, so that it is loaded here unless a test
    // file or scenario gives its own.
    if (!validation_requested(options)) g_clear_pointer(&options->description, g_free);
    // Runs before the description is loaded because it may replace options->description. The check
    // after it therefore tests the pointer again instead of relying on what was given on the
    // command line.
    if (!validate_activate(TLX_PIPELINE(priv->pipeline), runner, options)) {
      g_error("Could not activate scenario %s", options->scenario);
    }
    // The tracks and the rendering wait for "loaded", as for a project file.
    if (options->description != nullptr && !load_description(runner)) return FALSE;
  }
  // Comes after the loading step, so a description that fails to load returns without a bus watch
  // or a hold to undo.
  watch_bus(runner);
  // Without a window, a GApplication would leave its main loop as soon as nothing holds it. The
  // hold keeps it running until one of the handlers calls g_application_quit.
  g_application_hold(G_APPLICATION(runner));
  return TRUE;
}
