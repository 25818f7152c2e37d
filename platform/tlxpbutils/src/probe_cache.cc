// The discoverer's cache. One GVariant per file:
//   (u version, s uri, t size, x mtime, u result, t duration, b seekable,
//    b live, s tags, mv toc, v stream)
// stream: (s kind, s caps, s tags, s misc, s id, i number, at fields,
//          s language, av children)
// toc: (u scope, s tags, av entries); entry: (i type, s uid, x start,
//      x stop, s tags, av children)
// Texts are the framework's own forms of caps, tags and structures ("" for
// none). The file is the SHA-256 of the variant's bytes, then the bytes.
// Files are read defensively: the size is bounded before reading, the
// checksum must match (a damaged file could still parse, with wrong
// values), the type and the nesting are checked, and every text must parse.
#include "probe_cache.h"

#include <glib/gstdio.h>
#include <tlx/toc.h>

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace tlx::probe {

namespace {

// Compared for equality on load, so raising it turns every older file into a miss. Numbers are
// kept in the machine's own byte order: read on a machine of the other order, 1 becomes 16777216
// and the file is refused.
constexpr guint32 kVersion = 1;
// These four types are used both to build and to check, and the unpacking formats further down
// spell the same types with & and @ added. Change a type and its unpacking format together, and
// raise kVersion.
constexpr const char *kFileType = "(ustxutbbsmvv)";
constexpr const char *kStreamType = "(sssssiatsav)";
constexpr const char *kTocType = "(usav)";
constexpr const char *kEntryType = "(isxxsav)";
constexpr gsize kMaxFileSize = 4 * 1024 * 1024;
// Bounds the recursion of entry_from and stream_from. Entries start at depth 1 and streams at 0,
// so 64 levels of entries or 65 of streams pass, and one more refuses the whole file.
constexpr int kMaxDepth = 64;
constexpr gsize kDigestSize = 32;

// The SHA-256 of the bytes.
std::vector<guint8> digest_of(const void *data, gsize size) {
  GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, static_cast<const guchar *>(data), static_cast<gssize>(size));
  std::vector<guint8> digest(kDigestSize);
  // In and out: the call needs the room available and writes back the length used, which for
  // SHA-256 is the full 32.
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  return digest;
}

gchar *cache_dir() { return g_build_filename(g_get_user_cache_dir(), "telixa-1.0", "discoverer", nullptr); }

gchar *cache_path(const gchar *uri) {
  g_autofree gchar *dir = cache_dir();
  // Hashing gives a flat name of 40 hex digits, whatever slashes or length the URI has. The name
  // is not proof of a match: info_from compares the URI stored inside the file.
  g_autofree gchar *name = g_compute_checksum_for_string(G_CHECKSUM_SHA1, uri, -1);
  return g_build_filename(dir, name, nullptr);
}

// The size and modification time (microseconds) of a local file's URI.
bool file_key(const gchar *uri, guint64 *size, gint64 *mtime) {
  // NULL for a URI that is not of the file scheme, which the test of path below catches before
  // g_stat.
  g_autofree gchar *path = g_filename_from_uri(uri, nullptr, nullptr);
  GStatBuf st;
  if (!path || g_stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<guint64>(st.st_size);
  *mtime = static_cast<gint64>(st.st_mtim.tv_sec) * G_USEC_PER_SEC + st.st_mtim.tv_nsec / 1000;
  return true;
}

// ---- Writing ---------------------------------------------------------------------------

gchar *tags_text(const TlxTagList *tags) { return tags ? tlx_tag_list_to_string(tags) : g_strdup(""); }

// Returns a floating variant, sub-entries first by recursion. The "v" that adds it to the parent's
// builder takes over that floating reference, so nothing is unreferenced here.
GVariant *entry_variant(const TlxTocEntry *entry) {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (GList *l = tlx_toc_entry_get_sub_entries(entry); l; l = l->next)
    g_variant_builder_add(&children, "v", entry_variant(static_cast<TlxTocEntry *>(l->data)));
  // Set beforehand so that defined values are stored even if the getter leaves them alone.
  gint64 start = -1, stop = -1;
  tlx_toc_entry_get_start_stop_times(entry, &start, &stop);
  g_autofree gchar *tags = tags_text(tlx_toc_entry_get_tags(entry));
  const gchar *uid = tlx_toc_entry_get_uid(entry);
  // Passing the builder for "av" ends it and frees its contents, so it needs no clearing. Strings
  // are copied into the variant, which lets tags be freed on return.
  return g_variant_new(kEntryType, static_cast<gint32>(tlx_toc_entry_get_entry_type(entry)), uid ? uid : "", start,
                       stop, tags, &children);
}

GVariant *toc_variant(const TlxToc *toc) {
  GVariantBuilder entries;
  g_variant_builder_init(&entries, G_VARIANT_TYPE("av"));
  for (GList *l = tlx_toc_get_entries(toc); l; l = l->next)
    g_variant_builder_add(&entries, "v", entry_variant(static_cast<TlxTocEntry *>(l->data)));
  g_autofree gchar *tags = tags_text(tlx_toc_get_tags(toc));
  return g_variant_new(kTocType, static_cast<guint32>(tlx_toc_get_scope(toc)), tags, &entries);
}

// The kind's numbers in a fixed order.
std::vector<guint64> kind_fields(TlxProbeStreamInfo *stream, const gchar **language) {
  *language = nullptr;
  if (TLX_IS_PROBE_AUDIO_INFO(stream)) {
    auto *a = TLX_PROBE_AUDIO_INFO(stream);
    *language = a->language;
    // Six numbers, and ten for video below. kind_from reads them back by position and demands the
    // exact count, so adding, dropping or moving one must be done in both places and with a new
    // kVersion.
    return {a->channels, a->channel_mask, a->sample_rate, a->depth, a->bitrate, a->max_bitrate};
  }
  if (TLX_IS_PROBE_VIDEO_INFO(stream)) {
    auto *v = TLX_PROBE_VIDEO_INFO(stream);
    return {v->width,     v->height,    v->depth,           v->framerate_num, v->framerate_denom,
            v->par_num,   v->par_denom, guint64(v->interlaced), v->bitrate,   v->max_bitrate};
  }
  if (TLX_IS_PROBE_SUBTITLE_INFO(stream)) *language = TLX_PROBE_SUBTITLE_INFO(stream)->language;
  return {};
}

GVariant *stream_variant(TlxProbeStreamInfo *stream) {
  TlxProbeStreamFields *f = tlx_probe_stream_fields(stream);
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A next stream and a container's streams share one child list. On reading, the kind of the
  // parent decides where a child goes.
  if (f->next) g_variant_builder_add(&children, "v", stream_variant(f->next));
  if (TLX_IS_PROBE_CONTAINER_INFO(stream))
    for (GList *l = TLX_PROBE_CONTAINER_INFO(stream)->streams; l; l = l->next)
      g_variant_builder_add(&children, "v", stream_variant(static_cast<TlxProbeStreamInfo *>(l->data)));
  const gchar *language = nullptr;
  std::vector<guint64> numbers = kind_fields(stream, &language);
  g_autofree gchar *caps = f->caps ? tlx_caps_to_string(f->caps) : g_strdup("");
  g_autofree gchar *tags = tags_text(f->tags);
  g_autofree gchar *misc = f->misc ? tlx_structure_to_string(f->misc) : g_strdup("");
  // For kinds without numbers the vector is empty and its data may be NULL, which GLib accepts for
  // a length of zero. The result is floating and is taken over by the "@at" below.
  GVariant *fields = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, numbers.data(), numbers.size(), sizeof(guint64));
  return g_variant_new("(sssssi@atsav)", tlx_probe_stream_info_get_stream_type_nick(stream), caps, tags, misc,
                       f->stream_id ? f->stream_id : "", f->stream_number, fields, language ? language : "",
                       &children);
}

// ---- Reading ---------------------------------------------------------------------------

// Caps, tags or a structure from their text; "" is none. False when a text
// does not parse.
bool parse_caps(const gchar *text, TlxCaps **caps) {
  *caps = nullptr;
  if (!*text) return true;
  *caps = tlx_caps_from_string(text);
  return *caps != nullptr;
}

bool parse_tags(const gchar *text, TlxTagList **tags) {
  *tags = nullptr;
  if (!*text) return true;
  *tags = tlx_tag_list_new_from_string(text);
  return *tags != nullptr;
}

TlxTocEntry *entry_from(GVariant *v, int depth) {
  // The type must be checked before unpacking, since g_variant_get demands a format that matches
  // the value.
  if (depth > kMaxDepth || !g_variant_is_of_type(v, G_VARIANT_TYPE(kEntryType))) return nullptr;
  gint32 type;
  const gchar *uid, *tags_text;
  gint64 start, stop;
  g_autoptr(GVariantIter) children = nullptr;
  // The & makes uid and tags_text point into v instead of being copied, so they are valid only
  // while the caller holds v. The iterator is a new object, freed by g_autoptr.
  g_variant_get(v, "(i&sxx&sav)", &type, &uid, &start, &stop, &tags_text, &children);
  // The enum class is referenced so that it is loaded for the lookup; a number that is no value of
  // the enum is refused before the cast.
  GEnumClass *types = G_ENUM_CLASS(g_type_class_ref(tlx_toc_entry_type_get_type()));
  const bool known = g_enum_get_value(types, type) != nullptr;
  g_type_class_unref(types);
  TlxTagList *tags;
  // Tags are parsed last on purpose: an unknown type stops the test before a tag list exists, so
  // the early return has nothing to free.
  if (!known || !parse_tags(tags_text, &tags)) return nullptr;
  TlxTocEntry *entry = tlx_toc_entry_new(static_cast<TlxTocEntryType>(type), uid);
  tlx_toc_entry_set_start_stop_times(entry, start, stop);
  if (tags) tlx_toc_entry_set_tags(entry, tags);
  GVariant *child;
  while (g_variant_iter_next(children, "v", &child)) {
    // Each child is a new reference that can be dropped as soon as the sub-entry is built. One bad
    // descendant makes every level above return NULL, so a partly read tree is never handed out.
    TlxTocEntry *sub = entry_from(child, depth + 1);
    g_variant_unref(child);
    if (!sub) {
      tlx_toc_entry_unref(entry);
      return nullptr;
    }
    tlx_toc_entry_append_sub_entry(entry, sub);
  }
  return entry;
}

TlxToc *toc_from(GVariant *v) {
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE(kTocType))) return nullptr;
  guint32 scope;
  const gchar *tags_text;
  g_autoptr(GVariantIter) entries = nullptr;
  g_variant_get(v, "(u&sav)", &scope, &tags_text, &entries);
  TlxTagList *tags;
  // As in entry_from, the cheap test of the scope comes first, so no tag list is left over when it
  // fails.
  if ((scope != TLX_TOC_SCOPE_GLOBAL && scope != TLX_TOC_SCOPE_CURRENT) || !parse_tags(tags_text, &tags))
    return nullptr;
  TlxToc *toc = tlx_toc_new(static_cast<TlxTocScope>(scope));
  if (tags) tlx_toc_set_tags(toc, tags);
  GVariant *child;
  while (g_variant_iter_next(entries, "v", &child)) {
    TlxTocEntry *entry = entry_from(child, 1);
    g_variant_unref(child);
    if (!entry) {
      tlx_toc_unref(toc);
      return nullptr;
    }
    tlx_toc_append_entry(toc, entry);
  }
  return toc;
}

