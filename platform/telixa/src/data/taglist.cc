// The tag table and tag lists. A tag list is a "taglist" structure whose
// fields are tags; a tag with several values holds a list value.
#include <tlx/taglist.h>

#include <tlx/value.h>

#include <gobject/gvaluecollector.h>

#include "core/init_internal.h"

namespace {

// Keeps a process-wide table of known tags and stores tag values in lists backed by a structure.
// Registration fills the table under a mutex, and the list code asks it for a tag's value type and
// merge rule. Additions run through add_one, which replaces, keeps or collects values by merge
// mode; a second value can turn a field into a list value. Readers pick one value by index, or let
// tlx_tag_list_copy_value reduce a list to a single value. A tag must be registered before the
// variadic adders can read its argument.
struct TagInfo {
  GType type;
  const gchar *nick;
  const gchar *blurb;
  TlxTagFlag flag;
  TlxTagMergeFunc merge;
};

// Guards tag_table, both its creation and its entries. A GMutex with static storage needs no
// g_mutex_init.
GMutex tag_lock;
// Null until the first registration creates it, so readers must allow for that.
GHashTable *tag_table;  // interned name -> TagInfo*

// Finds the record of a tag, or null when there is no table yet or the name is unknown. The
// pointer is used after the lock is released; this works because a record is neither changed nor
// removed once inserted. Code that freed or edited records would break these readers.
TagInfo *lookup(const gchar *tag) {
  g_mutex_lock(&tag_lock);
  // Interning maps equal texts to one pointer, so a tag name held in a caller's own buffer still
  // finds its key.
  auto *info = tag_table ? static_cast<TagInfo *>(g_hash_table_lookup(tag_table, g_intern_string(tag))) : nullptr;
  g_mutex_unlock(&tag_lock);
  return info;
}

// The public list followed by its private state. The list must stay the first member, since impl
// and tag_list_free cast between the outer and inner pointers.
struct TagListImpl {
  TlxTagList list;
  TlxStructure *structure;
  TlxTagScope scope;
};

// Drops const along with the public type, so one helper serves readers and writers. A function
// given a const list has to take care by itself not to change it.
TagListImpl *impl(const TlxTagList *l) { return reinterpret_cast<TagListImpl *>(const_cast<TlxTagList *>(l)); }
TlxStructure *fields(const TlxTagList *l) { return impl(l)->structure; }

TlxTagList *tag_list_copy(const TlxTagList *src);

// Installed by tag_list_from_structure as the free function of the mini object.
void tag_list_free(TlxMiniObject *obj) {
  auto *l = reinterpret_cast<TagListImpl *>(obj);
  // The structure holds the address of the refcount inside l, so that link is cut before either of
  // them is freed.
  tlx_structure_set_parent_refcount(l->structure, nullptr);
  tlx_structure_free(l->structure);
  g_free(l);
}

// Wraps s in a new list and takes it over: tag_list_free will free it, so the caller must not. The
// scope starts out as stream.
TlxTagList *tag_list_from_structure(TlxStructure *s) {
  auto *l = g_new0(TagListImpl, 1);
  tlx_mini_object_init(&l->list.mini_object, 0, tlx_tag_list_get_type(),
                       reinterpret_cast<TlxMiniObjectCopyFunction>(tag_list_copy), tag_list_free);
  l->structure = s;
  l->scope = TLX_TAG_SCOPE_STREAM;
  // The structure keeps the address of this refcount, so l must not move in memory while it holds
  // s.
  tlx_structure_set_parent_refcount(s, &l->list.mini_object.refcount);
  return &l->list;
}

// The copy gets a structure and refcount of its own. The scope lives outside the structure and has
// to be carried over separately.
TlxTagList *tag_list_copy(const TlxTagList *src) {
  TlxTagList *copy = tag_list_from_structure(tlx_structure_copy(fields(src)));
  impl(copy)->scope = impl(src)->scope;
  return copy;
}

// Appends or prepends value to the tag's values.
void add_one(TlxTagList *list, TlxTagMergeMode mode, const gchar *tag, const GValue *value) {
  TagInfo *info = lookup(tag);
  TlxStructure *s = fields(list);
  // Borrowed from the structure, so it must be read before the field is set again.
  const GValue *existing = tlx_structure_get_value(s, tag);
  // A tag without a merge rule holds one value: a new one replaces it.
  bool fixed = info && info->merge == nullptr;
  switch (mode) {
    case TLX_TAG_MERGE_REPLACE_ALL:
    case TLX_TAG_MERGE_REPLACE:
      // Both modes overwrite just this one tag. For REPLACE_ALL the callers clear the other tags
      // themselves and then pass APPEND.
      tlx_structure_set_value(s, tag, value);
      return;
    case TLX_TAG_MERGE_KEEP:
    case TLX_TAG_MERGE_KEEP_ALL:
      if (!existing) tlx_structure_set_value(s, tag, value);
      return;
    default:
      break;
  }
  // A first value is stored bare, without a list around it, which is why readers handle both
  // forms. A fixed tag comes here even when it has a value; an unregistered tag does not count as
  // fixed and collects values.
  if (!existing || fixed) {
    tlx_structure_set_value(s, tag, value);
    return;
  }
  // The new list is built aside while existing is still readable. With a and b stored, prepending
  // c gives c, a, b, and appending it gives a, b, c.
  GValue merged = G_VALUE_INIT;
  g_value_init(&merged, TLX_TYPE_LIST);
  if (mode == TLX_TAG_MERGE_PREPEND) tlx_value_list_append_value(&merged, value);
  if (TLX_VALUE_HOLDS_LIST(existing)) {
    for (guint i = 0; i < tlx_value_list_get_size(existing); ++i) {
      tlx_value_list_append_value(&merged, tlx_value_list_get_value(existing, i));
    }
  } else {
    tlx_value_list_append_value(&merged, existing);
  }
  if (mode != TLX_TAG_MERGE_PREPEND) tlx_value_list_append_value(&merged, value);
  // Hands the finished list over to the structure, so merged is not unset here.
  tlx_structure_take_value(s, tag, &merged);
}

}  // namespace

