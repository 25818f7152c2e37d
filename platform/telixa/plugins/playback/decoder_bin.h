// "decoder": a bin that takes a stream of bytes on its "sink" pad and
// gives each raw stream in it a "src_%u" pad (see decoding.h).
#pragma once

#include <tlx/bin.h>

G_BEGIN_DECLS

GType tlx_decoder_bin_get_type(void);

G_END_DECLS
