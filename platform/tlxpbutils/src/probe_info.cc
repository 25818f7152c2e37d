// The discovery result types and their getters.
#include "probe_info.h"

// Registers the GObject types behind a discovery result, frees what they own when they are
// finalized, and hands the stored fields to callers. An info holds one reference to the top of a
// stream tree and a container holds one to each child, so dropping the info can release the whole
// tree. Fields common to all stream kinds sit in the private data of the base type and are reached
// through one accessor. Getters that return a stream, a stream list or caps add references the
// caller must release; strings, tags and the other pointers are lent and last only as long as
// their record. No getter locks, so a record must not be filled while another thread reads it.
G_DEFINE_TYPE(TlxProbeInfo, tlx_probe_info, G_TYPE_OBJECT)
G_DEFINE_TYPE_WITH_PRIVATE(TlxProbeStreamInfo, tlx_probe_stream_info, G_TYPE_OBJECT)
G_DEFINE_TYPE(TlxProbeContainerInfo, tlx_probe_container_info, TLX_TYPE_PROBE_STREAM_INFO)
G_DEFINE_TYPE(TlxProbeAudioInfo, tlx_probe_audio_info, TLX_TYPE_PROBE_STREAM_INFO)
G_DEFINE_TYPE(TlxProbeVideoInfo, tlx_probe_video_info, TLX_TYPE_PROBE_STREAM_INFO)
G_DEFINE_TYPE(TlxProbeSubtitleInfo, tlx_probe_subtitle_info, TLX_TYPE_PROBE_STREAM_INFO)

// ---- Info ------------------------------------------------------------------------

static void tlx_probe_info_finalize(GObject *object) {
  TlxProbeInfo *info = TLX_PROBE_INFO(object);
  g_free(info->uri);
  g_clear_object(&info->stream_info);
  // Unlike g_free and g_clear_object, the tag and toc releases are guarded, because both fields
  // stay NULL when nothing was found.
  if (info->tags) tlx_tag_list_unref(info->tags);
  if (info->toc) tlx_toc_unref(info->toc);
  g_strfreev(info->missing_details);
  // Chaining up comes last: the parent's finalize tears down the object itself, so the fields must
  // be released before it.
  G_OBJECT_CLASS(tlx_probe_info_parent_class)->finalize(object);
}

static void tlx_probe_info_class_init(TlxProbeInfoClass *klass) { G_OBJECT_CLASS(klass)->finalize = tlx_probe_info_finalize; }

// GObject zeroes a new instance, so only the fields whose empty state is not zero are set here. A
// duration left at 0 would read as a known length of nothing.
static void tlx_probe_info_init(TlxProbeInfo *info) {
  info->duration = TLX_CLOCK_TIME_NONE;
  // One zeroed slot is an empty NULL-terminated array, which lets callers loop over the details
  // without a NULL check. Code that puts another array here has to free this one first.
  info->missing_details = g_new0(gchar *, 1);
}

// Returns a new reference with its own copy of the URI. build_tree later derives the stream ids
// from that copy, so it must be set before the tree is filled.
TlxProbeInfo *tlx_probe_info_new_for_uri(const gchar *uri) {
  auto *info = static_cast<TlxProbeInfo *>(g_object_new(TLX_TYPE_PROBE_INFO, nullptr));
  info->uri = g_strdup(uri);
  return info;
}

const gchar *tlx_probe_info_get_uri(const TlxProbeInfo *info) { return info->uri; }
TlxProbeResult tlx_probe_info_get_result(const TlxProbeInfo *info) { return info->result; }
// The caller gets its own reference and may keep the stream after the info is gone; NULL means
// that no stream was recorded.
TlxProbeStreamInfo *tlx_probe_info_get_stream_info(const TlxProbeInfo *info) {
  return info->stream_info ? TLX_PROBE_STREAM_INFO(g_object_ref(info->stream_info)) : nullptr;
}
TlxClockTime tlx_probe_info_get_duration(const TlxProbeInfo *info) { return info->duration; }
gboolean tlx_probe_info_get_seekable(const TlxProbeInfo *info) { return info->seekable; }
gboolean tlx_probe_info_get_live(const TlxProbeInfo *info) { return info->live; }
const TlxTagList *tlx_probe_info_get_tags(const TlxProbeInfo *info) { return info->tags; }
const TlxToc *tlx_probe_info_get_toc(const TlxProbeInfo *info) { return info->toc; }
// The array and its strings still belong to the info, which frees them with g_strfreev; the caller
// must free neither.
const gchar **tlx_probe_info_get_missing_elements_installer_details(const TlxProbeInfo *info) {
  return const_cast<const gchar **>(info->missing_details);
}

