// Iterators over snapshots of object lists.
#include <tlx/iterator.h>

#include <tlx/elementfactory.h>

#include "core/object_list.h"

// Walks a fixed list of objects gathered when the iterator is made, so later changes to the bin or
// element don't show up in the walk. The constructors get that list by copying under the object
// lock or by asking for the sorted children, and some narrow it with a filter. tlx_iterator_next
// then hands out one entry per call through a GValue, and tlx_iterator_free drops the references.
// The cursor has no lock of its own, so threads sharing an iterator must take turns.
struct _TlxIterator {
  GList *items;  // owned references
  // Cursor into items, not an owner; null once the last entry is handed out or when the list is
  // empty.
  GList *next;
};

namespace {

TlxIterator *iterator_over(GList *items) {
  auto *it = g_new0(TlxIterator, 1);
  it->items = items;
  it->next = items;
  return it;
}

// The lock covers only the copy, so callers can descend or lock children without holding the bin's
// lock.
GList *children(TlxBin *bin) {
  TLX_OBJECT_LOCK(bin);
  GList *list = tlx::ref_list_copy(bin->children);
  TLX_OBJECT_UNLOCK(bin);
  return list;
}

// The bin's elements, each bin followed by what it holds.
void collect_recursive(TlxBin *bin, GList **out) {
  GList *list = children(bin);
  for (GList *l = list; l; l = l->next) {
    *out = g_list_append(*out, tlx_object_ref(l->data));
    // A bin holding a, b (a bin holding c) and d gives a, b, c, d.
    if (TLX_IS_BIN(l->data)) collect_recursive(TLX_BIN(l->data), out);
  }
  g_list_free_full(list, tlx_object_unref);
}

// Consumes list: entries that are kept get a new reference before the old list and its references
// go.
template <typename Keep>
GList *filter(GList *list, Keep keep) {
  GList *kept = nullptr;
  for (GList *l = list; l; l = l->next) {
    if (keep(TLX_ELEMENT(l->data))) kept = g_list_append(kept, tlx_object_ref(l->data));
  }
  g_list_free_full(list, tlx_object_unref);
  return kept;
}

bool has_flag(TlxElement *element, guint32 flag) {
  TLX_OBJECT_LOCK(element);
  bool set = TLX_OBJECT_FLAG_IS_SET(element, flag);
  TLX_OBJECT_UNLOCK(element);
  return set;
}

GList *pads(TlxElement *element, TlxPadDirection direction) {
  TLX_OBJECT_LOCK(element);
  GList *list = tlx::ref_list_copy(direction == TLX_PAD_SRC    ? element->srcpads
                                   : direction == TLX_PAD_SINK ? element->sinkpads
                                                               : element->pads);
  TLX_OBJECT_UNLOCK(element);
  return list;
}

}  // namespace

TlxIteratorResult tlx_iterator_next(TlxIterator *it, GValue *item) {
  g_return_val_if_fail(it != nullptr && item != nullptr, TLX_ITERATOR_ERROR);
  if (!it->next) return TLX_ITERATOR_DONE;
  if (G_IS_VALUE(item)) {
    // The value from the previous call is released here, so the caller must pass a zeroed GValue
    // the first time.
    g_value_unset(item);
  }
  g_value_init(item, G_OBJECT_TYPE(it->next->data));
  g_value_set_object(item, it->next->data);
  it->next = it->next->next;
  return TLX_ITERATOR_OK;
}

// Rewinds over the same snapshot; the bin or element isn't read again.
void tlx_iterator_resync(TlxIterator *it) { it->next = it->items; }

// Starts at the cursor, not at the first entry, so a second call without a resync visits nothing
// and returns TLX_ITERATOR_DONE.
TlxIteratorResult tlx_iterator_foreach(TlxIterator *it, TlxIteratorForeachFunction func, gpointer user_data) {
  GValue item = G_VALUE_INIT;
  TlxIteratorResult result;
  while ((result = tlx_iterator_next(it, &item)) == TLX_ITERATOR_OK) func(&item, user_data);
  if (G_IS_VALUE(&item)) g_value_unset(&item);
  return result;
}

void tlx_iterator_free(TlxIterator *it) {
  if (!it) return;
  g_list_free_full(it->items, tlx_object_unref);
  g_free(it);
}

TlxIterator *tlx_bin_iterate_elements(TlxBin *bin) { return iterator_over(children(bin)); }

TlxIterator *tlx_bin_iterate_recurse(TlxBin *bin) {
  GList *all = nullptr;
  collect_recursive(bin, &all);
  return iterator_over(all);
}

TlxIterator *tlx_bin_iterate_sinks(TlxBin *bin) {
  return iterator_over(filter(children(bin), [](TlxElement *e) { return has_flag(e, TLX_ELEMENT_FLAG_SINK); }));
}

TlxIterator *tlx_bin_iterate_sources(TlxBin *bin) {
  return iterator_over(filter(children(bin), [](TlxElement *e) { return has_flag(e, TLX_ELEMENT_FLAG_SOURCE); }));
}

TlxIterator *tlx_bin_iterate_sorted(TlxBin *bin) { return iterator_over(tlx_bin_get_sorted_children(bin)); }

TlxIterator *tlx_bin_iterate_all_by_element_factory_name(TlxBin *bin, const gchar *factory_name) {
  GList *all = nullptr;
  collect_recursive(bin, &all);
  // The filter takes over the list in all. An element without a factory is dropped.
  return iterator_over(filter(all, [factory_name](TlxElement *e) {
    TlxElementFactory *factory = tlx_element_get_factory(e);
    return factory && g_strcmp0(TLX_OBJECT_NAME(factory), factory_name) == 0;
  }));
}

TlxIterator *tlx_element_iterate_pads(TlxElement *element) { return iterator_over(pads(element, TLX_PAD_UNKNOWN)); }
TlxIterator *tlx_element_iterate_src_pads(TlxElement *element) { return iterator_over(pads(element, TLX_PAD_SRC)); }
TlxIterator *tlx_element_iterate_sink_pads(TlxElement *element) { return iterator_over(pads(element, TLX_PAD_SINK)); }
