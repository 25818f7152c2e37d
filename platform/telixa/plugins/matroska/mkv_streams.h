// How Matroska tracks and metadata look to the framework: the caps of a
// track's codec, its tags, the file's tags (with its attachments) and its
// chapters as a table of contents.
#pragma once

#include <tlx/caps.h>
#include <tlx/taglist.h>
#include <tlx/toc.h>

#include "mkv_reader.h"

namespace tlx::mkv {

// The caps of the track's data: raw audio, raw video or UTF-8 text for the
// codecs read here, else the caps a decoder would take (a known codec's
// media type, or "application/x-matroska-codec" with the codec id). *raw
// tells which; NULL when a raw track's parameters are out of range.
TlxCaps *track_caps(const Track &track, bool *raw);
// Bytes per frame of a raw audio track (0 for others).
std::size_t audio_frame_bytes(const Track &track);
// Stream tags: language, name, and the Tags aimed at the track.
TlxTagList *track_tags(const Metadata &metadata, const Track &track);
// Global tags: the segment's title, the Tags aimed at no track, and each
// attachment (images as "image", other files as "attachment").
TlxTagList *global_tags(const Metadata &metadata);
// One edition entry per EditionEntry holding its chapters; NULL without.
TlxToc *chapters_toc(const Metadata &metadata);
// The segment's duration in ns, TLX_CLOCK_TIME_NONE when unknown.
TlxClockTime duration(const Info &info);

}  // namespace tlx::mkv
