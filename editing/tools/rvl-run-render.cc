// rvl-run's rendering: the encoding profile (from the project, the command
// line, a named clip, the inputs for smart rendering, the output's
// extension, or the fallback), an optional container around it, the
// encoding details, and the pipeline's render mode.
#include <tlx/pbutils/probe.h>

#include <cstring>
#include <utility>

#include "rvl-run.h"

namespace {

// This category is static to the file, so the one set up for the timeline code does not serve
// here. set_rendering_details creates it before its first log call.
TLX_DEBUG_CATEGORY_STATIC(rvl_render_debug);
#define TLX_CAT_DEFAULT rvl_render_debug

constexpr const char *kFallbackFormat = "application/ogg:video/x-theora:audio/x-vorbis";
// The count of equal profiles is stored on the profile object itself under this key, which spares
// the candidate list a separate structure.
constexpr const char *kInstancesKey = "__n_instances";

// Filled by choose_profile. The two flags decide what set_rendering_details does next:
// from_project skips the container, the printout and the storing in the project, while from_inputs
// only changes the printed heading.
struct ChosenProfile {
  TlxEncodingProfile *profile = nullptr;  // owned
  bool from_inputs = false;               // taken from the input files (named clip, smart rendering)
  bool from_project = false;              // one of the project's stored profiles
};

TlxEncodingProfile *profile_from_clip(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  // The asset is borrowed, so nothing is released here; the returned profile is new and belongs to
  // the caller. An unknown clip name or an asset without probe info gives NULL, and choose_profile
  // goes on to the file extension.
  RVLUriClipAsset *asset = find_uri_clip_asset(priv->timeline, priv->options.profile_from);
  if (asset == nullptr) return nullptr;
  TlxProbeInfo *info = rvl_uri_clip_asset_get_info(asset);
  return info != nullptr ? tlx_encoding_profile_from_discoverer(info) : nullptr;
}

// The assets of every URI clip, layer by layer (a clip used twice counts twice).
GList *uri_clip_assets(RVLTimeline *timeline) {
  GList *assets = nullptr;
  g_autolist(GObject) layers = rvl_timeline_get_layers(timeline);
  for (GList *l = layers; l != nullptr; l = l->next) {
    g_autolist(GObject) clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    for (GList *c = clips; c != nullptr; c = c->next) {
      if (!RVL_IS_URI_CLIP(c->data)) continue;
      if (RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(c->data))) {
        // Each entry gets its own reference, because the layer and clip lists are released while
        // the result lives on. The caller frees the list together with these references.
        assets = g_list_append(assets, g_object_ref(asset));
      }
    }
  }
  return assets;
}

gint instances(gconstpointer profile) {
  // A profile without the key reads as 0, since a missing entry is a null pointer.
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(profile), kInstancesKey));
}

gint by_instances(gconstpointer a, gconstpointer b) { return instances(a) - instances(b); }

// Adds the asset's profile to the candidates, or counts it once more.
GList *add_candidate(GList *candidates, RVLUriClipAsset *asset, guint audio_tracks, guint video_tracks) {
  TlxProbeInfo *info = rvl_uri_clip_asset_get_info(asset);
  guint audio = 0;
  guint video = 0;
  {
    // The inner block releases the stream info once its streams are counted. Assets without probe
    // info or stream info cannot be judged and leave the candidates unchanged.
    g_autoptr(TlxProbeStreamInfo) top = info != nullptr ? tlx_probe_info_get_stream_info(info) : nullptr;
    if (top == nullptr) return candidates;
    count_streams(top, &audio, &video);
  }
  // An input must have at least as many streams of each kind as the timeline has tracks. With one
  // audio and one video track, a file with two audio streams and one video stream passes, while a
  // silent video fails because 0 < 1.
  if (audio < audio_tracks || video < video_tracks) return candidates;
  g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_from_discoverer(info);
  if (profile == nullptr) return candidates;
  // Equal profiles are merged: the one already listed is counted up and the new one is released on
  // return. Three clips with the same encoding thus leave one candidate with a count of 3.
  for (GList *c = candidates; c != nullptr; c = c->next) {
    if (tlx_encoding_profile_is_equal(TLX_ENCODING_PROFILE(c->data), profile)) {
      g_object_set_data(G_OBJECT(c->data), kInstancesKey, GINT_TO_POINTER(instances(c->data) + 1));
      return candidates;
    }
  }
  g_object_set_data(G_OBJECT(profile), kInstancesKey, GINT_TO_POINTER(1));
  // Ownership moves into the list, so profile must be emptied or it would also be released at the
  // end of the scope.
  return g_list_prepend(candidates, g_steal_pointer(&profile));
}