TLX_DEFINE_MINI_OBJECT_TYPE(TlxTagList, tlx_tag_list)

void tlx_tag_register(const gchar *name, TlxTagFlag flag, GType type, const gchar *nick, const gchar *blurb,
                      TlxTagMergeFunc func) {
  g_return_if_fail(name != nullptr && nick != nullptr);
  g_mutex_lock(&tag_lock);
  // Without hash and equality functions GLib hashes and compares the key pointers themselves.
  // Names must therefore be interned before they are stored or looked up.
  if (!tag_table) tag_table = g_hash_table_new(nullptr, nullptr);
  const gchar *key = g_intern_string(name);
  // The first registration of a name wins. A repeat changes nothing, so records already handed out
  // by lookup stay as they were.
  if (!g_hash_table_contains(tag_table, key)) {
    // Nick and blurb are interned, so the record does not depend on the caller's strings. A null
    // blurb is stored as an empty string.
    auto *info = g_new0(TagInfo, 1);
    *info = {type, g_intern_string(nick), g_intern_string(blurb ? blurb : ""), flag, func};
    g_hash_table_insert(tag_table, const_cast<gchar *>(key), info);
  }
  g_mutex_unlock(&tag_lock);
}

// Registers the built-in tags. Running it again adds nothing, because tlx_tag_register keeps names
// it already has.
void _tlx_tag_table_init(void) {
  struct Entry {
    const char *name;
    TlxTagFlag flag;
    GType type;
    const char *nick;
    const char *blurb;
    // Null makes the tag fixed: a bitrate appended twice keeps the later number, while a title
    // appended twice keeps both texts until a reader merges them.
    TlxTagMergeFunc merge;
  };
  const Entry entries[] = {
      {TLX_TAG_TITLE, TLX_TAG_FLAG_META, G_TYPE_STRING, "title", "commonly used title", tlx_tag_merge_strings_with_comma},
      {TLX_TAG_ARTIST, TLX_TAG_FLAG_META, G_TYPE_STRING, "artist", "person(s) responsible for the recording",
       tlx_tag_merge_strings_with_comma},
      {TLX_TAG_ALBUM, TLX_TAG_FLAG_META, G_TYPE_STRING, "album", "album containing this data", tlx_tag_merge_strings_with_comma},
      {TLX_TAG_COMMENT, TLX_TAG_FLAG_META, G_TYPE_STRING, "comment", "free text commenting the data",
       tlx_tag_merge_use_first},
      {TLX_TAG_GENRE, TLX_TAG_FLAG_META, G_TYPE_STRING, "genre", "genre this data belongs to", tlx_tag_merge_strings_with_comma},
      {TLX_TAG_DATE_TIME, TLX_TAG_FLAG_META, TLX_TYPE_DATE_TIME, "datetime", "date and time the data was created",
       tlx_tag_merge_use_first},
      {TLX_TAG_TRACK_NUMBER, TLX_TAG_FLAG_META, G_TYPE_UINT, "track number", "track number inside a collection",
       tlx_tag_merge_use_first},
      {TLX_TAG_DURATION, TLX_TAG_FLAG_DECODED, G_TYPE_UINT64, "duration", "length in nanoseconds", nullptr},
      {TLX_TAG_BITRATE, TLX_TAG_FLAG_ENCODED, G_TYPE_UINT, "bitrate", "exact or average bits per second", nullptr},
      {TLX_TAG_NOMINAL_BITRATE, TLX_TAG_FLAG_ENCODED, G_TYPE_UINT, "nominal bitrate", "nominal bits per second",
       nullptr},
      {TLX_TAG_ENCODER, TLX_TAG_FLAG_META, G_TYPE_STRING, "encoder", "encoder used to encode this stream",
       tlx_tag_merge_strings_with_comma},
      {TLX_TAG_CODEC, TLX_TAG_FLAG_ENCODED, G_TYPE_STRING, "codec", "codec the data is stored in",
       tlx_tag_merge_strings_with_comma},
      {TLX_TAG_AUDIO_CODEC, TLX_TAG_FLAG_ENCODED, G_TYPE_STRING, "audio codec", "codec the audio data is stored in",
       tlx_tag_merge_strings_with_comma},
      {TLX_TAG_VIDEO_CODEC, TLX_TAG_FLAG_ENCODED, G_TYPE_STRING, "video codec", "codec the video data is stored in",
       tlx_tag_merge_strings_with_comma},
      {TLX_TAG_CONTAINER_FORMAT, TLX_TAG_FLAG_ENCODED, G_TYPE_STRING, "container format",
       "container format the data is stored in", tlx_tag_merge_strings_with_comma},
      {TLX_TAG_LANGUAGE_CODE, TLX_TAG_FLAG_META, G_TYPE_STRING, "language code", "language code for this stream",
       tlx_tag_merge_use_first},
      {TLX_TAG_IMAGE, TLX_TAG_FLAG_META, TLX_TYPE_SAMPLE, "image", "image related to this stream", tlx_tag_merge_use_first},
      {TLX_TAG_PREVIEW_IMAGE, TLX_TAG_FLAG_META, TLX_TYPE_SAMPLE, "preview image", "preview image related to this stream",
       tlx_tag_merge_use_first},
      {TLX_TAG_TRACK_GAIN, TLX_TAG_FLAG_META, G_TYPE_DOUBLE, "replaygain track gain", "track gain in db",
       tlx_tag_merge_use_first},
      {TLX_TAG_BEATS_PER_MINUTE, TLX_TAG_FLAG_META, G_TYPE_DOUBLE, "beats per minute", "number of beats per minute",
       tlx_tag_merge_use_first},
  };
  for (const Entry &e : entries) tlx_tag_register(e.name, e.flag, e.type, e.nick, e.blurb, e.merge);
}