// A number too large for guint, such as 4294967296, becomes 0 instead of being cut to its low
// bits; an index past the end also gives 0.
guint field(const guint64 *numbers, gsize count, gsize index) {
  return index < count && numbers[index] <= G_MAXUINT ? static_cast<guint>(numbers[index]) : 0;
}

// A record of the kind with its numbers; NULL for a kind not known or
// numbers of the wrong count.
TlxProbeStreamInfo *kind_from(const gchar *kind, const guint64 *n, gsize count, const gchar *language) {
  // The count is tested together with the name, which is what makes the direct n[1] here and n[7]
  // for video stay inside the array. The names must equal the nicks stream_variant writes, or the
  // stored stream is refused.
  if (std::strcmp(kind, "audio") == 0 && count == 6) {
    auto *a = static_cast<TlxProbeAudioInfo *>(g_object_new(TLX_TYPE_PROBE_AUDIO_INFO, nullptr));
    a->channels = field(n, count, 0);
    // Copied whole, without the guint limit that field() puts on the others.
    a->channel_mask = n[1];
    a->sample_rate = field(n, count, 2);
    a->depth = field(n, count, 3);
    a->bitrate = field(n, count, 4);
    a->max_bitrate = field(n, count, 5);
    a->language = *language ? g_strdup(language) : nullptr;
    return TLX_PROBE_STREAM_INFO(a);
  }
  if (std::strcmp(kind, "video") == 0 && count == 10) {
    auto *v = static_cast<TlxProbeVideoInfo *>(g_object_new(TLX_TYPE_PROBE_VIDEO_INFO, nullptr));
    // Slots follow the order of kind_fields. Index 7 is a gap because interlaced is a flag, set on
    // its own after the loop.
    guint *slots[] = {&v->width,   &v->height,    &v->depth, &v->framerate_num, &v->framerate_denom,
                      &v->par_num, &v->par_denom, nullptr,   &v->bitrate,       &v->max_bitrate};
    for (gsize i = 0; i < count; ++i)
      if (slots[i]) *slots[i] = field(n, count, i);
    v->interlaced = n[7] != 0;
    return TLX_PROBE_STREAM_INFO(v);
  }
  if (std::strcmp(kind, "subtitles") == 0 && count == 0) {
    auto *t = static_cast<TlxProbeSubtitleInfo *>(g_object_new(TLX_TYPE_PROBE_SUBTITLE_INFO, nullptr));
    t->language = *language ? g_strdup(language) : nullptr;
    return TLX_PROBE_STREAM_INFO(t);
  }
  if (std::strcmp(kind, "container") == 0 && count == 0)
    return TLX_PROBE_STREAM_INFO(g_object_new(TLX_TYPE_PROBE_CONTAINER_INFO, nullptr));
  if (std::strcmp(kind, "unknown") == 0 && count == 0)
    return TLX_PROBE_STREAM_INFO(g_object_new(TLX_TYPE_PROBE_STREAM_INFO, nullptr));
  return nullptr;
}

