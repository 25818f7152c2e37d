// The composition's plan: a snapshot of the clips of a track's kind and of
// the raw format its layers are mixed in.
#include <tlx/audio/audio.h>
#include <tlx/pbutils/probe.h>
#include <tlx/value.h>
#include <tlx/video/video.h>

#include <algorithm>

#include "asset_internal.h"
#include "composition.h"
#include "project_file.h"
#include "track_internal.h"

namespace rvl {

namespace {

// Defaults when neither the restriction nor the first clip says.
constexpr gint kDefaultRate = 48000;
constexpr gint kDefaultChannels = 2;
constexpr gint kDefaultWidth = 320;
constexpr gint kDefaultHeight = 240;
constexpr gint kDefaultFpsN = 30;

bool mixable_audio(const gchar *format) {
  static const char *const formats[] = {"S16LE", "S32LE", "F32LE", "F64LE"};
  return format && std::any_of(std::begin(formats), std::end(formats), [&](const char *f) { return g_str_equal(f, format); });
}

// The layers are blended byte by byte, which holds for planar 8-bit formats.
bool mixable_video(const gchar *format) {
  static const char *const formats[] = {"I420", "Y42B", "Y444", "GRAY8"};
  return format && std::any_of(std::begin(formats), std::end(formats), [&](const char *f) { return g_str_equal(f, format); });
}

// The caps of the first stream of the wanted kind in a discovery result (new reference or NULL).
TlxCaps *stream_caps(TlxProbeStreamInfo *info, RVLTrackType kind) {
  if (info == nullptr) return nullptr;
  if (TLX_IS_PROBE_CONTAINER_INFO(info)) {
    GList *streams = tlx_probe_container_info_get_streams(TLX_PROBE_CONTAINER_INFO(info));
    TlxCaps *found = nullptr;
    for (GList *l = streams; l && !found; l = l->next) found = stream_caps(TLX_PROBE_STREAM_INFO(l->data), kind);
    tlx_probe_stream_info_list_free(streams);
    return found;
  }
  bool wanted = kind == RVL_TRACK_TYPE_AUDIO ? TLX_IS_PROBE_AUDIO_INFO(info) : TLX_IS_PROBE_VIDEO_INFO(info);
  return wanted ? tlx_probe_stream_info_get_caps(info) : nullptr;
}

TlxCaps *clip_caps(RVLClip *clip, RVLTrackType kind) {
  if (!RVL_IS_URI_CLIP(clip)) return nullptr;
  RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(clip));
  if (!asset || !RVL_IS_URI_CLIP_ASSET(asset)) return nullptr;
  TlxProbeInfo *info = rvl_uri_clip_asset_get_info(RVL_URI_CLIP_ASSET(asset));
  if (!info) return nullptr;
  TlxProbeStreamInfo *top = tlx_probe_info_get_stream_info(info);
  TlxCaps *caps = stream_caps(top, kind);
  if (top) tlx_probe_stream_info_unref(top);
  return caps;
}

// An integer field of the first structure that holds one.
gint int_field(std::initializer_list<const TlxStructure *> sources, const gchar *field, gint fallback) {
  for (const TlxStructure *s : sources) {
    gint v = 0;
    if (s && tlx_structure_get_int(s, field, &v) && v > 0) return v;
  }
  return fallback;
}

const gchar *format_field(std::initializer_list<const TlxStructure *> sources, bool (*usable)(const gchar *),
                          const gchar *fallback) {
  for (const TlxStructure *s : sources) {
    const gchar *f = s ? tlx_structure_get_string(s, "format") : nullptr;
    if (usable(f)) return f;
  }
  return fallback;
}

const TlxStructure *first_structure(const TlxCaps *caps) {
  return caps && !tlx_caps_is_any(caps) && tlx_caps_get_size(caps) > 0 ? tlx_caps_get_structure(caps, 0) : nullptr;
}

// The first clip's own caps, so that clips already in that format pass
// without conversion (its channel mask and the like kept), or bare caps of
// the media type.
TlxCaps *base_caps(const TlxStructure *clip, const char *media_type) {
  if (clip == nullptr || !g_str_equal(tlx_structure_get_name(clip), media_type)) {
    return tlx_caps_new_empty_simple(media_type);
  }
  TlxCaps *caps = tlx_caps_new_empty();
  tlx_caps_append_structure(caps, tlx_structure_copy(clip));
  return caps;
}

TlxCaps *audio_mix_caps(const TlxStructure *restriction, const TlxStructure *clip) {
  const gchar *format = format_field({restriction, clip}, mixable_audio, "F32LE");
  gint channels = int_field({restriction, clip}, "channels", kDefaultChannels);
  TlxCaps *caps = base_caps(clip, "audio/x-raw");
  TlxStructure *s = tlx_caps_get_structure(caps, 0);
  gint clip_channels = 0;
  if (!tlx_structure_get_int(s, "channels", &clip_channels) || clip_channels != channels)
    tlx_structure_remove_field(s, "channel-mask");
  tlx_structure_set(s, "format", G_TYPE_STRING, format, "layout", G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT,
                    int_field({restriction, clip}, "rate", kDefaultRate), "channels", G_TYPE_INT, channels, nullptr);
  return caps;
}

void framerate_field(std::initializer_list<const TlxStructure *> sources, gint *n, gint *d) {
  for (const TlxStructure *s : sources) {
    if (s && tlx_structure_get_fraction(s, "framerate", n, d) && *n > 0 && *d > 0) return;
  }
  *n = kDefaultFpsN;
  *d = 1;
}

void set_fraction(TlxStructure *s, const gchar *field, gint n, gint d) {
  GValue v = G_VALUE_INIT;
  g_value_init(&v, TLX_TYPE_FRACTION);
  tlx_value_set_fraction(&v, n, d);
  tlx_structure_set_value(s, field, &v);
  g_value_unset(&v);
}

TlxCaps *video_mix_caps(const TlxStructure *restriction, const TlxStructure *clip) {
  const gchar *format = format_field({restriction, clip}, mixable_video, "I420");
  gint fps_n = 0, fps_d = 1;
  framerate_field({restriction, clip}, &fps_n, &fps_d);
  TlxCaps *caps = base_caps(clip, "video/x-raw");
  TlxStructure *s = tlx_caps_get_structure(caps, 0);
  tlx_structure_set(s, "format", G_TYPE_STRING, format, "width", G_TYPE_INT,
                    int_field({restriction, clip}, "width", kDefaultWidth), "height", G_TYPE_INT,
                    int_field({restriction, clip}, "height", kDefaultHeight), nullptr);
  set_fraction(s, "framerate", fps_n, fps_d);
  set_fraction(s, "pixel-aspect-ratio", 1, 1);
  return caps;
}

bool is_nested_timeline(RVLClip *clip) {
  RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(clip));
  gboolean nested = FALSE;
  if (asset && RVL_IS_URI_CLIP_ASSET(asset)) g_object_get(asset, "is-nested-timeline", &nested, nullptr);
  return nested;
}

