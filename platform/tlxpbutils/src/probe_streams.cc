// Turning the prerolled pads into the stream records: caps, tags, and the
// fields the raw caps give (channels, rate, size, frame rate, ...).
#include "probe_streams.h"

#include <tlx/event.h>
#include <tlx/value.h>

#include <cctype>
#include <cstring>
#include <string>

namespace tlx::probe {

namespace {

// The sticky tag events of the pad, merged: those of the stream's scope
// into stream, the global ones into global.
void read_tags(TlxPad *pad, TlxTagList **stream, TlxTagList **global) {
  // A pad can hold several sticky tag events, so the index climbs until the pad has no more. The
  // event returned is a reference that is dropped at the end of each round.
  for (guint i = 0;; ++i) {
    TlxEvent *event = tlx_pad_get_sticky_event(pad, TLX_EVENT_TAG, i);
    if (!event) break;
    TlxTagList *tags = nullptr;
    tlx_event_parse_tag(event, &tags);
    if (tags && !tlx_tag_list_is_empty(tags)) {
      // The global list is shared by all pads and may already hold the bus tags, while the stream
      // list belongs to this pad alone. Either is created only when there is something to put in
      // it, so NULL keeps meaning no tags.
      TlxTagList **into = tlx_tag_list_get_scope(tags) == TLX_TAG_SCOPE_GLOBAL ? global : stream;
      if (!*into) *into = tlx_tag_list_new_empty();
      tlx_tag_list_insert(*into, tags, TLX_TAG_MERGE_KEEP);
    }
    tlx_event_unref(event);
  }
}

// Bits per sample from an audio format name: "S16LE" 16, "U8" 8, "F32LE" 32.
guint audio_depth(const gchar *format) {
  if (!format) return 0;
  while (*format && !g_ascii_isdigit(*format)) ++format;
  // Parsing stops at the first character that is not a digit: "S24_32LE" gives 24, not 32. A name
  // without digits leaves an empty rest, which gives 0.
  return static_cast<guint>(g_ascii_strtoull(format, nullptr, 10));
}

// Bits per pixel of the raw video formats the readers give.
guint video_depth(const gchar *format) {
  struct Entry {
    const char *name;
    guint bits;
  };
  // Subsampled formats count the average over the planes: I420 has 8 bits of luma plus two chroma
  // planes at a quarter size, 8 + 2 + 2 = 12, and A420 adds 8 of alpha for 20. Padding counts too,
  // so RGBx is 32. Names must match exactly; others give 0.
  static constexpr Entry kTable[] = {{"I420", 12}, {"YV12", 12}, {"NV12", 12}, {"NV21", 12}, {"Y41B", 12},
                                     {"Y42B", 16}, {"YUY2", 16}, {"UYVY", 16}, {"YVYU", 16}, {"Y444", 24},
                                     {"RGB", 24},  {"BGR", 24},  {"RGBA", 32}, {"BGRA", 32}, {"ARGB", 32},
                                     {"ABGR", 32}, {"RGBx", 32}, {"BGRx", 32}, {"xRGB", 32}, {"xBGR", 32},
                                     {"GRAY8", 8}, {"GRAY16_LE", 16}, {"GRAY16_BE", 16}, {"A420", 20}};
  if (!format) return 0;
  for (const Entry &e : kTable)
    if (std::strcmp(e.name, format) == 0) return e.bits;
  return 0;
}

// The string returned is owned by the caller; the records store it and free it in their finalize.
gchar *language_of(const TlxTagList *tags) {
  gchar *language = nullptr;
  if (tags) tlx_tag_list_get_string(tags, TLX_TAG_LANGUAGE_CODE, &language);
  return language;
}

void bitrates_of(const TlxTagList *tags, guint *bitrate, guint *max_bitrate) {
  if (!tags) return;
  tlx_tag_list_get_uint(tags, TLX_TAG_BITRATE, bitrate);
  tlx_tag_list_get_uint(tags, "maximum-bitrate", max_bitrate);
}

TlxProbeStreamInfo *audio_from(const TlxStructure *s, const TlxTagList *tags) {
  auto *a = static_cast<TlxProbeAudioInfo *>(g_object_new(TLX_TYPE_PROBE_AUDIO_INFO, nullptr));
  gint value = 0;
  // Only positive values are taken, because a cast would turn -1 into 4294967295. A field that
  // fails the test keeps the 0 of a new record.
  if (tlx_structure_get_int(s, "channels", &value) && value > 0) a->channels = static_cast<guint>(value);
  if (tlx_structure_get_int(s, "rate", &value) && value > 0) a->sample_rate = static_cast<guint>(value);
  const GValue *mask = tlx_structure_get_value(s, "channel-mask");
  if (mask && G_VALUE_HOLDS(mask, TLX_TYPE_BITMASK)) a->channel_mask = tlx_value_get_bitmask(mask);
  a->depth = audio_depth(tlx_structure_get_string(s, "format"));
  a->language = language_of(tags);
  bitrates_of(tags, &a->bitrate, &a->max_bitrate);
  return TLX_PROBE_STREAM_INFO(a);
}

TlxProbeStreamInfo *video_from(const TlxStructure *s, const TlxTagList *tags) {
  auto *v = static_cast<TlxProbeVideoInfo *>(g_object_new(TLX_TYPE_PROBE_VIDEO_INFO, nullptr));
  gint value = 0;
  if (tlx_structure_get_int(s, "width", &value) && value > 0) v->width = static_cast<guint>(value);
  if (tlx_structure_get_int(s, "height", &value) && value > 0) v->height = static_cast<guint>(value);
  gint num = 0, den = 1;
  // A numerator of 0 is accepted, so a stated 0/1 stays distinct from 0/0, which means the caps
  // gave no valid rate.
  if (tlx_structure_get_fraction(s, "framerate", &num, &den) && num >= 0 && den > 0) {
    v->framerate_num = static_cast<guint>(num);
    v->framerate_denom = static_cast<guint>(den);
  }
  // Square pixels are the default. The next call reuses num and den, but they are read only if it
  // succeeds, so a frame rate left in them cannot become the aspect ratio.
  v->par_num = v->par_denom = 1;
  if (tlx_structure_get_fraction(s, "pixel-aspect-ratio", &num, &den) && num > 0 && den > 0) {
    v->par_num = static_cast<guint>(num);
    v->par_denom = static_cast<guint>(den);
  }
  const gchar *mode = tlx_structure_get_string(s, "interlace-mode");
  // Any mode other than "progressive" counts as interlaced; a missing mode does not.
  v->interlaced = mode && std::strcmp(mode, "progressive") != 0;
  v->depth = video_depth(tlx_structure_get_string(s, "format"));
  bitrates_of(tags, &v->bitrate, &v->max_bitrate);
  return TLX_PROBE_STREAM_INFO(v);
}

TlxProbeStreamInfo *subtitle_from(const TlxTagList *tags) {
  auto *t = static_cast<TlxProbeSubtitleInfo *>(g_object_new(TLX_TYPE_PROBE_SUBTITLE_INFO, nullptr));
  t->language = language_of(tags);
  return TLX_PROBE_STREAM_INFO(t);
}

// One record of the kind the caps' media type says.
TlxProbeStreamInfo *stream_from(TlxCaps *caps, const TlxTagList *tags) {
  // Only the first structure decides the kind; later alternatives in the caps are not looked at.
  const TlxStructure *s = caps && tlx_caps_get_size(caps) > 0 ? tlx_caps_get_structure(caps, 0) : nullptr;
  const gchar *name = s ? tlx_structure_get_name(s) : "";
  if (g_str_has_prefix(name, "audio/")) return audio_from(s, tags);
  if (g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "image/")) return video_from(s, tags);
  if (g_str_has_prefix(name, "text/") || g_str_has_prefix(name, "subpicture/") ||
      g_str_has_prefix(name, "application/x-subtitle"))
    return subtitle_from(tags);
  // Other media types still get a record of the base type, so the stream keeps its place, number,
  // caps and tags.
  return TLX_PROBE_STREAM_INFO(g_object_new(TLX_TYPE_PROBE_STREAM_INFO, nullptr));
}

// Takes over the caps and tags without adding references, so the caller must not release them
// afterwards. Old values are not freed: call it once, on a fresh record.
void set_common(TlxProbeStreamInfo *stream, TlxCaps *caps, TlxTagList *tags, const gchar *uri, int index) {
  TlxProbeStreamFields *f = tlx_probe_stream_fields(stream);
  f->caps = caps;
  f->tags = tags;
  f->stream_number = index;
  f->stream_id = stream_id_for(uri, index);
}

// Whether the tag has the same values in every list.
bool same_everywhere(const std::vector<TlxTagList *> &lists, const gchar *tag) {
  g_autofree gchar *first = nullptr;
  for (TlxTagList *list : lists) {
    GValue value = G_VALUE_INIT;
    // One stream without the tag, or without any tags, is enough to keep it from counting as
    // shared.
    if (!list || !tlx_tag_list_copy_value(&value, list, tag)) return false;
    // Comparing the serialized text makes one test serve for every value type. The first text is
    // kept in first and freed on return; later ones are freed by hand.
    gchar *text = tlx_value_serialize(&value);
    g_value_unset(&value);
    if (!text) return false;
    if (!first) {
      first = text;
      continue;
    }
    bool same = std::strcmp(first, text) == 0;
    g_free(text);
    if (!same) return false;
  }
  return true;
}

// A reader keeps one tag event per pad, so the file's tags come merged
// into every stream's: with several streams, the tags all of them share
// (but their languages) are the file's, and move to the global list.
void lift_shared_tags(std::vector<TlxTagList *> &lists, TlxTagList **global) {
  if (lists.size() < 2 || !lists[0]) return;
  // The names are gathered before anything is removed, since removing tag 0 during the walk would
  // move tag 1 into its place and the loop would skip it.
  std::vector<std::string> shared;
  for (gint i = 0; i < tlx_tag_list_n_tags(lists[0]); ++i) {
    const gchar *tag = tlx_tag_list_nth_tag_name(lists[0], static_cast<guint>(i));
    if (std::strcmp(tag, TLX_TAG_LANGUAGE_CODE) != 0 && same_everywhere(lists, tag)) shared.emplace_back(tag);
  }
  for (const std::string &tag : shared) {
    GValue value = G_VALUE_INIT;
    tlx_tag_list_copy_value(&value, lists[0], tag.c_str());
    if (!*global) *global = tlx_tag_list_new_empty();
    // A value already in the global list stays as it is.
    if (tlx_tag_list_get_tag_size(*global, tag.c_str()) == 0)
      tlx_tag_list_add_value(*global, TLX_TAG_MERGE_APPEND, tag.c_str(), &value);
    g_value_unset(&value);
    for (TlxTagList *&list : lists) {
      // Making a list writable may yield a different list, so the result is stored back through
      // the reference; the old pointer must not be used again.
      list = reinterpret_cast<TlxTagList *>(tlx_mini_object_make_writable(TLX_MINI_OBJECT_CAST(list)));
      tlx_tag_list_remove_tag(list, tag.c_str());
    }
  }
  for (TlxTagList *&list : lists) {
    // A list emptied by the move becomes NULL, the same state as a stream that never had tags.
    if (list && tlx_tag_list_is_empty(list)) {
      tlx_tag_list_unref(list);
      list = nullptr;
    }
  }
}

// Matches "audio/x-raw" and "video/x-raw" alike. NULL or empty caps count as not raw, so
// build_tree then puts a container on top.
bool is_raw(const TlxCaps *caps) {
  if (!caps || tlx_caps_get_size(caps) == 0) return false;
  const gchar *name = tlx_structure_get_name(tlx_caps_get_structure(caps, 0));
  return g_str_has_suffix(name, "/x-raw");
}

}  // namespace

