// Tables of contents: a tree of entries (editions, chapters, tracks, ...)
// with times and tags.
#pragma once

#include <tlx/miniobject.h>
#include <tlx/taglist.h>

G_BEGIN_DECLS

#define TLX_TYPE_TOC (tlx_toc_get_type())
#define TLX_TYPE_TOC_ENTRY (tlx_toc_entry_get_type())

typedef enum {
  TLX_TOC_SCOPE_GLOBAL = 1,
  TLX_TOC_SCOPE_CURRENT = 2,
} TlxTocScope;

typedef enum {
  TLX_TOC_ENTRY_TYPE_ANGLE = -3,
  TLX_TOC_ENTRY_TYPE_VERSION = -2,
  TLX_TOC_ENTRY_TYPE_EDITION = -1,
  TLX_TOC_ENTRY_TYPE_INVALID = 0,
  TLX_TOC_ENTRY_TYPE_TITLE = 1,
  TLX_TOC_ENTRY_TYPE_TRACK = 2,
  TLX_TOC_ENTRY_TYPE_CHAPTER = 3,
} TlxTocEntryType;

GType tlx_toc_get_type(void);
GType tlx_toc_entry_get_type(void);
GType tlx_toc_entry_type_get_type(void);

TlxToc *tlx_toc_new(TlxTocScope scope);
static inline TlxToc *tlx_toc_ref(TlxToc *t) { return (TlxToc *)tlx_mini_object_ref((TlxMiniObject *)t); }
static inline void tlx_toc_unref(TlxToc *t) { tlx_mini_object_unref((TlxMiniObject *)t); }
TlxTocScope tlx_toc_get_scope(const TlxToc *toc);
void tlx_toc_append_entry(TlxToc *toc, TlxTocEntry *entry);  // takes entry
GList *tlx_toc_get_entries(const TlxToc *toc);               // borrowed list of borrowed entries
void tlx_toc_set_tags(TlxToc *toc, TlxTagList *tags);        // takes tags
TlxTagList *tlx_toc_get_tags(const TlxToc *toc);             // borrowed or NULL
TlxTocEntry *tlx_toc_find_entry(const TlxToc *toc, const gchar *uid);  // borrowed or NULL

TlxTocEntry *tlx_toc_entry_new(TlxTocEntryType type, const gchar *uid);
static inline TlxTocEntry *tlx_toc_entry_ref(TlxTocEntry *e) { return (TlxTocEntry *)tlx_mini_object_ref((TlxMiniObject *)e); }
static inline void tlx_toc_entry_unref(TlxTocEntry *e) { tlx_mini_object_unref((TlxMiniObject *)e); }
TlxTocEntryType tlx_toc_entry_get_entry_type(const TlxTocEntry *entry);
const gchar *tlx_toc_entry_get_uid(const TlxTocEntry *entry);
void tlx_toc_entry_set_start_stop_times(TlxTocEntry *entry, gint64 start, gint64 stop);
// FALSE when both are unset (-1); start and stop may be NULL.
gboolean tlx_toc_entry_get_start_stop_times(const TlxTocEntry *entry, gint64 *start, gint64 *stop);
void tlx_toc_entry_set_tags(TlxTocEntry *entry, TlxTagList *tags);  // takes tags
TlxTagList *tlx_toc_entry_get_tags(const TlxTocEntry *entry);       // borrowed or NULL
void tlx_toc_entry_append_sub_entry(TlxTocEntry *entry, TlxTocEntry *subentry);  // takes subentry
GList *tlx_toc_entry_get_sub_entries(const TlxTocEntry *entry);    // borrowed
TlxTocEntry *tlx_toc_entry_get_parent(TlxTocEntry *entry);         // borrowed or NULL
gboolean tlx_toc_entry_is_alternative(const TlxTocEntry *entry);
gboolean tlx_toc_entry_is_sequence(const TlxTocEntry *entry);
// "angle", "version", "edition", "invalid", "title", "track", "chapter".
const gchar *tlx_toc_entry_type_get_nick(TlxTocEntryType type);

G_END_DECLS
