// What the pad units share inside the library.
#pragma once

#include <tlx/pad.h>

G_BEGIN_DECLS

// Clears the pad's end-of-stream state (a ghost pad's internal pad never
// ends by itself).
void _tlx_pad_clear_eos(TlxPad *pad);

G_END_DECLS