TlxProbeStreamInfo *stream_from(GVariant *v, int depth) {
  if (depth > kMaxDepth || !g_variant_is_of_type(v, G_VARIANT_TYPE(kStreamType))) return nullptr;
  const gchar *kind, *caps_text, *tags_text, *misc_text, *id, *language;
  gint32 number;
  g_autoptr(GVariant) numbers = nullptr;
  g_autoptr(GVariantIter) children = nullptr;
  g_variant_get(v, "(&s&s&s&s&si@at&sav)", &kind, &caps_text, &tags_text, &misc_text, &id, &number,
                &numbers, &language, &children);
  gsize count = 0;
  // The pointer belongs to numbers, which g_autoptr keeps until return. It may be NULL when count
  // is 0; kind_from reads it just for counts of 6 and 10.
  const auto *n = static_cast<const guint64 *>(g_variant_get_fixed_array(numbers, &count, sizeof(guint64)));
  TlxProbeStreamInfo *stream = kind_from(kind, n, count, language);
  if (!stream) return nullptr;
  TlxProbeStreamFields *f = tlx_probe_stream_fields(stream);
  f->stream_id = g_strdup(id);
  f->stream_number = number;
  // From here the stream exists, so failures are gathered in sound instead of returning, and the
  // one release at the end covers them all.
  bool sound = parse_caps(caps_text, &f->caps) && parse_tags(tags_text, &f->tags);
  if (sound && *misc_text) sound = (f->misc = tlx_structure_from_string(misc_text, nullptr)) != nullptr;
  GVariant *child;
  while (sound && g_variant_iter_next(children, "v", &child)) {
    TlxProbeStreamInfo *sub = stream_from(child, depth + 1);
    g_variant_unref(child);
    if (!sub) {
      sound = false;
    } else if (TLX_IS_PROBE_CONTAINER_INFO(stream)) {
      TLX_PROBE_CONTAINER_INFO(stream)->streams = g_list_append(TLX_PROBE_CONTAINER_INFO(stream)->streams, sub);
    } else if (!f->next) {
      // The first child of a stream that is not a container is its next. A second one has no place
      // to go, so it is released and the file refused.
      f->next = sub;
    } else {
      g_object_unref(sub);
      sound = false;
    }
  }
  // Also sets stream to NULL, so the return below gives the caller either a complete stream or
  // NULL.
  if (!sound) g_clear_object(&stream);
  return stream;
}

