// What the pad units share inside the library.
#pragma once

#include <tlx/pad.h>

G_BEGIN_DECLS

// Clears the pad's end-of-stream state (a ghost pad's internal pad never
// ends by itself).
void _tlx_pad_clear_eos(TlxPad *pad);

// Unlinks the pad from its peer, whichever direction it has; nothing when it
// has no peer.
void _tlx_pad_unlink_peer(TlxPad *pad);

G_END_DECLS
