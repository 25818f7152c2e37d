// "wav-demux": reads a RIFF WAVE file (wav_format.h) into raw audio, or
// A-law and mu-law data for a G.711 decoder. The INFO tags become global
// tags; "cue " points, with the labels of a LIST/adtl chunk as titles,
// become a table of contents of chapters.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_wav_demux_get_type(void);

G_END_DECLS