gboolean tlx_tag_exists(const gchar *tag) { return lookup(tag) != nullptr; }
// G_TYPE_INVALID tells tlx_tag_list_add_valist that it cannot read an argument for this tag.
GType tlx_tag_get_type(const gchar *tag) {
  TagInfo *info = lookup(tag);
  return info ? info->type : G_TYPE_INVALID;
}
// The text is interned and must not be freed. Null means that the tag is unknown.
const gchar *tlx_tag_get_nick(const gchar *tag) {
  TagInfo *info = lookup(tag);
  return info ? info->nick : nullptr;
}
const gchar *tlx_tag_get_description(const gchar *tag) {
  TagInfo *info = lookup(tag);
  return info ? info->blurb : nullptr;
}
TlxTagFlag tlx_tag_get_flag(const gchar *tag) {
  TagInfo *info = lookup(tag);
  return info ? info->flag : TLX_TAG_FLAG_UNDEFINED;
}
// FALSE for an unknown tag as well, so this cannot be used to test whether a tag is registered.
gboolean tlx_tag_is_fixed(const gchar *tag) {
  TagInfo *info = lookup(tag);
  return info && info->merge == nullptr;
}

// Merge rule that picks the first of several values. dest must be zero-initialised and takes the
// type of the chosen value; a list passed as src must hold at least one.
void tlx_tag_merge_use_first(GValue *dest, const GValue *src) {
  const GValue *first = TLX_VALUE_HOLDS_LIST(src) ? tlx_value_list_get_value(src, 0) : src;
  g_value_init(dest, G_VALUE_TYPE(first));
  g_value_copy(first, dest);
}

