// Registry start-up at framework initialisation.
#include "registry_internal.h"

gboolean _tlx_registry_startup(GError ** /*error*/) {
  return TRUE;
}