// The file's bytes when it is a regular file of a sound size.
GBytes *read_bounded(const gchar *path) {
  GStatBuf st;
  if (g_stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<guint64>(st.st_size) > kMaxFileSize)
    return nullptr;
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, nullptr)) return nullptr;
  // Checked again because the file may have grown between the g_stat and the read.
  if (length > kMaxFileSize) {
    g_free(contents);
    return nullptr;
  }
  // The bytes take over contents without a copy and free it with their last reference.
  return g_bytes_new_take(contents, length);
}

TlxProbeInfo *info_from(GVariant *file, const gchar *uri, guint64 size, gint64 mtime) {
  if (!g_variant_is_of_type(file, G_VARIANT_TYPE(kFileType))) return nullptr;
  guint32 version, result;
  const gchar *stored_uri, *tags_text;
  guint64 stored_size, duration;
  gint64 stored_mtime;
  gboolean seekable, live;
  g_autoptr(GVariant) toc = nullptr;
  g_autoptr(GVariant) stream = nullptr;
  g_variant_get(file, "(u&stxutbb&smvv)", &version, &stored_uri, &stored_size, &stored_mtime, &result, &duration,
                &seekable, &live, &tags_text, &toc, &stream);
  // All of this is compared before any record is built. A media file whose size went from 1000 to
  // 1001, or whose time moved by a microsecond, is a miss, and so is a stored result other than
  // TLX_PROBE_OK.
  if (version != kVersion || std::strcmp(stored_uri, uri) != 0 || stored_size != size || stored_mtime != mtime ||
      result != TLX_PROBE_OK)
    return nullptr;
  TlxProbeInfo *info = tlx_probe_info_new_for_uri(uri);
  info->duration = duration;
  info->seekable = seekable;
  info->live = live;
  bool sound = parse_tags(tags_text, &info->tags);
  // toc is NULL when the "mv" holds nothing, which is valid; a toc that is there but cannot be
  // read refuses the file.
  if (sound && toc) sound = (info->toc = toc_from(toc)) != nullptr;
  if (sound) sound = (info->stream_info = stream_from(stream, 0)) != nullptr;
  if (!sound) g_clear_object(&info);
  return info;
}

}  // namespace

