// tlx-probe's report: for each result the outcome, the global properties,
// the stream tree with its per-kind details, tags and the table of
// contents, all on standard output through g_print.
#include <tlx/audio/audio_channels.h>
#include <tlx/pbutils/descriptions.h>
#include <tlx/tlx.h>

#include <algorithm>
#include <cstdarg>

#include "tlx-probe.h"

namespace tlx::prober {

// Printing starts in print_discovery_result, which gives the outcome and then, if there is stream
// information, the properties and the stream tree by recursion. These flags are the state the
// printers share: the option parser in tlx-probe.cc writes toc and verbose straight into them
// before any URI is discovered, and the printers read them here instead of taking a parameter. The
// per-kind functions at the end return their text for print_stream_node to print, while tag blocks
// go to standard output at once, so a stream's tags appear ahead of its other details.
ReportFlags report_flags;

namespace {

constexpr const char *kBlank = " ";
constexpr guint kMaxTocDepth = 40;
constexpr guint kMaxPositions = 64;

// Two blanks per depth level, then the formatted text.
void string_append_indented(GString *text, guint depth, const char *format, ...) G_GNUC_PRINTF(3, 4);
void string_append_indented(GString *text, guint depth, const char *format, ...) {
  for (guint i = 0; i < depth; ++i) g_string_append(text, "  ");
  va_list args;
  va_start(args, format);
  // Appends after the blanks already written; g_string_vprintf would overwrite them and the text
  // gathered so far.
  g_string_append_vprintf(text, format, args);
  va_end(args);
}

// A buffer value goes; an array stays when any of its elements would.
bool keep_value(const GValue *value) {
  // A missing value counts as one to keep, also when it is an array element.
  if (!value) return true;
  if (G_VALUE_HOLDS(value, TLX_TYPE_BUFFER)) return false;
  if (!TLX_VALUE_HOLDS_ARRAY(value)) return true;
  // Looks for one element worth keeping, nested arrays included. An array of two buffers goes, a
  // buffer beside a number keeps the whole array, buffer included, and an empty array goes because
  // nothing in it votes to stay.
  for (guint i = 0; i < tlx_value_array_get_size(value); ++i)
    if (keep_value(tlx_value_array_get_value(value, i))) return true;
  return false;
}

gboolean caps_field_keep(const TlxIdStr *, GValue *value, gpointer) { return keep_value(value); }

// Drops fields, not structures: it returns TRUE whatever was removed, so a structure left without
// fields is still named in the text.
gboolean filter_structure(TlxCapsFeatures *, TlxStructure *structure, gpointer) {
  tlx_structure_filter_and_map_in_place_id_str(structure, caps_field_keep, nullptr);
  return TRUE;
}

// The caps as text; without verbose, buffer-valued fields left out.
gchar *caps_to_text(const TlxCaps *caps) {
  // The extra reference lets g_autoptr release the caps on return without taking the caller's own.
  // It also makes the caps shared, so the make_writable call below has to copy them and the
  // filtering does not reach the caller's caps.
  g_autoptr(TlxCaps) copy = tlx_caps_ref(const_cast<TlxCaps *>(caps));
  if (!report_flags.verbose) {
    copy = tlx_caps_make_writable(copy);
    tlx_caps_map_in_place(copy, filter_structure, nullptr);
  }
  return tlx_caps_to_string(copy);
}

// Describes the sample by size and caps, not by content. Each path returns newly allocated text,
// the fixed one included, so that the caller can free it without knowing which path was taken.
gchar *sample_text(TlxSample *sample) {
  TlxBuffer *buffer = sample ? tlx_sample_get_buffer(sample) : nullptr;
  if (!buffer) return g_strdup("NULL buffer");
  auto size = static_cast<unsigned long long>(tlx_buffer_get_size(buffer));
  TlxCaps *caps = tlx_sample_get_caps(sample);
  if (!caps) return g_strdup_printf("buffer of %llu bytes", size);
  g_autofree gchar *type = caps_to_text(caps);
  return g_strdup_printf("buffer of %llu bytes, type: %s", size, type);
}

// Callback for one tag, with the depth packed into the data pointer. Strings are copied as they
// are, since serialising could add quotes or escapes, and samples are summarised by sample_text to
// keep whole buffers out of the report.
void print_tag_value(const TlxTagList *tags, const gchar *tag, gpointer data) {
  const guint depth = GPOINTER_TO_UINT(data);
  // Must start as G_VALUE_INIT: g_auto unsets the value on every return, also when the copy fails
  // and the tag is passed over without a line.
  g_auto(GValue) value = G_VALUE_INIT;
  if (!tlx_tag_list_copy_value(&value, tags, tag)) return;
  g_autofree gchar *text = nullptr;
  if (G_VALUE_HOLDS_STRING(&value))
    text = g_value_dup_string(&value);
  else if (G_VALUE_HOLDS(&value, TLX_TYPE_SAMPLE))
    text = sample_text(static_cast<TlxSample *>(g_value_get_boxed(&value)));
  else
    text = tlx_value_serialize(&value);
  const gchar *nick = tlx_tag_get_nick(tag);
  // The width pads a single blank, so depth 3 gives six blanks; at depth 0 one blank would still
  // come out, unlike string_append_indented, which then adds none.
  g_print("%*s%s: %s\n", 2 * depth, kBlank, nick ? nick : tag, text ? text : "(NULL)");
}

// The verbose test sits here, so callers pass their tags unconditionally. Without tags the block
// still appears, with "None" at the indent the values would have.
void print_tags_block(guint depth, const TlxTagList *tags) {
  if (!report_flags.verbose) return;
  g_print("%*sTags:\n", 2 * depth, kBlank);
  if (tags)
    tlx_tag_list_foreach(tags, print_tag_value, GUINT_TO_POINTER(depth + 1));
  else
    g_print("%*sNone\n", 2 * depth + 2, kBlank);
  g_print("%*s\n", 2 * depth, kBlank);
}

void print_toc_entry(gpointer data, gpointer user_data) {
  auto *entry = static_cast<TlxTocEntry *>(data);
  const guint depth = GPOINTER_TO_UINT(user_data);
  // Limits the depth handed on, not the recursion. Starting from 6, nested entries get 8, 10 and
  // so on up to 42; there the cap gives 40 again, so deeper entries stay at 42 and the indent
  // stops growing.
  const guint capped = std::min(depth, kMaxTocDepth);
  // Set beforehand so that the line below has defined values to print if the call leaves them
  // alone.
  gint64 start = -1, stop = -1;
  tlx_toc_entry_get_start_stop_times(entry, &start, &stop);
  // The entry's own line is indented by depth blanks, but its "Tags:" line by twice that: an entry
  // at depth 6 has its heading at 6, "Tags:" at 12 and the tag values, at depth 8, at 16.
  g_print("%*s%s: start: %" TLX_TIME_FORMAT " stop: %" TLX_TIME_FORMAT "\n", depth, kBlank,
          tlx_toc_entry_type_get_nick(tlx_toc_entry_get_entry_type(entry)), TLX_TIME_ARGS(static_cast<TlxClockTime>(start)),
          TLX_TIME_ARGS(static_cast<TlxClockTime>(stop)));
  if (const TlxTagList *tags = tlx_toc_entry_get_tags(entry)) {
    g_print("%*sTags:\n", 2 * depth, kBlank);
    tlx_tag_list_foreach(tags, print_tag_value, GUINT_TO_POINTER(capped + 2));
  }
  g_list_foreach(tlx_toc_entry_get_sub_entries(entry), print_toc_entry, GUINT_TO_POINTER(capped + 2));
}

void print_properties(TlxProbeInfo *info, guint depth) {
  // Here the depth counts single blanks: depth 1 puts these lines at two, level with the top
  // stream, whose printer doubles its depth. The tag printer doubles too, so depth + 2 puts the
  // tags at six.
  const guint width = depth + 1;
  const TlxClockTime duration = tlx_probe_info_get_duration(info);
  g_print("%*sDuration: %" TLX_TIME_FORMAT "\n", width, kBlank, TLX_TIME_ARGS(duration));
  g_print("%*sSeekable: %s\n", width, kBlank, tlx_probe_info_get_seekable(info) ? "yes" : "no");
  g_print("%*sLive: %s\n", width, kBlank, tlx_probe_info_get_live(info) ? "yes" : "no");
  const TlxTagList *tags = tlx_probe_info_get_tags(info);
  if (report_flags.verbose && tags) {
    g_print("%*sTags: \n", width, kBlank);
    tlx_tag_list_foreach(tags, print_tag_value, GUINT_TO_POINTER(depth + 2));
  }
  const TlxToc *toc = tlx_probe_info_get_toc(info);
  if (report_flags.toc && toc) {
    g_print("%*sTOC: \n", width, kBlank);
    g_list_foreach(tlx_toc_get_entries(toc), print_toc_entry, GUINT_TO_POINTER(depth + 5));
  }
}

// "Codec:" and the caps (verbose), "Additional info:", then the stream id.
void append_head(GString *text, TlxProbeStreamInfo *info, guint depth) {
  if (report_flags.verbose) {
    string_append_indented(text, depth, "Codec:\n");
    // The caps are converted directly, not through caps_to_text, because this branch runs only in
    // verbose mode, where no field would be left out anyway.
    g_autoptr(TlxCaps) caps = tlx_probe_stream_info_get_caps(info);
    g_autofree gchar *caps_text = caps ? tlx_caps_to_string(caps) : nullptr;
    string_append_indented(text, depth, "  %s\n", caps_text ? caps_text : "(NULL)");
    if (const TlxStructure *misc = tlx_probe_stream_info_get_misc(info)) {
      g_autofree gchar *misc_text = tlx_structure_to_string(misc);
      string_append_indented(text, depth, "Additional info:\n");
      string_append_indented(text, depth, "  %s\n", misc_text);
    }
  }
  const gchar *id = tlx_probe_stream_info_get_stream_id(info);
  string_append_indented(text, depth, "Stream ID: %s\n", id ? id : "(NULL)");
}

// The positions' nicks joined with ", "; "unknown layout" without a mask.
gchar *layout_text(guint channels, guint64 mask) {
  // No channels gives an empty text, so the caller's line reads "Channels: 0 ()".
  if (channels == 0) return g_strdup("");
  // The upper limit has to be tested before the call below, which fills the fixed array with one
  // position per channel; 65 channels would run past its 64 places.
  if (channels > kMaxPositions || mask == 0) return g_strdup("unknown layout");
  TlxAudioChannelPosition positions[kMaxPositions];
  if (!tlx_audio_channel_positions_from_mask(static_cast<gint>(channels), mask, positions))
    return g_strdup("unknown layout");
  // Holds a reference on the enum class while the nicks are looked up, as the values found belong
  // to the class.
  g_autoptr(GEnumClass) positions_class = G_ENUM_CLASS(g_type_class_ref(TLX_TYPE_AUDIO_CHANNEL_POSITION));
  GString *text = g_string_new(nullptr);
  for (guint i = 0; i < channels; ++i) {
    GEnumValue *value = g_enum_get_value(positions_class, positions[i]);
    if (i > 0) g_string_append(text, ", ");
    g_string_append(text, value ? value->value_nick : "unknown");
  }
  // Frees the GString but hands its characters to the caller, who releases them with g_free.
  return g_string_free(text, FALSE);
}

void print_stream_node(TlxProbeStreamInfo *info, guint depth) {
  g_autoptr(TlxCaps) caps = tlx_probe_stream_info_get_caps(info);
  g_autofree gchar *description = nullptr;
  if (caps) {
    // Only fixed caps name one definite format, so only they get the readable codec description.
    // Caps that are not fixed, and all caps in verbose mode, are written out by caps_to_text.
    description = tlx_caps_is_fixed(caps) && !report_flags.verbose ? tlx_pb_utils_get_codec_description(caps)
                                                                    : caps_to_text(caps);
  }
  g_print("%*s%s #%d: %s\n", 2 * depth, kBlank, tlx_probe_stream_info_get_stream_type_nick(info),
          tlx_probe_stream_info_get_stream_number(info), description ? description : "(NULL)");
  g_autofree gchar *details = nullptr;
  // Details go one level deeper than the stream's own line. A container has no text of its own, so
  // its tags are printed directly and details stays NULL, as it does for a stream of no listed
  // kind, which gets just the line above.
  if (TLX_IS_PROBE_AUDIO_INFO(info))
    details = tlx_stream_audio_information_to_string(info, depth + 1);
  else if (TLX_IS_PROBE_VIDEO_INFO(info))
    details = tlx_stream_video_information_to_string(info, depth + 1);
  else if (TLX_IS_PROBE_SUBTITLE_INFO(info))
    details = tlx_stream_subtitle_information_to_string(info, depth + 1);
  else if (TLX_IS_PROBE_CONTAINER_INFO(info))
    print_tags_block(depth + 1, tlx_probe_container_info_get_tags(TLX_PROBE_CONTAINER_INFO(info)));
  // Printed through "%s" because the text holds stream ids and languages, where a percent sign
  // would otherwise be read as a format.
  if (details) g_print("%s", details);
}

void print_stream_tree(TlxProbeStreamInfo *info, guint depth) {
  if (!info) return;
  print_stream_node(info, depth);
  // A following stream takes precedence: a container's list of streams is visited only when it has
  // no next. Each step along the chain also goes one level deeper, so three chained streams
  // starting at depth 1 are indented by 2, 4 and 6 blanks.
  if (g_autoptr(TlxProbeStreamInfo) next = tlx_probe_stream_info_get_next(info)) {
    print_stream_tree(next, depth + 1);
  } else if (TLX_IS_PROBE_CONTAINER_INFO(info)) {
    GList *streams = tlx_probe_container_info_get_streams(TLX_PROBE_CONTAINER_INFO(info));
    for (GList *l = streams; l; l = l->next) print_stream_tree(static_cast<TlxProbeStreamInfo *>(l->data), depth + 1);
    // Frees the list together with the references it holds on the streams, so the loop above only
    // borrows them and must be finished first.
    tlx_probe_stream_info_list_free(streams);
  }
}

void print_result_line(TlxProbeInfo *info, const GError *error) {
  switch (tlx_probe_info_get_result(info)) {
    case TLX_PROBE_URI_INVALID: g_print("URI is not valid\n"); break;
    case TLX_PROBE_ERROR:
      g_print("An error was encountered while discovering the file\n");
      g_print(" %s\n", error && error->message ? error->message : "(NULL)");
      break;
    case TLX_PROBE_TIMEOUT: g_print("Analyzing URI timed out\n"); break;
    case TLX_PROBE_BUSY: g_print("Discoverer was busy\n"); break;
    case TLX_PROBE_MISSING_PLUGINS: {
      g_print("Missing plugins\n");
      const gchar **details = tlx_probe_info_get_missing_elements_installer_details(info);
      for (; details && *details; ++details) g_print(" (%s)\n", *details);
      break;
    }
    // Any other result, success among them, adds no line; the "Done discovering" line is then all
    // that stands for the outcome.
    default: break;
  }
}

}  // namespace

// Used for both the synchronous and the asynchronous mode. It borrows info and error, either of
// which may be NULL; without info only the error's message can be reported, since the URI too is
// read from info.
void print_discovery_result(TlxProbeInfo *info, const GError *error) {
  if (!info) {
    g_print("Could not discover URI\n");
    g_print(" %s\n", error && error->message ? error->message : "(NULL)");
    return;
  }
  g_print("Done discovering %s\n", tlx_probe_info_get_uri(info));
  print_result_line(info, error);
  // Duration, seekability, tags and table of contents are left out along with the tree when there
  // is no stream information, for instance after a failed discovery.
  if (g_autoptr(TlxProbeStreamInfo) stream = tlx_probe_info_get_stream_info(info)) {
    g_print("\nProperties:\n");
    print_properties(info, 1);
    print_stream_tree(stream, 1);
  }
  g_print("\n");
}

}  // namespace tlx::prober