// Merge rule for texts: A and B become "A, B". A bare string runs through the same loop as a list
// of one. dest must not be initialised yet.
void tlx_tag_merge_strings_with_comma(GValue *dest, const GValue *src) {
  GString *joined = g_string_new(nullptr);
  guint n = TLX_VALUE_HOLDS_LIST(src) ? tlx_value_list_get_size(src) : 1;
  for (guint i = 0; i < n; ++i) {
    const GValue *v = TLX_VALUE_HOLDS_LIST(src) ? tlx_value_list_get_value(src, i) : src;
    if (i) g_string_append(joined, ", ");
    g_string_append(joined, g_value_get_string(v));
  }
  g_value_init(dest, G_TYPE_STRING);
  // With FALSE the buffer outlives the GString, and dest takes it over without another copy.
  g_value_take_string(dest, g_string_free(joined, FALSE));
}

// The name is part of the format: tlx_tag_list_new_from_string refuses a structure called anything
// else.
TlxTagList *tlx_tag_list_new_empty(void) { return tag_list_from_structure(tlx_structure_new_empty("taglist")); }

// Takes pairs of tag and value, ended by a null tag. APPEND lets a tag named twice collect both
// values, unless it is fixed.
TlxTagList *tlx_tag_list_new(const gchar *tag, ...) {
  TlxTagList *list = tlx_tag_list_new_empty();
  va_list args;
  va_start(args, tag);
  tlx_tag_list_add_valist(list, TLX_TAG_MERGE_APPEND, tag, args);
  va_end(args);
  return list;
}

// Null covers text that does not parse as well as a structure of another name.
TlxTagList *tlx_tag_list_new_from_string(const gchar *str) {
  g_return_val_if_fail(str != nullptr, nullptr);
  TlxStructure *s = tlx_structure_from_string(str, nullptr);
  if (!s) return nullptr;
  if (!tlx_structure_has_name(s, "taglist")) {
    // Nothing has taken the structure over at this point, so it is freed here.
    tlx_structure_free(s);
    return nullptr;
  }
  return tag_list_from_structure(s);
}

gchar *tlx_tag_list_to_string(const TlxTagList *list) {
  g_return_val_if_fail(list != nullptr, nullptr);
  return tlx_structure_to_string(fields(list));
}

void tlx_tag_list_set_scope(TlxTagList *list, TlxTagScope scope) { impl(list)->scope = scope; }
TlxTagScope tlx_tag_list_get_scope(const TlxTagList *list) { return impl(list)->scope; }
gboolean tlx_tag_list_is_empty(const TlxTagList *list) { return tlx_structure_n_fields(fields(list)) == 0; }
// Compares the fields alone; lists that differ just in scope count as equal.
gboolean tlx_tag_list_is_equal(const TlxTagList *a, const TlxTagList *b) {
  return tlx_structure_is_equal(fields(a), fields(b));
}
gint tlx_tag_list_n_tags(const TlxTagList *list) { return tlx_structure_n_fields(fields(list)); }
const gchar *tlx_tag_list_nth_tag_name(const TlxTagList *list, guint index) {
  return tlx_structure_nth_field_name(fields(list), index);
}

void tlx_tag_list_add(TlxTagList *list, TlxTagMergeMode mode, const gchar *tag, ...) {
  va_list args;
  va_start(args, tag);
  tlx_tag_list_add_valist(list, mode, tag, args);
  va_end(args);
}