TlxProbeInfo *load_cached(const gchar *uri) {
  guint64 size;
  gint64 mtime;
  if (!file_key(uri, &size, &mtime)) return nullptr;
  g_autofree gchar *path = cache_path(uri);
  g_autoptr(GBytes) whole = read_bounded(path);
  // At least one byte must follow the digest. This also keeps the subtraction below from wrapping:
  // 33 bytes leave a payload of 1.
  if (!whole || g_bytes_get_size(whole) <= kDigestSize) return nullptr;
  const auto *data = static_cast<const guint8 *>(g_bytes_get_data(whole, nullptr));
  const gsize size_of_payload = g_bytes_get_size(whole) - kDigestSize;
  if (digest_of(data + kDigestSize, size_of_payload) != std::vector<guint8>(data, data + kDigestSize)) return nullptr;
  // A view into whole, not a copy. The offset of 32 is a multiple of 8, the largest alignment
  // GVariant needs, so the payload stays as well aligned as the buffer.
  g_autoptr(GBytes) bytes = g_bytes_new_from_bytes(whole, kDigestSize, size_of_payload);
  // FALSE marks the data as not trusted; with TRUE the normal form test below would pass without
  // looking.
  g_autoptr(GVariant) file = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(kFileType), bytes, FALSE));
  // Data not in normal form is still safe to read, but no writer of ours
  // makes it: such a file is not ours.
  if (!g_variant_is_normal_form(file)) return nullptr;
  return info_from(file, uri, size, mtime);
}

void store_cached(const TlxProbeInfo *info) {
  guint64 size;
  gint64 mtime;
  if (!info->stream_info || !file_key(info->uri, &size, &mtime)) return;
  g_autofree gchar *dir = cache_dir();
  if (g_mkdir_with_parents(dir, 0700) != 0) return;
  g_autofree gchar *tags = tags_text(info->tags);
  // NULL becomes an empty "mv". Otherwise the floating variant is taken over by g_variant_new, as
  // is the one from stream_variant.
  GVariant *toc = info->toc ? toc_variant(info->toc) : nullptr;
  g_autoptr(GVariant) file = g_variant_ref_sink(
      g_variant_new(kFileType, kVersion, info->uri, size, mtime, static_cast<guint32>(info->result), info->duration,
                    info->seekable, info->live, tags, toc,
                    stream_variant(info->stream_info)));
  g_autofree gchar *path = cache_path(info->uri);
  // Serialises the variant; the pointer belongs to file and is valid as long as file is. The
  // digest covers exactly these bytes, so load_cached can check them before parsing.
  const auto *payload = static_cast<const guint8 *>(g_variant_get_data(file));
  std::vector<guint8> bytes = digest_of(payload, g_variant_get_size(file));
  bytes.insert(bytes.end(), payload, payload + g_variant_get_size(file));
  // GLib writes a temporary file and renames it over the old one, so a reader meets the old
  // contents or the new, not a mixture. Errors are not reported to the caller.
  g_file_set_contents(path, reinterpret_cast<const gchar *>(bytes.data()), static_cast<gssize>(bytes.size()), nullptr);
}

}  // namespace tlx::probe
