// "srt-parse": SubRip text in, one buffer of UTF-8 text per cue out
// (text/x-raw, format=utf8), stamped with the cue's start and lasting to its
// end. A cue whose timing line does not read is skipped with a warning;
// invalid UTF-8 in a cue's text is replaced.
//
// Seeking: a flushing seek in time asks upstream for the file again from
// its first byte and reads it anew; the cues the new segment leaves out are
// dropped and one that began before its start and still shows there goes
// out clipped to it (likewise at a stop). Any positive rate is taken; a
// negative one holds the segment's cues until the end of the file and then
// pushes them last first. A seek is refused when upstream cannot seek in
// bytes (a stream) or the seek does not flush; the stream then goes on as
// it was.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_srt_parse_get_type(void);

G_END_DECLS