using tlx::prober::append_head;
using tlx::prober::layout_text;
using tlx::prober::print_tags_block;
using tlx::prober::string_append_indented;

// The caller must have checked that info is an audio stream, as print_stream_node does, and frees
// the returned text. NULL comes back only for a NULL info.
gchar *tlx_stream_audio_information_to_string(TlxProbeStreamInfo *info, guint depth) {
  g_return_val_if_fail(info != NULL, NULL);
  auto *audio = TLX_PROBE_AUDIO_INFO(info);
  // The size is only a first allocation that spares regrowing; longer text still fits.
  GString *s = g_string_sized_new(400);
  append_head(s, info, depth);
  const gchar *language = tlx_probe_audio_info_get_language(audio);
  string_append_indented(s, depth, "Language: %s\n", language ? language : "<unknown>");
  const guint channels = tlx_probe_audio_info_get_channels(audio);
  g_autofree gchar *layout = layout_text(channels, tlx_probe_audio_info_get_channel_mask(audio));
  string_append_indented(s, depth, "Channels: %u (%s)\n", channels, layout);
  string_append_indented(s, depth, "Sample rate: %u\n", tlx_probe_audio_info_get_sample_rate(audio));
  string_append_indented(s, depth, "Depth: %u\n", tlx_probe_audio_info_get_depth(audio));
  string_append_indented(s, depth, "Bitrate: %u\n", tlx_probe_audio_info_get_bitrate(audio));
  string_append_indented(s, depth, "Max bitrate: %u\n", tlx_probe_audio_info_get_max_bitrate(audio));
  // Prints at once instead of adding to s, so the tags are out before the caller has this text to
  // print.
  print_tags_block(depth, tlx_probe_stream_info_get_tags(info));
  return g_string_free(s, FALSE);
}

