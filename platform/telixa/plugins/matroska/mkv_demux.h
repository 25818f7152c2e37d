// "mkv-demux": reads a Matroska (or WebM) stream and gives each track it
// can hand on raw a "sometimes" source pad: audio_%u (PCM), video_%u
// (uncompressed video) and subtitle_%u (UTF-8 text). A track of any other
// codec gets a missing-decoder message and no pad; the others play.
//
// Each pad starts with its stream's caps, the file's tags (global scope,
// attachments among them), the track's tags (language, name, its Tags) and
// the chapters as a table of contents, which is also posted on the bus.
//
// Seeks are in time, forward only: the reader asks upstream for the bytes
// of the last cluster that starts at or before the time (so upstream must
// seek in bytes), then drops the frames that end before it. An accurate
// seek starts the segment at the time asked, a key-unit seek at the frame
// that holds it. Negative rates are refused. The duration and seeking
// queries are answered from the segment's Duration and upstream.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_mkv_demux_get_type(void);

G_END_DECLS