// Reads each value in the type its tag was registered with. A wrong C type in the call goes
// unnoticed, so a duration, for example, must be passed as a real 64-bit integer.
void tlx_tag_list_add_valist(TlxTagList *list, TlxTagMergeMode mode, const gchar *tag, va_list var_args) {
  g_return_if_fail(list != nullptr && tlx_tag_list_is_writable(list));
  // Done once before the loop; clearing inside it would drop the pairs added just before.
  if (mode == TLX_TAG_MERGE_REPLACE_ALL) tlx_structure_remove_all_fields(fields(list));
  while (tag) {
    GType type = tlx_tag_get_type(tag);
    if (type == G_TYPE_INVALID) {
      g_warning("unknown tag '%s'", tag);
      // Without a type the size of the argument is unknown, so nothing after it can be read
      // either. Pairs handled earlier stay in the list.
      return;
    }
    GValue value = G_VALUE_INIT;
    gchar *error = nullptr;
    // NOCOPY_CONTENTS lets the value borrow the caller's string or boxed data, which must stay
    // alive until add_one returns.
    G_VALUE_COLLECT_INIT(&value, type, var_args, G_VALUE_NOCOPY_CONTENTS, &error);
    if (error) {
      g_warning("%s", error);
      g_free(error);
      return;
    }
    // REPLACE_ALL has already emptied the list, so APPEND lets a tag repeated within this call
    // keep its values.
    add_one(list, mode == TLX_TAG_MERGE_REPLACE_ALL ? TLX_TAG_MERGE_APPEND : mode, tag, &value);
    g_value_unset(&value);
    tag = va_arg(var_args, const gchar *);
  }
}

// Does for one ready value what the variadic form does for pairs. The tag is not checked against
// the table, so an unregistered one can be stored too.
void tlx_tag_list_add_value(TlxTagList *list, TlxTagMergeMode mode, const gchar *tag, const GValue *value) {
  g_return_if_fail(list != nullptr && tlx_tag_list_is_writable(list));
  if (mode == TLX_TAG_MERGE_REPLACE_ALL) {
    tlx_structure_remove_all_fields(fields(list));
    mode = TLX_TAG_MERGE_APPEND;
  }
  add_one(list, mode, tag, value);
}

void tlx_tag_list_remove_tag(TlxTagList *list, const gchar *tag) {
  g_return_if_fail(tlx_tag_list_is_writable(list));
  tlx_structure_remove_field(fields(list), tag);
}

void tlx_tag_list_insert(TlxTagList *into, const TlxTagList *from, TlxTagMergeMode mode) {
  g_return_if_fail(tlx_tag_list_is_writable(into));
  if (mode == TLX_TAG_MERGE_REPLACE_ALL) tlx_structure_remove_all_fields(fields(into));
  for (gint i = 0; i < tlx_tag_list_n_tags(from); ++i) {
    const gchar *tag = tlx_tag_list_nth_tag_name(from, i);
    // The old values go first and the new ones are then appended one by one. Were REPLACE passed
    // on to add_one, the values 1, 2 and 3 would overwrite each other and leave 3.
    if (mode == TLX_TAG_MERGE_REPLACE) tlx_structure_remove_field(fields(into), tag);
    for (guint k = 0; k < tlx_tag_list_get_tag_size(from, tag); ++k) {
      add_one(into, mode == TLX_TAG_MERGE_REPLACE || mode == TLX_TAG_MERGE_REPLACE_ALL ? TLX_TAG_MERGE_APPEND : mode,
              tag, tlx_tag_list_get_value_index(from, tag, k));
    }
  }
}

// Returns a new list owned by the caller, or null when both inputs are null. The inputs stay
// unchanged, and mode plays no part when one of them is missing.
TlxTagList *tlx_tag_list_merge(const TlxTagList *list1, const TlxTagList *list2, TlxTagMergeMode mode) {
  if (!list1 && !list2) return nullptr;
  if (!list1) return tlx_tag_list_copy(list2);
  TlxTagList *merged = tlx_tag_list_copy(list1);
  if (list2) tlx_tag_list_insert(merged, list2, mode);
  return merged;
}

void tlx_tag_list_foreach(const TlxTagList *list, TlxTagForeachFunc func, gpointer user_data) {
  g_return_if_fail(list != nullptr && func != nullptr);
  for (gint i = 0; i < tlx_tag_list_n_tags(list); ++i) func(list, tlx_tag_list_nth_tag_name(list, i), user_data);
}

// 0 for an absent tag and 1 for a bare value, so callers need not know how the field is stored.
guint tlx_tag_list_get_tag_size(const TlxTagList *list, const gchar *tag) {
  const GValue *v = tlx_structure_get_value(fields(list), tag);
  if (!v) return 0;
  return TLX_VALUE_HOLDS_LIST(v) ? tlx_value_list_get_size(v) : 1;
}

// The result points into the list and must not be freed. A bare value answers to index 0, just
// like a list of one.
const GValue *tlx_tag_list_get_value_index(const TlxTagList *list, const gchar *tag, guint index) {
  const GValue *v = tlx_structure_get_value(fields(list), tag);
  if (!v) return nullptr;
  if (TLX_VALUE_HOLDS_LIST(v)) return tlx_value_list_get_value(v, index);
  return index == 0 ? v : nullptr;
}