// The id depends on the URI and index alone, not on the content. Index 1 ends in "/001"; three
// digits are a minimum, so 1000 ends in "/1000".
gchar *stream_id_for(const gchar *uri, int index) {
  g_autofree gchar *digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, uri, -1);
  if (index == 0) return g_strdup(digest);
  return g_strdup_printf("%s/%03d", digest, index);
}

void build_tree(TlxProbeInfo *info, TlxCaps *container_caps, const std::vector<PadStream> &streams,
                const TlxTagList *bus_tags) {
  TlxTagList *global = bus_tags ? tlx_tag_list_copy(bus_tags) : nullptr;
  std::vector<TlxProbeStreamInfo *> children;
  bool container = !is_raw(container_caps);
  // Number 0 belongs to the top record: the container if there is one, with streams from 1,
  // otherwise the raw stream itself.
  int index = container ? 1 : 0;
  std::vector<TlxTagList *> stream_tags(streams.size(), nullptr);
  // All pads are read before any record is built, because finding the shared tags needs every list
  // at once.
  for (size_t i = 0; i < streams.size(); ++i) read_tags(streams[i].pad, &stream_tags[i], &global);
  lift_shared_tags(stream_tags, &global);
  for (size_t i = 0; i < streams.size(); ++i) {
    TlxCaps *caps = tlx_pad_get_current_caps(streams[i].pad);
    TlxProbeStreamInfo *stream = stream_from(caps, stream_tags[i]);
    set_common(stream, caps, stream_tags[i], info->uri, index++);
    children.push_back(stream);
  }
  // The info takes over the global list, and this does not free an earlier one, so build the tree
  // once per info.
  info->tags = global;
  if (container) {
    auto *top = static_cast<TlxProbeContainerInfo *>(g_object_new(TLX_TYPE_PROBE_CONTAINER_INFO, nullptr));
    // The container needs its own caps reference and its own copy of the tags, because its
    // finalize and that of the info each release what they hold.
    set_common(TLX_PROBE_STREAM_INFO(top), container_caps ? tlx_caps_ref(container_caps) : nullptr,
               global ? tlx_tag_list_copy(global) : nullptr, info->uri, 0);
    // Each child's creation reference moves into the list, and appending keeps the order of the
    // pads.
    for (TlxProbeStreamInfo *child : children) top->streams = g_list_append(top->streams, child);
    info->stream_info = TLX_PROBE_STREAM_INFO(top);
    return;
  }
  // A raw stream read as it is: the stream itself is the top.
  if (!children.empty()) info->stream_info = children[0];
  // Without a container only the first stream has a place in the tree; the others are released
  // along with their caps and tags.
  for (size_t i = 1; i < children.size(); ++i) g_object_unref(children[i]);
}

}  // namespace tlx::probe
