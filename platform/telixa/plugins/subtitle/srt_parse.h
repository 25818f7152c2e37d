// "srt-parse": SubRip text in, one buffer of UTF-8 text per cue out
// (text/x-raw, format=utf8), stamped with the cue's start and lasting to its
// end. A cue whose timing line does not read is skipped with a warning;
// invalid UTF-8 in a cue's text is replaced.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_srt_parse_get_type(void);

G_END_DECLS
