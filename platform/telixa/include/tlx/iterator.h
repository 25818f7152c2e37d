// TlxIterator: walks a snapshot of a list of framework objects (a bin's
// children, an element's pads), each handed out in a GValue.
#pragma once

#include <tlx/bin.h>
#include <tlx/element.h>

G_BEGIN_DECLS

typedef struct _TlxIterator TlxIterator;

typedef enum {
  TLX_ITERATOR_DONE = 0,
  TLX_ITERATOR_OK = 1,
  TLX_ITERATOR_RESYNC = 2,
  TLX_ITERATOR_ERROR = 3,
} TlxIteratorResult;

typedef void (*TlxIteratorForeachFunction)(const GValue *item, gpointer user_data);

// The next object in item (a GValue initialised here or holding the last
// one); TLX_ITERATOR_DONE after the last. The list was taken when the
// iterator was made, so it never needs a resync.
TlxIteratorResult tlx_iterator_next(TlxIterator *it, GValue *item);
void tlx_iterator_resync(TlxIterator *it);
TlxIteratorResult tlx_iterator_foreach(TlxIterator *it, TlxIteratorForeachFunction func, gpointer user_data);
void tlx_iterator_free(TlxIterator *it);

TlxIterator *tlx_bin_iterate_elements(TlxBin *bin);
// Every element below the bin, bins before what they hold.
TlxIterator *tlx_bin_iterate_recurse(TlxBin *bin);
TlxIterator *tlx_bin_iterate_sinks(TlxBin *bin);
TlxIterator *tlx_bin_iterate_sources(TlxBin *bin);
// Children from the sinks up.
TlxIterator *tlx_bin_iterate_sorted(TlxBin *bin);
// Every element below the bin made by the factory of that name.
TlxIterator *tlx_bin_iterate_all_by_element_factory_name(TlxBin *bin, const gchar *factory_name);
TlxIterator *tlx_element_iterate_pads(TlxElement *element);
TlxIterator *tlx_element_iterate_src_pads(TlxElement *element);
TlxIterator *tlx_element_iterate_sink_pads(TlxElement *element);

G_END_DECLS