// ---- Streams -----------------------------------------------------------------------

TlxProbeStreamFields *tlx_probe_stream_fields(TlxProbeStreamInfo *info) {
  // The private block belongs to the base type, so this works on an audio, video, subtitle or
  // container record as well. It lives inside the object's allocation and must not be freed or
  // used after the last unref.
  return static_cast<TlxProbeStreamFields *>(tlx_probe_stream_info_get_instance_private(info));
}

static const TlxProbeStreamFields *fields(const TlxProbeStreamInfo *info) {
  return tlx_probe_stream_fields(const_cast<TlxProbeStreamInfo *>(info));
}

// Runs for every stream kind, since the subtypes' finalizers chain up to it: an audio record frees
// its language first, then the shared fields go here.
static void tlx_probe_stream_info_finalize(GObject *object) {
  TlxProbeStreamFields *f = tlx_probe_stream_fields(TLX_PROBE_STREAM_INFO(object));
  if (f->caps) tlx_caps_unref(f->caps);
  if (f->tags) tlx_tag_list_unref(f->tags);
  if (f->misc) tlx_structure_free(f->misc);
  g_free(f->stream_id);
  g_clear_object(&f->next);
  G_OBJECT_CLASS(tlx_probe_stream_info_parent_class)->finalize(object);
}

static void tlx_probe_stream_info_class_init(TlxProbeStreamInfoClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_probe_stream_info_finalize;
}

// Nothing to set: the private data starts zeroed, so the pointers are NULL and the stream number
// is 0 until the record is filled.
static void tlx_probe_stream_info_init(TlxProbeStreamInfo *) {}

TlxCaps *tlx_probe_stream_info_get_caps(const TlxProbeStreamInfo *info) {
  return fields(info)->caps ? tlx_caps_ref(fields(info)->caps) : nullptr;
}

// The four kinds are siblings under the base type, so at most one test matches and their order is
// free. A plain base record falls through to "unknown". The strings are static and must not be
// freed.
const gchar *tlx_probe_stream_info_get_stream_type_nick(const TlxProbeStreamInfo *const_info) {
  auto *info = const_cast<TlxProbeStreamInfo *>(const_info);
  if (TLX_IS_PROBE_CONTAINER_INFO(info)) return "container";
  if (TLX_IS_PROBE_AUDIO_INFO(info)) return "audio";
  if (TLX_IS_PROBE_VIDEO_INFO(info)) return "video";
  if (TLX_IS_PROBE_SUBTITLE_INFO(info)) return "subtitles";
  return "unknown";
}

gint tlx_probe_stream_info_get_stream_number(const TlxProbeStreamInfo *info) { return fields(info)->stream_number; }
const TlxTagList *tlx_probe_stream_info_get_tags(const TlxProbeStreamInfo *info) { return fields(info)->tags; }
const TlxStructure *tlx_probe_stream_info_get_misc(const TlxProbeStreamInfo *info) { return fields(info)->misc; }
const gchar *tlx_probe_stream_info_get_stream_id(const TlxProbeStreamInfo *info) { return fields(info)->stream_id; }
TlxProbeStreamInfo *tlx_probe_stream_info_get_next(const TlxProbeStreamInfo *info) {
  return fields(info)->next ? TLX_PROBE_STREAM_INFO(g_object_ref(fields(info)->next)) : nullptr;
}
void tlx_probe_stream_info_unref(TlxProbeStreamInfo *info) { g_object_unref(info); }

// ---- Kinds ---------------------------------------------------------------------------

static void tlx_probe_container_info_finalize(GObject *object) {
  // Frees the list nodes and drops the container's reference to each child; a child that a caller
  // still holds lives on.
  g_list_free_full(TLX_PROBE_CONTAINER_INFO(object)->streams, g_object_unref);
  G_OBJECT_CLASS(tlx_probe_container_info_parent_class)->finalize(object);
}
static void tlx_probe_container_info_class_init(TlxProbeContainerInfoClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_probe_container_info_finalize;
}
static void tlx_probe_container_info_init(TlxProbeContainerInfo *) {}