// dest must be zero-initialised on entry, and stays so when FALSE is returned.
gboolean tlx_tag_list_copy_value(GValue *dest, const TlxTagList *list, const gchar *tag) {
  const GValue *v = tlx_structure_get_value(fields(list), tag);
  if (!v) return FALSE;
  // A bare value has nothing to merge and is copied as it is.
  if (!TLX_VALUE_HOLDS_LIST(v)) {
    g_value_init(dest, G_VALUE_TYPE(v));
    g_value_copy(v, dest);
    return TRUE;
  }
  // With A and B stored, an artist comes out as "A, B" and a comment as A. A tag without a rule
  // also gives its first value.
  TagInfo *info = lookup(tag);
  if (info && info->merge) {
    info->merge(dest, v);
  } else {
    tlx_tag_merge_use_first(dest, v);
  }
  return TRUE;
}

// Several strings come out merged here, while tlx_tag_list_get_string_index gives one of them. On
// success the caller must free *value; on failure it is left untouched.
gboolean tlx_tag_list_get_string(const TlxTagList *list, const gchar *tag, gchar **value) {
  GValue v = G_VALUE_INIT;
  if (!tlx_tag_list_copy_value(&v, list, tag)) return FALSE;
  gboolean ok = G_VALUE_HOLDS_STRING(&v) && g_value_get_string(&v);
  if (ok) *value = g_value_dup_string(&v);
  g_value_unset(&v);
  return ok;
}

gboolean tlx_tag_list_get_string_index(const TlxTagList *list, const gchar *tag, guint index, gchar **value) {
  const GValue *v = tlx_tag_list_get_value_index(list, tag, index);
  if (!v || !G_VALUE_HOLDS_STRING(v) || !g_value_get_string(v)) return FALSE;
  *value = g_value_dup_string(v);
  return TRUE;
}

// No conversion is tried: a value of another type gives FALSE, and *value keeps what it had.
gboolean tlx_tag_list_get_uint_index(const TlxTagList *list, const gchar *tag, guint index, guint *value) {
  const GValue *v = tlx_tag_list_get_value_index(list, tag, index);
  if (!v || !G_VALUE_HOLDS_UINT(v)) return FALSE;
  *value = g_value_get_uint(v);
  return TRUE;
}

// Reads index 0 directly, so the tag's merge rule is not consulted.
gboolean tlx_tag_list_get_uint(const TlxTagList *list, const gchar *tag, guint *value) {
  return tlx_tag_list_get_uint_index(list, tag, 0, value);
}

gboolean tlx_tag_list_get_uint64(const TlxTagList *list, const gchar *tag, guint64 *value) {
  const GValue *v = tlx_tag_list_get_value_index(list, tag, 0);
  if (!v || !G_VALUE_HOLDS_UINT64(v)) return FALSE;
  *value = g_value_get_uint64(v);
  return TRUE;
}

gboolean tlx_tag_list_get_double(const TlxTagList *list, const gchar *tag, gdouble *value) {
  const GValue *v = tlx_tag_list_get_value_index(list, tag, 0);
  if (!v || !G_VALUE_HOLDS_DOUBLE(v)) return FALSE;
  *value = g_value_get_double(v);
  return TRUE;
}

// The caller gets a boxed copy of its own and must release it; the value in the list is not given
// away.
gboolean tlx_tag_list_get_date_time_index(const TlxTagList *list, const gchar *tag, guint index,
                                          TlxDateTime **value) {
  const GValue *v = tlx_tag_list_get_value_index(list, tag, index);
  if (!v || !G_VALUE_HOLDS(v, TLX_TYPE_DATE_TIME) || !g_value_get_boxed(v)) return FALSE;
  *value = static_cast<TlxDateTime *>(g_value_dup_boxed(v));
  return TRUE;
}

gboolean tlx_tag_list_get_sample_index(const TlxTagList *list, const gchar *tag, guint index, TlxSample **sample) {
  const GValue *v = tlx_tag_list_get_value_index(list, tag, index);
  if (!v || !G_VALUE_HOLDS(v, TLX_TYPE_SAMPLE) || !g_value_get_boxed(v)) return FALSE;
  *sample = static_cast<TlxSample *>(g_value_dup_boxed(v));
  return TRUE;
}
