// Tables of contents.
#include <tlx/toc.h>

// Holds a table of contents as a tree: a toc owns top-level entries, and an entry owns its
// subentries. The append and set functions take over the caller's reference, while the getters
// return borrowed pointers. Copying walks the tree and rebuilds it through the same constructors
// and append functions, so parent links point into the new tree. Freeing drops one reference per
// child, and a child released for the last time then releases its own subtree.
struct _TlxToc {
  TlxMiniObject mini_object;
  TlxTocScope scope;
  GList *entries;  // owned TlxTocEntry*
  TlxTagList *tags;
};

// One node of the tree. parent is set when the node is appended to another entry and stays null
// for a top-level entry, whose owner is a toc.
struct _TlxTocEntry {
  TlxMiniObject mini_object;
  TlxTocEntryType type;
  gchar *uid;
  gint64 start, stop;  // nanoseconds, -1 when unset
  TlxTagList *tags;
  GList *subentries;   // owned
  TlxTocEntry *parent; // not a reference
};

namespace {

TlxTocEntry *entry_copy(const TlxTocEntry *src);

void entry_free(TlxMiniObject *obj) {
  auto *e = reinterpret_cast<TlxTocEntry *>(obj);
  // Drops a reference instead of freeing outright, so a subentry that someone else still holds
  // survives. The cast needs mini_object to be the first member.
  g_list_free_full(e->subentries, reinterpret_cast<GDestroyNotify>(tlx_mini_object_unref));
  if (e->tags) tlx_tag_list_unref(e->tags);
  g_free(e->uid);
  g_free(e);
}

// Copies the whole subtree, tags included. The new entry starts without a parent; whoever appends
// it sets that link.
TlxTocEntry *entry_copy(const TlxTocEntry *src) {
  TlxTocEntry *copy = tlx_toc_entry_new(src->type, src->uid);
  copy->start = src->start;
  copy->stop = src->stop;
  if (src->tags) copy->tags = tlx_tag_list_copy(src->tags);
  for (GList *l = src->subentries; l; l = l->next) {
    // The copy returned by the recursion is handed straight over, so no reference is left to drop
    // here.
    tlx_toc_entry_append_sub_entry(copy, entry_copy(static_cast<TlxTocEntry *>(l->data)));
  }
  return copy;
}

TlxToc *toc_copy(const TlxToc *src) {
  TlxToc *copy = tlx_toc_new(src->scope);
  if (src->tags) copy->tags = tlx_tag_list_copy(src->tags);
  for (GList *l = src->entries; l; l = l->next) {
    tlx_toc_append_entry(copy, entry_copy(static_cast<TlxTocEntry *>(l->data)));
  }
  return copy;
}

void toc_free(TlxMiniObject *obj) {
  auto *t = reinterpret_cast<TlxToc *>(obj);
  g_list_free_full(t->entries, reinterpret_cast<GDestroyNotify>(tlx_mini_object_unref));
  if (t->tags) tlx_tag_list_unref(t->tags);
  g_free(t);
}

// Searches depth first, an entry before its subentries, and returns the first match. With E1
// holding c1 and c2, followed by E2, the order is E1, c1, c2, E2.
TlxTocEntry *find_in(GList *entries, const gchar *uid) {
  for (GList *l = entries; l; l = l->next) {
    auto *e = static_cast<TlxTocEntry *>(l->data);
    if (g_strcmp0(e->uid, uid) == 0) return e;
    if (TlxTocEntry *found = find_in(e->subentries, uid)) return found;
  }
  return nullptr;
}

}  // namespace

TLX_DEFINE_MINI_OBJECT_TYPE(TlxToc, tlx_toc)
TLX_DEFINE_MINI_OBJECT_TYPE(TlxTocEntry, tlx_toc_entry)

GType tlx_toc_entry_type_get_type(void) {
  static gsize id = 0;
  // GLib keeps using this array after registration, so it must be static. The last row ends it by
  // its null name.
  static const GEnumValue values[] = {
      {TLX_TOC_ENTRY_TYPE_ANGLE, "TLX_TOC_ENTRY_TYPE_ANGLE", "angle"},
      {TLX_TOC_ENTRY_TYPE_VERSION, "TLX_TOC_ENTRY_TYPE_VERSION", "version"},
      {TLX_TOC_ENTRY_TYPE_EDITION, "TLX_TOC_ENTRY_TYPE_EDITION", "edition"},
      {TLX_TOC_ENTRY_TYPE_INVALID, "TLX_TOC_ENTRY_TYPE_INVALID", "invalid"},
      {TLX_TOC_ENTRY_TYPE_TITLE, "TLX_TOC_ENTRY_TYPE_TITLE", "title"},
      {TLX_TOC_ENTRY_TYPE_TRACK, "TLX_TOC_ENTRY_TYPE_TRACK", "track"},
      {TLX_TOC_ENTRY_TYPE_CHAPTER, "TLX_TOC_ENTRY_TYPE_CHAPTER", "chapter"},
      {0, nullptr, nullptr}};
  if (g_once_init_enter(&id)) g_once_init_leave(&id, g_enum_register_static("TlxTocEntryType", values));
  return id;
}

