// "mkv-mux": writes raw streams as a Matroska file. Request pads audio_%u
// (PCM), video_%u (uncompressed planar or packed YUV) and subtitle_%u
// (UTF-8 text) each become a track; the file is
//
//   EBML header
//   Segment
//     SeekHead (+ Void to a fixed length)   where Info, Tracks, Cues, Tags
//                                           and Chapters start
//     Info                                  1 ms timestamps, Duration
//     Tracks                                one TrackEntry per pad
//     Cluster ...                           SimpleBlocks in time order
//                                           (text: BlockGroups with their
//                                           durations), at most about one
//                                           second or 4 MiB each
//     Cues                                  one CuePoint per Cluster
//     Tags                                  the stream's global tags
//     Chapters                              the table of contents
//
// Each Cluster is built whole in memory before it goes out, so its size is
// known. The head (up to the end of Tracks) keeps the same length from the
// start to the end; when downstream can seek in bytes, the mux goes back to
// byte 0 at the end and writes it again with the Segment's size, the
// Duration and the SeekHead entries. When it cannot, the Segment keeps the
// "unknown" size and the SeekHead lists Info and Tracks only.
//
// The head goes out once every pad has its first buffer or its end of
// stream: a pad requested after that is refused. Buffers wait in the mux
// until every stream still running has one, so that blocks go out in time
// order; the mux never blocks a streaming thread.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

GType tlx_mkv_mux_get_type(void);

G_END_DECLS
