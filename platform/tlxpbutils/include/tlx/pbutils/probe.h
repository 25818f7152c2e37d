// Discovery: what a URI holds, found by decoding it up to the first frame
// of every stream (a "uridecoder" with discarding sinks, on a pipeline of
// the discoverer's own). The result is a TlxProbeInfo: the outcome, the
// duration, whether it can seek or is live, the global tags and table of
// contents, and the stream tree (a container and its audio, video and
// subtitle streams).
//
// Synchronously (tlx_probe_discover_uri) or on one worker thread
// (tlx_probe_start, tlx_probe_discover_uri_async): then "discovered"
// (info, error) comes for each URI in the order queued and "finished"
// once the queue is empty, both on the main context that was the
// thread's default when tlx_probe_start was called.
//
// With "use-cache" a result is kept per URI in the user cache folder
// ("telixa-1.0/discoverer"), valid while the file keeps its size and
// modification time.
#pragma once

#include <glib-object.h>
#include <tlx/caps.h>
#include <tlx/structure.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>

G_BEGIN_DECLS

typedef enum {
  TLX_PROBE_OK = 0,
  TLX_PROBE_URI_INVALID = 1,
  TLX_PROBE_ERROR = 2,
  TLX_PROBE_TIMEOUT = 3,
  TLX_PROBE_BUSY = 4,
  TLX_PROBE_MISSING_PLUGINS = 5,
} TlxProbeResult;

#define TLX_TYPE_PROBE (tlx_probe_get_type())
G_DECLARE_FINAL_TYPE(TlxProbe, tlx_probe, TLX, PROBE, GObject)

#define TLX_TYPE_PROBE_INFO (tlx_probe_info_get_type())
G_DECLARE_FINAL_TYPE(TlxProbeInfo, tlx_probe_info, TLX, PROBE_INFO, GObject)

#define TLX_TYPE_PROBE_STREAM_INFO (tlx_probe_stream_info_get_type())
G_DECLARE_DERIVABLE_TYPE(TlxProbeStreamInfo, tlx_probe_stream_info, TLX, PROBE_STREAM_INFO, GObject)
struct _TlxProbeStreamInfoClass {
  GObjectClass parent_class;
};

#define TLX_TYPE_PROBE_CONTAINER_INFO (tlx_probe_container_info_get_type())
G_DECLARE_FINAL_TYPE(TlxProbeContainerInfo, tlx_probe_container_info, TLX, PROBE_CONTAINER_INFO, TlxProbeStreamInfo)
#define TLX_TYPE_PROBE_AUDIO_INFO (tlx_probe_audio_info_get_type())
G_DECLARE_FINAL_TYPE(TlxProbeAudioInfo, tlx_probe_audio_info, TLX, PROBE_AUDIO_INFO, TlxProbeStreamInfo)
#define TLX_TYPE_PROBE_VIDEO_INFO (tlx_probe_video_info_get_type())
G_DECLARE_FINAL_TYPE(TlxProbeVideoInfo, tlx_probe_video_info, TLX, PROBE_VIDEO_INFO, TlxProbeStreamInfo)
#define TLX_TYPE_PROBE_SUBTITLE_INFO (tlx_probe_subtitle_info_get_type())
G_DECLARE_FINAL_TYPE(TlxProbeSubtitleInfo, tlx_probe_subtitle_info, TLX, PROBE_SUBTITLE_INFO, TlxProbeStreamInfo)

// ---- The discoverer ----------------------------------------------------------

// timeout: nanoseconds for one URI, above 0 (else NULL and an error).
TlxProbe *tlx_probe_new(gint64 timeout, GError **error);
// A new info (NULL only for a NULL URI); error is set unless the result is 0.
// The result is 4 (busy) between tlx_probe_start and tlx_probe_stop, and
// while another thread discovers with the same discoverer.
TlxProbeInfo *tlx_probe_discover_uri(TlxProbe *probe, const gchar *uri, GError **error);
void tlx_probe_start(TlxProbe *probe);
void tlx_probe_stop(TlxProbe *probe);
// Queues the URI; FALSE when not started.
gboolean tlx_probe_discover_uri_async(TlxProbe *probe, const gchar *uri);

