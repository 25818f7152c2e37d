// The editing pipeline: the tracks of a timeline as bins, their outputs
// linked to preview sinks or to an encoder and a file.
#include <rvl/pipeline.h>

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

struct _RVLPipeline {
  TlxPipeline parent;
  RVLTimeline *timeline;  // owned or NULL
  RVLPipelineFlags mode;
  TlxElement *video_sink;  // owned or NULL
  TlxElement *audio_sink;  // owned or NULL
  gchar *output_uri;
  TlxEncodingProfile *profile;  // owned or NULL
};

G_DEFINE_FINAL_TYPE(RVLPipeline, rvl_pipeline, TLX_TYPE_PIPELINE)

static void pipeline_dispose(GObject *object) {
  RVLPipeline *self = RVL_PIPELINE(object);
  g_clear_object(&self->timeline);
  g_clear_pointer(&self->video_sink, tlx_object_unref);
  g_clear_pointer(&self->audio_sink, tlx_object_unref);
  g_clear_object(&self->profile);
  G_OBJECT_CLASS(rvl_pipeline_parent_class)->dispose(object);
}

static void pipeline_finalize(GObject *object) {
  g_free(RVL_PIPELINE(object)->output_uri);
  G_OBJECT_CLASS(rvl_pipeline_parent_class)->finalize(object);
}

static void rvl_pipeline_class_init(RVLPipelineClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = pipeline_dispose;
  object_class->finalize = pipeline_finalize;
}

static void rvl_pipeline_init(RVLPipeline *self) { self->mode = RVL_PIPELINE_MODE_PREVIEW; }

RVLPipeline *rvl_pipeline_new(void) {
  auto *pipeline = static_cast<RVLPipeline *>(g_object_new(RVL_TYPE_PIPELINE, nullptr));
  return static_cast<RVLPipeline *>(tlx_object_ref_sink(pipeline));
}

gboolean rvl_pipeline_set_timeline(RVLPipeline *pipeline, RVLTimeline *timeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), FALSE);
  g_return_val_if_fail(RVL_IS_TIMELINE(timeline), FALSE);
  if (pipeline->timeline != nullptr) return FALSE;
  pipeline->timeline = RVL_TIMELINE(g_object_ref(timeline));
  return TRUE;
}

RVLTimeline *rvl_pipeline_get_timeline(RVLPipeline *pipeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), nullptr);
  return pipeline->timeline;
}

gboolean rvl_pipeline_set_mode(RVLPipeline *pipeline, RVLPipelineFlags mode) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), FALSE);
  pipeline->mode = mode;
  return TRUE;
}

RVLPipelineFlags rvl_pipeline_get_mode(RVLPipeline *pipeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), RVLPipelineFlags(0));
  return pipeline->mode;
}

static void replace_sink(TlxElement **slot, TlxElement *sink) {
  if (sink != nullptr) tlx_object_ref_sink(sink);
  g_clear_pointer(slot, tlx_object_unref);
  *slot = sink;
}

void rvl_pipeline_preview_set_video_sink(RVLPipeline *pipeline, TlxElement *sink) {
  g_return_if_fail(RVL_IS_PIPELINE(pipeline));
  replace_sink(&pipeline->video_sink, sink);
}

void rvl_pipeline_preview_set_audio_sink(RVLPipeline *pipeline, TlxElement *sink) {
  g_return_if_fail(RVL_IS_PIPELINE(pipeline));
  replace_sink(&pipeline->audio_sink, sink);
}

TlxElement *rvl_pipeline_preview_get_video_sink(RVLPipeline *pipeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), nullptr);
  return pipeline->video_sink ? TLX_ELEMENT(tlx_object_ref(pipeline->video_sink)) : nullptr;
}

TlxElement *rvl_pipeline_preview_get_audio_sink(RVLPipeline *pipeline) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), nullptr);
  return pipeline->audio_sink ? TLX_ELEMENT(tlx_object_ref(pipeline->audio_sink)) : nullptr;
}

gboolean rvl_pipeline_set_render_settings(RVLPipeline *pipeline, const gchar *output_uri,
                                          TlxEncodingProfile *profile) {
  g_return_val_if_fail(RVL_IS_PIPELINE(pipeline), FALSE);
  g_return_val_if_fail(output_uri != nullptr, FALSE);
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), FALSE);
  g_free(pipeline->output_uri);
  pipeline->output_uri = g_strdup(output_uri);
  g_set_object(&pipeline->profile, profile);
  return TRUE;
}