TlxEncodingProfile *smart_profile(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  if (priv->options.profile_from != nullptr) return profile_from_clip(runner);
  guint audio_tracks = 0;
  guint video_tracks = 0;
  // These counts come from the timeline as it stands, so the user's track options have to be
  // applied before this runs.
  for (GList *t = priv->timeline->tracks; t != nullptr; t = t->next) {
    if (RVL_TRACK(t->data)->type == RVL_TRACK_TYPE_VIDEO) ++video_tracks;
    if (RVL_TRACK(t->data)->type == RVL_TRACK_TYPE_AUDIO) ++audio_tracks;
  }
  g_autolist(GObject) candidates = nullptr;
  {
    g_autolist(GObject) assets = uri_clip_assets(priv->timeline);
    for (GList *a = assets; a != nullptr; a = a->next) {
      if (RVL_IS_URI_CLIP_ASSET(a->data)) {
        candidates = add_candidate(candidates, RVL_URI_CLIP_ASSET(a->data), audio_tracks, video_tracks);
      }
    }
  }
  if (candidates == nullptr) return nullptr;
  // Stable: among equal counts the one added last stays first.
  candidates = g_list_sort(candidates, by_instances);
  // The list drops its references when the function ends, so the result needs one of its own.
  return TLX_ENCODING_PROFILE(g_object_ref(candidates->data));
}

// The text after the URI's last ".", or NULL (none, or the first character).
const gchar *extension_of(const gchar *uri) {
  const gchar *dot = strrchr(uri, '.');
  return dot != nullptr && dot != uri ? dot + 1 : nullptr;
}

// The last of the project's stored profiles named as asked, else its first.
TlxEncodingProfile *stored_profile(RVLRunner *runner) {
  RunnerPrivate *priv = runner_get_private(runner);
  RVLAsset *project = rvl_extractable_get_asset(RVL_EXTRACTABLE(priv->timeline));
  if (project == nullptr || !RVL_IS_PROJECT(project)) return nullptr;
  const GList *stored = rvl_project_list_encoding_profiles(RVL_PROJECT(project));
  if (stored == nullptr) return nullptr;
  TlxEncodingProfile *chosen = TLX_ENCODING_PROFILE(stored->data);
  // The loop does not stop at a match, so a later profile of the same name replaces an earlier
  // one. When no name was asked for the loop is not entered, and when none matches the first
  // profile stays chosen.
  for (const GList *p = stored; p != nullptr && priv->options.encoding_profile != nullptr; p = p->next) {
    if (g_strcmp0(tlx_encoding_profile_get_name(TLX_ENCODING_PROFILE(p->data)), priv->options.encoding_profile) == 0) {
      chosen = TLX_ENCODING_PROFILE(p->data);
    }
  }
  return TLX_ENCODING_PROFILE(g_object_ref(chosen));
}

// FALSE when a reported failure ends the choice.
bool choose_profile(RVLRunner *runner, ChosenProfile *chosen) {
  RunnerOptions *options = &runner_get_private(runner)->options;
  if (options->format == nullptr) {
    chosen->profile = stored_profile(runner);
    if (chosen->profile != nullptr) {
      chosen->from_project = true;
      return true;
    }
  } else {
    chosen->profile = tlx_encoding_profile_from_string(options->format);
    if (chosen->profile == nullptr) {
      runner_print_error("Invalid format specified: %s", options->format);
      return false;
    }
    return true;
  }
  chosen->profile = options->profile_from != nullptr ? profile_from_clip(runner)
                    : options->smart_rendering        ? smart_profile(runner)
                                                      : nullptr;
  // Set before the extension and the fallback are tried, so that only a profile really taken from
  // the inputs counts as such.
  chosen->from_inputs = chosen->profile != nullptr;
  if (chosen->profile == nullptr) {
    // extension_of needs a non-null URI. That holds because set_rendering_details returns earlier
    // when there is no output. An extension that gives no profile leads on to the fallback.
    if (const gchar *extension = extension_of(options->output_uri)) {
      chosen->profile = tlx_encoding_profile_from_string(extension);
    }
  }
  if (chosen->profile == nullptr) {
    runner_print_warning(
        "No format specified and couldn't find one from output file extension, falling back to theora+vorbis in "
        "ogg.");
    chosen->profile = tlx_encoding_profile_from_string(kFallbackFormat);
    if (chosen->profile == nullptr) {
      runner_print_error("Could not find any encoding format for %s\n", kFallbackFormat);
      return false;
    }
  }
  return true;
}