GList *tlx_probe_container_info_get_streams(const TlxProbeContainerInfo *info) {
  // g_list_copy duplicates the nodes but not the objects, so each stream needs a reference of its
  // own. Without the loop, tlx_probe_stream_info_list_free would drop the container's references:
  // a child held once goes to two here and back to one there.
  GList *copy = g_list_copy(info->streams);
  for (GList *l = copy; l; l = l->next) g_object_ref(l->data);
  return copy;
}
void tlx_probe_stream_info_list_free(GList *infos) { g_list_free_full(infos, g_object_unref); }
const TlxTagList *tlx_probe_container_info_get_tags(const TlxProbeContainerInfo *info) {
  return tlx_probe_stream_info_get_tags(TLX_PROBE_STREAM_INFO(const_cast<TlxProbeContainerInfo *>(info)));
}

static void tlx_probe_audio_info_finalize(GObject *object) {
  g_free(TLX_PROBE_AUDIO_INFO(object)->language);
  G_OBJECT_CLASS(tlx_probe_audio_info_parent_class)->finalize(object);
}
static void tlx_probe_audio_info_class_init(TlxProbeAudioInfoClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_probe_audio_info_finalize;
}
static void tlx_probe_audio_info_init(TlxProbeAudioInfo *) {}

const gchar *tlx_probe_audio_info_get_language(const TlxProbeAudioInfo *info) { return info->language; }
guint tlx_probe_audio_info_get_channels(const TlxProbeAudioInfo *info) { return info->channels; }
guint64 tlx_probe_audio_info_get_channel_mask(const TlxProbeAudioInfo *info) { return info->channel_mask; }
guint tlx_probe_audio_info_get_sample_rate(const TlxProbeAudioInfo *info) { return info->sample_rate; }
guint tlx_probe_audio_info_get_depth(const TlxProbeAudioInfo *info) { return info->depth; }
guint tlx_probe_audio_info_get_bitrate(const TlxProbeAudioInfo *info) { return info->bitrate; }
guint tlx_probe_audio_info_get_max_bitrate(const TlxProbeAudioInfo *info) { return info->max_bitrate; }

// Video records add only numbers, so there is no finalize to override and the inherited one does
// all the releasing.
static void tlx_probe_video_info_class_init(TlxProbeVideoInfoClass *) {}
static void tlx_probe_video_info_init(TlxProbeVideoInfo *) {}

guint tlx_probe_video_info_get_width(const TlxProbeVideoInfo *info) { return info->width; }
guint tlx_probe_video_info_get_height(const TlxProbeVideoInfo *info) { return info->height; }
guint tlx_probe_video_info_get_depth(const TlxProbeVideoInfo *info) { return info->depth; }
// Both halves of the frame rate stay 0 when the caps gave no usable one, so check the denominator
// before dividing.
guint tlx_probe_video_info_get_framerate_num(const TlxProbeVideoInfo *info) { return info->framerate_num; }
guint tlx_probe_video_info_get_framerate_denom(const TlxProbeVideoInfo *info) { return info->framerate_denom; }
guint tlx_probe_video_info_get_par_num(const TlxProbeVideoInfo *info) { return info->par_num; }
guint tlx_probe_video_info_get_par_denom(const TlxProbeVideoInfo *info) { return info->par_denom; }
gboolean tlx_probe_video_info_is_interlaced(const TlxProbeVideoInfo *info) { return info->interlaced; }
guint tlx_probe_video_info_get_bitrate(const TlxProbeVideoInfo *info) { return info->bitrate; }
guint tlx_probe_video_info_get_max_bitrate(const TlxProbeVideoInfo *info) { return info->max_bitrate; }

static void tlx_probe_subtitle_info_finalize(GObject *object) {
  g_free(TLX_PROBE_SUBTITLE_INFO(object)->language);
  G_OBJECT_CLASS(tlx_probe_subtitle_info_parent_class)->finalize(object);
}
static void tlx_probe_subtitle_info_class_init(TlxProbeSubtitleInfoClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = tlx_probe_subtitle_info_finalize;
}
static void tlx_probe_subtitle_info_init(TlxProbeSubtitleInfo *) {}

// Lent string, NULL when the stream's tags carried no language.
const gchar *tlx_probe_subtitle_info_get_language(const TlxProbeSubtitleInfo *info) { return info->language; }
