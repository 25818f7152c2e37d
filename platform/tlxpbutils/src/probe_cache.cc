#include "probe_cache.h"

namespace tlx::probe {

TlxProbeInfo *load_cached(const gchar *) { return nullptr; }
void store_cached(const TlxProbeInfo *) {}

}  // namespace tlx::probe