// Why a --container-profile profile cannot hold the chosen one; NULL when it can.
const char *container_failure(TlxEncodingProfile *container) {
  if (!TLX_IS_ENCODING_CONTAINER_PROFILE(container)) return "Top level profile should be container profile";
  // The container must arrive empty because wrap_in_container fills it with the chosen streams.
  if (tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(container)) != nullptr)
    return "--container-profile cannot contain children profiles";
  return nullptr;
}

// The chosen profile inside the --container-profile container; FALSE
// (profile released) when that cannot be.
bool wrap_in_container(const gchar *text, TlxEncodingProfile **profile) {
  // Taken: the container replaces it, or it goes.
  g_autoptr(TlxEncodingProfile) chosen = std::exchange(*profile, nullptr);
  g_autoptr(TlxEncodingProfile) container = tlx_encoding_profile_from_string(text);
  if (container == nullptr) {
    runner_print_error("Failed to parse container profile %s", text);
    return false;
  }
  if (const char *failure = container_failure(container)) {
    runner_print_error("%s", failure);
    return false;
  }
  auto *target = TLX_ENCODING_CONTAINER_PROFILE(container);
  // A chosen container is not nested: its children move into the new container and its own wrapper
  // goes. A single stream profile is added as it is. Each child gets an extra reference, since the
  // old profile is released at the end of this function.
  if (TLX_IS_ENCODING_CONTAINER_PROFILE(chosen)) {
    for (const GList *c = tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(chosen));
         c != nullptr; c = c->next) {
      tlx_encoding_container_profile_add_profile(target, TLX_ENCODING_PROFILE(g_object_ref(c->data)));
    }
  } else {
    tlx_encoding_container_profile_add_profile(target, TLX_ENCODING_PROFILE(g_object_ref(chosen)));
  }
  *profile = g_steal_pointer(&container);
  return true;
}

void print_encoding_details(RVLRunner *runner, const ChosenProfile &chosen) {
  RunnerOptions *options = &runner_get_private(runner)->options;
  tlx_print("\nEncoding details:\n");
  tlx_print("================\n");
  tlx_print("  -> Output file: %s\n", options->output_uri);
  tlx_print("  -> Profile:%s\n",
            chosen.from_inputs ? " (selected from input files format for efficient smart rendering" : "");
  describe_encoding_profile(chosen.profile);
  tlx_print("\n");
}

// Called for each element added anywhere inside the pipeline, so it compares factory names and
// leaves everything but x264enc alone. An element without a factory is skipped.
void switch_off_b_frames(TlxBin *, TlxBin *, TlxElement *element, gpointer) {
  TlxElementFactory *factory = tlx_element_get_factory(element);
  if (factory == nullptr || g_strcmp0(TLX_OBJECT_NAME(factory), "x264enc") != 0) return;
  g_object_set(element, "b-adapt", FALSE, "b-pyramid", FALSE, "bframes", 0, nullptr);
}

}  // namespace

// Adds to the counters rather than setting them, so callers start both at zero. Containers are not
// counted themselves but searched to any depth: one holding a video and two audio streams adds 1
// and 2.
void count_streams(TlxProbeStreamInfo *info, guint *audio, guint *video) {
  if (TLX_IS_PROBE_AUDIO_INFO(info)) ++*audio;
  if (TLX_IS_PROBE_VIDEO_INFO(info)) ++*video;
  if (!TLX_IS_PROBE_CONTAINER_INFO(info)) return;
  GList *streams = tlx_probe_container_info_get_streams(TLX_PROBE_CONTAINER_INFO(info));
  for (GList *s = streams; s != nullptr; s = s->next) count_streams(TLX_PROBE_STREAM_INFO(s->data), audio, video);
  tlx_probe_stream_info_list_free(streams);
}

