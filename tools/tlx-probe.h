// tlx-probe: what the command line and the report share.
#pragma once

#include <glib.h>
#include <tlx/pbutils/pbutils.h>

namespace tlx::prober {

// The flags the report reads (set once by the command line).
struct ReportFlags {
  gboolean verbose = FALSE;
  gboolean toc = FALSE;
};
extern ReportFlags report_flags;

// Prints one result: info and error may each be NULL.
void print_discovery_result(TlxProbeInfo *info, const GError *error);

}  // namespace tlx::prober

// The per-kind detail texts, new, or NULL (after a critical) without info.
gchar *tlx_stream_audio_information_to_string(TlxProbeStreamInfo *info, guint depth);
gchar *tlx_stream_video_information_to_string(TlxProbeStreamInfo *info, guint depth);
gchar *tlx_stream_subtitle_information_to_string(TlxProbeStreamInfo *info, guint depth);
