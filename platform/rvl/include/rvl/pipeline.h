// The editing pipeline: plays a timeline through preview sinks, or renders
// it to a file through an encoding profile. Each track of the timeline
// becomes a bin of the pipeline; its output goes to the preview sink of its
// kind, or to the encoder in a render mode.
#pragma once

#include <rvl/timeline.h>
#include <tlx/pbutils/encoding_profile.h>
#include <tlx/pipeline.h>

G_BEGIN_DECLS

// What the pipeline does with the tracks' output. 0 plays nothing (the
// tracks are built but not linked to any sink); the two render bits exclude
// each other and the preview bits.
typedef enum {
  RVL_PIPELINE_MODE_PREVIEW_AUDIO = 1 << 0,
  RVL_PIPELINE_MODE_PREVIEW_VIDEO = 1 << 1,
  RVL_PIPELINE_MODE_PREVIEW = RVL_PIPELINE_MODE_PREVIEW_AUDIO | RVL_PIPELINE_MODE_PREVIEW_VIDEO,
  RVL_PIPELINE_MODE_RENDER = 1 << 2,
  // Like render, but a stream whose format already equals the profile's is
  // passed on as it is, without decoding and encoding it again.
  RVL_PIPELINE_MODE_SMART_RENDER = 1 << 3,
} RVLPipelineFlags;

#define RVL_TYPE_PIPELINE_FLAGS (rvl_pipeline_flags_get_type())
GType rvl_pipeline_flags_get_type(void);

// Default names "rvlpipeline0", "rvlpipeline1", ...
#define RVL_TYPE_PIPELINE (rvl_pipeline_get_type())
G_DECLARE_FINAL_TYPE(RVLPipeline, rvl_pipeline, RVL, PIPELINE, TlxPipeline)

// A new pipeline in preview mode (a full reference, not floating).
RVLPipeline *rvl_pipeline_new(void);

// Plays this timeline (the pipeline takes its own reference). FALSE when a
// timeline is set already or a track cannot be added.
gboolean rvl_pipeline_set_timeline(RVLPipeline *pipeline, RVLTimeline *timeline);
RVLTimeline *rvl_pipeline_get_timeline(RVLPipeline *pipeline);  // borrowed or NULL

// Switches the mode; only while the pipeline is below PAUSED. FALSE when the
// mode is not possible (a render mode without render settings, two render
// bits, a render bit with a preview bit).
gboolean rvl_pipeline_set_mode(RVLPipeline *pipeline, RVLPipelineFlags mode);
RVLPipelineFlags rvl_pipeline_get_mode(RVLPipeline *pipeline);

// The sinks preview modes play to (the pipeline sinks a floating reference
// or adds one). Without one, "autovideosink" and "autoaudiosink" are made.
void rvl_pipeline_preview_set_video_sink(RVLPipeline *pipeline, TlxElement *sink);
void rvl_pipeline_preview_set_audio_sink(RVLPipeline *pipeline, TlxElement *sink);
TlxElement *rvl_pipeline_preview_get_video_sink(RVLPipeline *pipeline);  // new reference or NULL
TlxElement *rvl_pipeline_preview_get_audio_sink(RVLPipeline *pipeline);  // new reference or NULL

// Where and how render modes write: a file URI and the profile of the
// output (the pipeline takes its own reference). FALSE when the URI is not
// a writable file URI or the profile is not usable.
gboolean rvl_pipeline_set_render_settings(RVLPipeline *pipeline, const gchar *output_uri,
                                          TlxEncodingProfile *profile);

G_END_DECLS