// Returns the first match in layer order without adding a reference, so callers must not release
// it. A clip with the right name but no usable asset does not end the search.
RVLUriClipAsset *find_uri_clip_asset(RVLTimeline *timeline, const gchar *name) {
  RVLUriClipAsset *found = nullptr;
  g_autolist(GObject) layers = rvl_timeline_get_layers(timeline);
  for (GList *l = layers; l != nullptr && found == nullptr; l = l->next) {
    g_autolist(GObject) clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    for (GList *c = clips; c != nullptr && found == nullptr; c = c->next) {
      if (!RVL_IS_URI_CLIP(c->data)) continue;
      g_autofree gchar *clip_name = rvl_timeline_element_get_name(RVL_TIMELINE_ELEMENT(c->data));
      RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(c->data));
      if (g_strcmp0(clip_name, name) == 0 && asset != nullptr && RVL_IS_URI_CLIP_ASSET(asset)) {
        found = RVL_URI_CLIP_ASSET(asset);
      }
    }
  }
  return found;
}

gboolean set_rendering_details(RVLRunner *runner) {
  if (rvl_render_debug == nullptr) TLX_DEBUG_CATEGORY_INIT(rvl_render_debug, "rvl-run", 0, "rvl-run");
  RunnerPrivate *priv = runner_get_private(runner);
  RunnerOptions *options = &priv->options;
  const RVLPipelineFlags mode = rvl_pipeline_get_mode(priv->pipeline);
  // A pipeline that already renders keeps its settings, so nothing is chosen, printed or stored a
  // second time.
  if (mode & (RVL_PIPELINE_MODE_RENDER | RVL_PIPELINE_MODE_SMART_RENDER)) {
    TLX_INFO("Rendering settings already set");
    return TRUE;
  }
  if (options->output_uri == nullptr) {
    rvl_pipeline_set_mode(priv->pipeline, RVL_PIPELINE_MODE_PREVIEW);
    return TRUE;
  }
  ChosenProfile chosen;
  if (!choose_profile(runner, &chosen)) return FALSE;
  if (!chosen.from_project) {
    // On failure wrap_in_container has already released the profile and cleared the pointer, so
    // returning here leaks nothing.
    if (options->container_profile != nullptr && !wrap_in_container(options->container_profile, &chosen.profile)) {
      return FALSE;
    }
    print_encoding_details(runner, chosen);
    RVLAsset *project = rvl_extractable_get_asset(RVL_EXTRACTABLE(priv->timeline));
    if (project != nullptr && RVL_IS_PROJECT(project)) {
      rvl_project_add_encoding_profile(RVL_PROJECT(project), chosen.profile);
    }
  }
  // From here the local variable owns the profile and releases it on each way out.
  g_autoptr(TlxEncodingProfile) profile = chosen.profile;
  g_autofree gchar *uri = ensure_uri(options->output_uri);
  if (uri == nullptr) g_error("couldn't create uri for '%s", options->output_uri);
  // The old string may be freed only now: ensure_uri and the error message above still read it.
  // The profile choice and the printed details used the location as the user gave it.
  g_free(options->output_uri);
  options->output_uri = g_steal_pointer(&uri);
  if (options->smart_rendering) {
    // Connected before the render settings and mode are applied, so encoders added from then on
    // are caught.
    g_signal_connect(priv->pipeline, "deep-element-added", G_CALLBACK(switch_off_b_frames), nullptr);
  }
  const RVLPipelineFlags render_mode = options->smart_rendering ? RVL_PIPELINE_MODE_SMART_RENDER
                                                                : RVL_PIPELINE_MODE_RENDER;
  // The mode is switched only when the settings were accepted. Either failure returns FALSE, which
  // project_loaded treats as fatal.
  return rvl_pipeline_set_render_settings(priv->pipeline, options->output_uri, profile) &&
         rvl_pipeline_set_mode(priv->pipeline, render_mode);
}
