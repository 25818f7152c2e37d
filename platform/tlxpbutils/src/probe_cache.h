// The discoverer's cache: one file per URI in the user cache folder
// ("telixa-1.0/discoverer"), named by a checksum of the URI and holding
// the URI, the file's size and modification time and the result. A file
// whose key no longer matches, or that does not read back whole and
// sound, is ignored (cache files are untrusted input).
#pragma once

#include "probe_info.h"

namespace tlx::probe {

// A new info from the cache, or NULL.
TlxProbeInfo *load_cached(const gchar *uri);
// Keeps a successful result; failures to write are not errors.
void store_cached(const TlxProbeInfo *info);

}  // namespace tlx::probe
