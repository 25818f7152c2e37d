// Tags: the registered tag table (name, type, nick, merge rule) and tag
// lists, counted records mapping tag names to one or more values. A tag
// list's text form is the structure text of "taglist".
#pragma once

#include <tlx/datetime.h>
#include <tlx/miniobject.h>
#include <tlx/sample.h>
#include <tlx/structure.h>

G_BEGIN_DECLS

#define TLX_TYPE_TAG_LIST (tlx_tag_list_get_type())

typedef enum {
  TLX_TAG_MERGE_UNDEFINED,
  TLX_TAG_MERGE_REPLACE_ALL,
  TLX_TAG_MERGE_REPLACE,
  TLX_TAG_MERGE_APPEND,
  TLX_TAG_MERGE_PREPEND,
  TLX_TAG_MERGE_KEEP,
  TLX_TAG_MERGE_KEEP_ALL,
} TlxTagMergeMode;

typedef enum {
  TLX_TAG_FLAG_UNDEFINED,
  TLX_TAG_FLAG_META,
  TLX_TAG_FLAG_ENCODED,
  TLX_TAG_FLAG_DECODED,
  TLX_TAG_FLAG_COUNT,
} TlxTagFlag;

typedef enum {
  TLX_TAG_SCOPE_STREAM,
  TLX_TAG_SCOPE_GLOBAL,
} TlxTagScope;

struct _TlxTagList {
  TlxMiniObject mini_object;
};

// Combines several values of one tag into one (dest is uninitialised).
typedef void (*TlxTagMergeFunc)(GValue *dest, const GValue *src);
typedef void (*TlxTagForeachFunc)(const TlxTagList *list, const gchar *tag, gpointer user_data);

#define TLX_TAG_TITLE "title"
#define TLX_TAG_ARTIST "artist"
#define TLX_TAG_ALBUM "album"
#define TLX_TAG_COMMENT "comment"
#define TLX_TAG_GENRE "genre"
#define TLX_TAG_DATE_TIME "datetime"
#define TLX_TAG_TRACK_NUMBER "track-number"
#define TLX_TAG_DURATION "duration"
#define TLX_TAG_BITRATE "bitrate"
#define TLX_TAG_NOMINAL_BITRATE "nominal-bitrate"
#define TLX_TAG_ENCODER "encoder"
#define TLX_TAG_CODEC "codec"
#define TLX_TAG_AUDIO_CODEC "audio-codec"
#define TLX_TAG_VIDEO_CODEC "video-codec"
#define TLX_TAG_CONTAINER_FORMAT "container-format"
#define TLX_TAG_LANGUAGE_CODE "language-code"
#define TLX_TAG_IMAGE "image"
#define TLX_TAG_PREVIEW_IMAGE "preview-image"
#define TLX_TAG_TRACK_GAIN "replaygain-track-gain"
#define TLX_TAG_BEATS_PER_MINUTE "beats-per-minute"

GType tlx_tag_list_get_type(void);

// Registering a name twice keeps the first registration.
void tlx_tag_register(const gchar *name, TlxTagFlag flag, GType type, const gchar *nick, const gchar *blurb,
                      TlxTagMergeFunc func);
gboolean tlx_tag_exists(const gchar *tag);
GType tlx_tag_get_type(const gchar *tag);          // G_TYPE_INVALID when unknown
const gchar *tlx_tag_get_nick(const gchar *tag);   // borrowed, NULL when unknown
const gchar *tlx_tag_get_description(const gchar *tag);
TlxTagFlag tlx_tag_get_flag(const gchar *tag);
// TRUE when the tag holds one value only (its merge rule keeps the first).
gboolean tlx_tag_is_fixed(const gchar *tag);
// Merge rules: strings joined with ", ", or the first value kept.
void tlx_tag_merge_strings_with_comma(GValue *dest, const GValue *src);
void tlx_tag_merge_use_first(GValue *dest, const GValue *src);