// ---- Results -------------------------------------------------------------------

const gchar *tlx_probe_info_get_uri(const TlxProbeInfo *info);
TlxProbeResult tlx_probe_info_get_result(const TlxProbeInfo *info);
TlxProbeStreamInfo *tlx_probe_info_get_stream_info(const TlxProbeInfo *info);  // new reference or NULL
TlxClockTime tlx_probe_info_get_duration(const TlxProbeInfo *info);           // TLX_CLOCK_TIME_NONE: unknown
gboolean tlx_probe_info_get_seekable(const TlxProbeInfo *info);
gboolean tlx_probe_info_get_live(const TlxProbeInfo *info);
const TlxTagList *tlx_probe_info_get_tags(const TlxProbeInfo *info);  // borrowed or NULL
const TlxToc *tlx_probe_info_get_toc(const TlxProbeInfo *info);       // borrowed or NULL
// Borrowed, NULL-terminated (empty unless the result is 5).
const gchar **tlx_probe_info_get_missing_elements_installer_details(const TlxProbeInfo *info);

TlxCaps *tlx_probe_stream_info_get_caps(const TlxProbeStreamInfo *info);  // new reference or NULL
// "container", "audio", "video", "subtitles" or "unknown".
const gchar *tlx_probe_stream_info_get_stream_type_nick(const TlxProbeStreamInfo *info);
gint tlx_probe_stream_info_get_stream_number(const TlxProbeStreamInfo *info);
const TlxTagList *tlx_probe_stream_info_get_tags(const TlxProbeStreamInfo *info);   // borrowed or NULL
const TlxStructure *tlx_probe_stream_info_get_misc(const TlxProbeStreamInfo *info); // borrowed or NULL
const gchar *tlx_probe_stream_info_get_stream_id(const TlxProbeStreamInfo *info);
TlxProbeStreamInfo *tlx_probe_stream_info_get_next(const TlxProbeStreamInfo *info);  // new reference or NULL
void tlx_probe_stream_info_unref(TlxProbeStreamInfo *info);

GList *tlx_probe_container_info_get_streams(const TlxProbeContainerInfo *info);  // of new references
void tlx_probe_stream_info_list_free(GList *infos);
const TlxTagList *tlx_probe_container_info_get_tags(const TlxProbeContainerInfo *info);  // borrowed or NULL

const gchar *tlx_probe_audio_info_get_language(const TlxProbeAudioInfo *info);
guint tlx_probe_audio_info_get_channels(const TlxProbeAudioInfo *info);
guint64 tlx_probe_audio_info_get_channel_mask(const TlxProbeAudioInfo *info);
guint tlx_probe_audio_info_get_sample_rate(const TlxProbeAudioInfo *info);
guint tlx_probe_audio_info_get_depth(const TlxProbeAudioInfo *info);
guint tlx_probe_audio_info_get_bitrate(const TlxProbeAudioInfo *info);
guint tlx_probe_audio_info_get_max_bitrate(const TlxProbeAudioInfo *info);

guint tlx_probe_video_info_get_width(const TlxProbeVideoInfo *info);
guint tlx_probe_video_info_get_height(const TlxProbeVideoInfo *info);
guint tlx_probe_video_info_get_depth(const TlxProbeVideoInfo *info);  // bits per pixel
guint tlx_probe_video_info_get_framerate_num(const TlxProbeVideoInfo *info);
guint tlx_probe_video_info_get_framerate_denom(const TlxProbeVideoInfo *info);
guint tlx_probe_video_info_get_par_num(const TlxProbeVideoInfo *info);
guint tlx_probe_video_info_get_par_denom(const TlxProbeVideoInfo *info);
gboolean tlx_probe_video_info_is_interlaced(const TlxProbeVideoInfo *info);
guint tlx_probe_video_info_get_bitrate(const TlxProbeVideoInfo *info);
guint tlx_probe_video_info_get_max_bitrate(const TlxProbeVideoInfo *info);

const gchar *tlx_probe_subtitle_info_get_language(const TlxProbeSubtitleInfo *info);

G_END_DECLS
