// "g711-decode" turns A-law or mu-law audio into 16-bit raw audio;
// "g711-encode" turns 16-bit raw audio into whichever of the two laws
// downstream takes (A-law first).
#pragma once

#include <tlx/element.h>

G_BEGIN_DECLS

GType tlx_g711_decode_get_type(void);
GType tlx_g711_encode_get_type(void);

G_END_DECLS
