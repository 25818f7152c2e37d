// "mkv-demux": reads a Matroska (or WebM) stream and gives each track it
// can hand on raw a "sometimes" source pad: audio_%u (PCM), video_%u
// (uncompressed video) and subtitle_%u (UTF-8 text). A track of any other
// codec gets a missing-decoder message and no pad; the others play.
//
// Each pad starts with its stream's caps, the file's tags (global scope,
// attachments among them), the track's tags (language, name, its Tags) and
// the chapters as a table of contents, which is also posted on the bus.
//
// Tags, Chapters and Attachments that the SeekHead places after the media
// data are read before it when upstream seeks in bytes: a byte seek to
// each, then back to the first cluster. When the SeekHead was followed to
// all of them, an element message "metadata-complete" (no fields) comes
// before the pads: the first tags and table of contents are all the file
// has, so a discoverer need not read on to the end for more.
//
// Seeks are in time, at positive rates; Cues are not read. The reader asks
// upstream for the bytes of the last cluster passed so far that starts at
// or before the time (so upstream must seek in bytes); from the last one
// passed it scans on, from cluster to cluster by byte seeks over large
// ones, to the one that holds the time. It then drops the frames that end
// before the time. Every cluster passed is remembered. An accurate
// seek starts the segment at the time asked, a key-unit seek at the frame
// that holds it. Negative rates are refused. The duration and seeking
// queries are answered from the segment's Duration and upstream.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_mkv_demux_get_type(void);

G_END_DECLS
