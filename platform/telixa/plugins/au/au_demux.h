// "au-demux": reads a Sun AU file (au_format.h) into little-endian raw
// audio, or A-law and mu-law data for a G.711 decoder; the annotation's
// "key=value" lines become global tags.
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_au_demux_get_type(void);

G_END_DECLS
