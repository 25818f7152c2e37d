// Element state changes, bus, clock, messages, events and queries.
#include <tlx/element.h>

#include "runtime/element_internal.h"

void _tlx_element_class_init_runtime(TlxElementClass *) {}