TlxToc *tlx_toc_new(TlxTocScope scope) {
  auto *t = g_new0(TlxToc, 1);
  tlx_mini_object_init(&t->mini_object, 0, tlx_toc_get_type(), reinterpret_cast<TlxMiniObjectCopyFunction>(toc_copy),
                       toc_free);
  t->scope = scope;
  return t;
}

TlxTocScope tlx_toc_get_scope(const TlxToc *toc) { return toc->scope; }

// Takes over the caller's reference and keeps the order of calls. The parent of entry is left
// alone, since a toc is not an entry.
void tlx_toc_append_entry(TlxToc *toc, TlxTocEntry *entry) {
  g_return_if_fail(toc != nullptr && entry != nullptr);
  toc->entries = g_list_append(toc->entries, entry);
}

GList *tlx_toc_get_entries(const TlxToc *toc) { return toc->entries; }

// Takes over the reference to tags without adding one. Null clears them.
void tlx_toc_set_tags(TlxToc *toc, TlxTagList *tags) {
  if (toc->tags) tlx_tag_list_unref(toc->tags);
  toc->tags = tags;
}

TlxTagList *tlx_toc_get_tags(const TlxToc *toc) { return toc->tags; }
TlxTocEntry *tlx_toc_find_entry(const TlxToc *toc, const gchar *uid) { return find_in(toc->entries, uid); }

TlxTocEntry *tlx_toc_entry_new(TlxTocEntryType type, const gchar *uid) {
  g_return_val_if_fail(uid != nullptr, nullptr);
  auto *e = g_new0(TlxTocEntry, 1);
  tlx_mini_object_init(&e->mini_object, 0, tlx_toc_entry_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(entry_copy), entry_free);
  e->type = type;
  e->uid = g_strdup(uid);
  // Zero is a valid time, so the zeroed memory would not read as unset.
  e->start = e->stop = -1;
  return e;
}

TlxTocEntryType tlx_toc_entry_get_entry_type(const TlxTocEntry *entry) { return entry->type; }
const gchar *tlx_toc_entry_get_uid(const TlxTocEntry *entry) { return entry->uid; }

void tlx_toc_entry_set_start_stop_times(TlxTocEntry *entry, gint64 start, gint64 stop) {
  entry->start = start;
  entry->stop = stop;
}

// TRUE when at least one end is set: start 0 with stop -1 counts. Either pointer may be null.
gboolean tlx_toc_entry_get_start_stop_times(const TlxTocEntry *entry, gint64 *start, gint64 *stop) {
  if (start) *start = entry->start;
  if (stop) *stop = entry->stop;
  return entry->start != -1 || entry->stop != -1;
}

void tlx_toc_entry_set_tags(TlxTocEntry *entry, TlxTagList *tags) {
  if (entry->tags) tlx_tag_list_unref(entry->tags);
  entry->tags = tags;
}

TlxTagList *tlx_toc_entry_get_tags(const TlxTocEntry *entry) { return entry->tags; }

// Takes over the reference to subentry and links it back to its new parent.
void tlx_toc_entry_append_sub_entry(TlxTocEntry *entry, TlxTocEntry *subentry) {
  g_return_if_fail(entry != nullptr && subentry != nullptr);
  subentry->parent = entry;
  entry->subentries = g_list_append(entry->subentries, subentry);
}

GList *tlx_toc_entry_get_sub_entries(const TlxTocEntry *entry) { return entry->subentries; }
TlxTocEntry *tlx_toc_entry_get_parent(TlxTocEntry *entry) { return entry->parent; }
// Relies on the sign of the enum values: negative types are alternatives, positive ones are
// sequences, and zero is neither.
gboolean tlx_toc_entry_is_alternative(const TlxTocEntry *entry) { return entry->type < 0; }
gboolean tlx_toc_entry_is_sequence(const TlxTocEntry *entry) { return entry->type > 0; }

// Repeats the nicks registered in tlx_toc_entry_type_get_type, so a new type must be added in both
// places.
const gchar *tlx_toc_entry_type_get_nick(TlxTocEntryType type) {
  switch (type) {
    case TLX_TOC_ENTRY_TYPE_ANGLE: return "angle";
    case TLX_TOC_ENTRY_TYPE_VERSION: return "version";
    case TLX_TOC_ENTRY_TYPE_EDITION: return "edition";
    case TLX_TOC_ENTRY_TYPE_INVALID: return "invalid";
    case TLX_TOC_ENTRY_TYPE_TITLE: return "title";
    case TLX_TOC_ENTRY_TYPE_TRACK: return "track";
    case TLX_TOC_ENTRY_TYPE_CHAPTER: return "chapter";
  }
  return "invalid";
}
