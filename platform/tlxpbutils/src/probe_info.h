// The fields of the discovery results, for the discoverer and the cache
// that fill them. Every pointer field is owned by its record.
#pragma once

#include <tlx/pbutils/probe.h>

struct _TlxProbeInfo {
  GObject parent;
  gchar *uri;
  TlxProbeResult result;
  TlxProbeStreamInfo *stream_info;  // the top of the tree, or NULL
  TlxClockTime duration;
  gboolean seekable;
  gboolean live;
  TlxTagList *tags;  // global tags, or NULL
  TlxToc *toc;       // or NULL
  gchar **missing_details;  // NULL-terminated, never NULL
};

// Kept in the instance private data of TlxProbeStreamInfo.
struct TlxProbeStreamFields {
  TlxCaps *caps;
  TlxTagList *tags;
  TlxStructure *misc;
  gchar *stream_id;
  gint stream_number;
  TlxProbeStreamInfo *next;  // owned
};
typedef TlxProbeStreamFields TlxProbeStreamInfoPrivate;
TlxProbeStreamFields *tlx_probe_stream_fields(TlxProbeStreamInfo *info);

struct _TlxProbeContainerInfo {
  TlxProbeStreamInfo parent;
  GList *streams;  // owned references
};

struct _TlxProbeAudioInfo {
  TlxProbeStreamInfo parent;
  gchar *language;
  guint channels;
  guint64 channel_mask;
  guint sample_rate, depth, bitrate, max_bitrate;
};

struct _TlxProbeVideoInfo {
  TlxProbeStreamInfo parent;
  guint width, height, depth;
  guint framerate_num, framerate_denom, par_num, par_denom;
  gboolean interlaced;
  guint bitrate, max_bitrate;
};

struct _TlxProbeSubtitleInfo {
  TlxProbeStreamInfo parent;
  gchar *language;
};

TlxProbeInfo *tlx_probe_info_new_for_uri(const gchar *uri);
