// The stream tree of a discovery, from the sinks' pads after preroll.
#pragma once

#include <tlx/pad.h>

#include <vector>

#include "probe_info.h"

namespace tlx::probe {

struct PadStream {
  TlxPad *pad;           // borrowed: a sink's pad holding the stream's caps and sticky events
  unsigned long number;  // the decoder's pad number
};

// Fills info's stream tree and global tags: a container (with the type
// found, when it is not a raw stream itself) over one record per stream.
// bus_tags: global tags from the bus (borrowed, may be NULL).
void build_tree(TlxProbeInfo *info, TlxCaps *container_caps, const std::vector<PadStream> &streams,
                const TlxTagList *bus_tags);

// "sha256-of-uri" for the top, "sha256-of-uri/NNN" for stream n.
gchar *stream_id_for(const gchar *uri, int index);

}  // namespace tlx::probe