// Nested timelines are read again for their plans, no deeper than the
// project files allow (cycles were refused when the asset was read).
constexpr int kMaxNestedPlans = 8;

std::unique_ptr<Plan> plan_of(RVLTimeline *timeline, RVLTrackType kind, TlxCaps *restriction, bool mixing, int depth);

// The plan of the nested project's timeline for this kind, or NULL when it
// cannot be read.
std::shared_ptr<const Plan> nested_plan(const gchar *uri, RVLTrackType kind, int depth) {
  std::string text;
  if (depth >= kMaxNestedPlans || !rvl_read_project_text(uri, text)) return nullptr;
  g_autoptr(RVLProject) project = rvl_project_new(uri);
  g_autoptr(RVLTimeline) timeline = rvl_timeline_new();
  std::string failed;
  bool read;
  {
    ProjectBeingRead reading(uri);
    read = read_project(text, project, timeline, failed, nullptr);
  }
  if (!read) return nullptr;
  bool mixing = true;
  for (GList *t = timeline->tracks; t; t = t->next) {
    if (RVL_TRACK(t->data)->type == kind) mixing = rvl_track_get_mixing(RVL_TRACK(t->data));
  }
  TlxCaps *any = tlx_caps_new_any();
  std::shared_ptr<const Plan> plan = plan_of(timeline, kind, any, mixing, depth + 1);
  tlx_caps_unref(any);
  return plan;
}