gchar *tlx_stream_video_information_to_string(TlxProbeStreamInfo *info, guint depth) {
  g_return_val_if_fail(info != NULL, NULL);
  auto *video = TLX_PROBE_VIDEO_INFO(info);
  GString *s = g_string_sized_new(500);
  append_head(s, info, depth);
  string_append_indented(s, depth, "Width: %u\n", tlx_probe_video_info_get_width(video));
  string_append_indented(s, depth, "Height: %u\n", tlx_probe_video_info_get_height(video));
  string_append_indented(s, depth, "Depth: %u\n", tlx_probe_video_info_get_depth(video));
  // Written as the two stored numbers, such as 30000/1001, with no division, so no precision is
  // lost and a zero denominator does no harm.
  string_append_indented(s, depth, "Frame rate: %u/%u\n", tlx_probe_video_info_get_framerate_num(video),
                         tlx_probe_video_info_get_framerate_denom(video));
  string_append_indented(s, depth, "Pixel aspect ratio: %u/%u\n", tlx_probe_video_info_get_par_num(video),
                         tlx_probe_video_info_get_par_denom(video));
  string_append_indented(s, depth, "Interlaced: %s\n", tlx_probe_video_info_is_interlaced(video) ? "true" : "false");
  string_append_indented(s, depth, "Bitrate: %u\n", tlx_probe_video_info_get_bitrate(video));
  string_append_indented(s, depth, "Max bitrate: %u\n", tlx_probe_video_info_get_max_bitrate(video));
  print_tags_block(depth, tlx_probe_stream_info_get_tags(info));
  return g_string_free(s, FALSE);
}

// Follows the audio and video versions, with the language as the only detail of its own between
// the common head and the tags.
gchar *tlx_stream_subtitle_information_to_string(TlxProbeStreamInfo *info, guint depth) {
  g_return_val_if_fail(info != NULL, NULL);
  auto *subtitle = TLX_PROBE_SUBTITLE_INFO(info);
  GString *s = g_string_sized_new(400);
  append_head(s, info, depth);
  const gchar *language = tlx_probe_subtitle_info_get_language(subtitle);
  string_append_indented(s, depth, "Language: %s\n", language ? language : "<unknown>");
  print_tags_block(depth, tlx_probe_stream_info_get_tags(info));
  return g_string_free(s, FALSE);
}