TlxTagList *tlx_tag_list_new_empty(void);
// tag, value pairs ending with NULL.
TlxTagList *tlx_tag_list_new(const gchar *tag, ...) G_GNUC_NULL_TERMINATED;
TlxTagList *tlx_tag_list_new_from_string(const gchar *str);  // NULL when not a tag list
static inline TlxTagList *tlx_tag_list_ref(TlxTagList *l) { return (TlxTagList *)tlx_mini_object_ref(TLX_MINI_OBJECT_CAST(l)); }
static inline void tlx_tag_list_unref(TlxTagList *l) { tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(l)); }
static inline TlxTagList *tlx_tag_list_copy(const TlxTagList *l) { return (TlxTagList *)tlx_mini_object_copy(TLX_MINI_OBJECT_CAST(l)); }
#define tlx_tag_list_make_writable(l) ((TlxTagList *)tlx_mini_object_make_writable(TLX_MINI_OBJECT_CAST(l)))
#define tlx_tag_list_is_writable(l) tlx_mini_object_is_writable(TLX_MINI_OBJECT_CAST(l))

gchar *tlx_tag_list_to_string(const TlxTagList *list);  // new text
void tlx_tag_list_set_scope(TlxTagList *list, TlxTagScope scope);
TlxTagScope tlx_tag_list_get_scope(const TlxTagList *list);
gboolean tlx_tag_list_is_empty(const TlxTagList *list);
gboolean tlx_tag_list_is_equal(const TlxTagList *list1, const TlxTagList *list2);
gint tlx_tag_list_n_tags(const TlxTagList *list);
const gchar *tlx_tag_list_nth_tag_name(const TlxTagList *list, guint index);

// tag, value pairs ending with NULL (values as the tag's type).
void tlx_tag_list_add(TlxTagList *list, TlxTagMergeMode mode, const gchar *tag, ...) G_GNUC_NULL_TERMINATED;
void tlx_tag_list_add_valist(TlxTagList *list, TlxTagMergeMode mode, const gchar *tag, va_list var_args);
void tlx_tag_list_add_value(TlxTagList *list, TlxTagMergeMode mode, const gchar *tag, const GValue *value);
void tlx_tag_list_remove_tag(TlxTagList *list, const gchar *tag);
void tlx_tag_list_insert(TlxTagList *into, const TlxTagList *from, TlxTagMergeMode mode);
TlxTagList *tlx_tag_list_merge(const TlxTagList *list1, const TlxTagList *list2, TlxTagMergeMode mode);

void tlx_tag_list_foreach(const TlxTagList *list, TlxTagForeachFunc func, gpointer user_data);
guint tlx_tag_list_get_tag_size(const TlxTagList *list, const gchar *tag);
const GValue *tlx_tag_list_get_value_index(const TlxTagList *list, const gchar *tag, guint index);  // borrowed
// All values of the tag merged into one (dest uninitialised); FALSE when absent.
gboolean tlx_tag_list_copy_value(GValue *dest, const TlxTagList *list, const gchar *tag);
gboolean tlx_tag_list_get_string(const TlxTagList *list, const gchar *tag, gchar **value);  // merged copy
gboolean tlx_tag_list_get_string_index(const TlxTagList *list, const gchar *tag, guint index, gchar **value);
gboolean tlx_tag_list_get_uint(const TlxTagList *list, const gchar *tag, guint *value);
gboolean tlx_tag_list_get_uint_index(const TlxTagList *list, const gchar *tag, guint index, guint *value);
gboolean tlx_tag_list_get_uint64(const TlxTagList *list, const gchar *tag, guint64 *value);
gboolean tlx_tag_list_get_double(const TlxTagList *list, const gchar *tag, gdouble *value);
gboolean tlx_tag_list_get_date_time_index(const TlxTagList *list, const gchar *tag, guint index,
                                          TlxDateTime **value);  // new reference
gboolean tlx_tag_list_get_sample_index(const TlxTagList *list, const gchar *tag, guint index,
                                       TlxSample **sample);  // new reference

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxTagList, tlx_tag_list_unref)

G_END_DECLS