// A clip as the composition plays it; FALSE for clips it cannot play.
bool describe_clip(RVLClip *clip, guint layer, RVLTrackType kind, int depth, ClipSpec *spec) {
  auto *element = RVL_TIMELINE_ELEMENT(clip);
  spec->start = rvl_timeline_element_get_start(element);
  spec->inpoint = rvl_timeline_element_get_inpoint(element);
  spec->duration = rvl_timeline_element_get_duration(element);
  spec->layer = layer;
  g_object_get(clip, "volume", &spec->volume, "alpha", &spec->alpha, nullptr);
  if (RVL_IS_TEST_CLIP(clip)) {
    spec->test = true;
    spec->location = rvl_test_clip_get_pattern(RVL_TEST_CLIP(clip));
    return spec->duration > 0;
  }
  if (!RVL_IS_URI_CLIP(clip)) return false;
  spec->location = rvl_uri_clip_get_uri(RVL_URI_CLIP(clip));
  if (is_nested_timeline(clip)) {
    spec->nested = nested_plan(spec->location.c_str(), kind, depth);
    if (!spec->nested) return false;  // then a gap
  }
  return spec->duration > 0;
}

std::unique_ptr<Plan> plan_of(RVLTimeline *timeline, RVLTrackType kind, TlxCaps *restriction, bool mixing, int depth) {
  auto plan = std::make_unique<Plan>();
  plan->mixing = mixing;
  TlxCaps *first_caps = nullptr;
  guint64 first_start = G_MAXUINT64;
  if (timeline) {
    plan->duration = rvl_timeline_get_duration(timeline);
    GList *layers = rvl_timeline_get_layers(timeline);
    for (GList *l = layers; l; l = l->next) {
      auto *layer = RVL_LAYER(l->data);
      GList *clips = rvl_layer_get_clips(layer);
      for (GList *c = clips; c; c = c->next) {
        auto *clip = RVL_CLIP(c->data);
        if (!(rvl_clip_get_supported_formats(clip) & kind)) continue;
        ClipSpec spec;
        if (!describe_clip(clip, rvl_layer_get_priority(layer), kind, depth, &spec)) continue;
        if (spec.start < first_start) {
          TlxCaps *caps = spec.nested ? tlx_caps_ref(spec.nested->caps) : clip_caps(clip, kind);
          if (caps) {
            if (first_caps) tlx_caps_unref(first_caps);
            first_caps = caps;
            first_start = spec.start;
          }
        }
        plan->clips.push_back(std::move(spec));
      }
      g_list_free_full(clips, g_object_unref);
    }
    g_list_free_full(layers, g_object_unref);
  }
  std::stable_sort(plan->clips.begin(), plan->clips.end(), [](const ClipSpec &a, const ClipSpec &b) {
    return a.start != b.start ? a.start < b.start : a.layer < b.layer;
  });
  const TlxStructure *r = first_structure(restriction), *f = first_structure(first_caps);
  plan->caps = kind == RVL_TRACK_TYPE_AUDIO ? audio_mix_caps(r, f) : video_mix_caps(r, f);
  if (first_caps) tlx_caps_unref(first_caps);
  return plan;
}

}  // namespace

Plan::~Plan() {
  if (caps) tlx_caps_unref(caps);
}

std::unique_ptr<Plan> make_plan(RVLTrack *track) {
  // Unrestricted (smart rendering), the layers are mixed in the first clip's own format.
  TlxCaps *restriction = rvl_track_get_unrestricted(track) ? tlx_caps_new_any() : rvl_track_get_restriction_caps(track);
  std::unique_ptr<Plan> plan =
      plan_of(rvl_track_get_timeline(track), track->type, restriction, rvl_track_get_mixing(track), 0);
  tlx_caps_unref(restriction);
  return plan;
}

std::unique_ptr<Plan> copy_plan(const Plan &plan) {
  auto copy = std::make_unique<Plan>();
  copy->clips = plan.clips;
  copy->duration = plan.duration;
  copy->caps = plan.caps ? tlx_caps_ref(plan.caps) : nullptr;
  copy->mixing = plan.mixing;
  return copy;
}

}  // namespace rvl
