// rvl-run's printed reports: the coloured status lines, the timeline
// printout, encoding profile descriptions, stream summaries, the transition
// list and the position line.
#include <tlx/audio/audio_info.h>
#include <tlx/pbutils/descriptions.h>
#include <tlx/pbutils/probe.h>
#include <tlx/video/video_info.h>

#include <cstdarg>
#include <cstring>

#include "rvl-run.h"

namespace {

// profile_symbol and stream_symbol share these three marks, so a stream in the timeline printout
// and a profile of the same kind in the encoding details look alike.
constexpr const char *kAudioSymbol = "\u266b";
constexpr const char *kVideoSymbol = "\u25b6";
constexpr const char *kContainerSymbol = "\u220b";

// The kinds are tested in turn, and any other kind gives an empty string, so the caller can pass
// the result straight to "%s".
const char *profile_symbol(TlxEncodingProfile *profile) {
  if (TLX_IS_ENCODING_AUDIO_PROFILE(profile)) return kAudioSymbol;
  if (TLX_IS_ENCODING_VIDEO_PROFILE(profile)) return kVideoSymbol;
  if (TLX_IS_ENCODING_CONTAINER_PROFILE(profile)) return kContainerSymbol;
  return "";
}

const char *stream_symbol(TlxProbeStreamInfo *info) {
  if (TLX_IS_PROBE_AUDIO_INFO(info)) return kAudioSymbol;
  if (TLX_IS_PROBE_VIDEO_INFO(info)) return kVideoSymbol;
  if (TLX_IS_PROBE_CONTAINER_INFO(info)) return kContainerSymbol;
  return "";
}

// The codec description of caps, or their text (new text).
gchar *caps_text(const TlxCaps *caps) {
  // Caps can be present and still have no description; then they are spelled out instead. Null
  // caps end as an allocated empty string, so the caller can print the result and must free it in
  // each case.
  gchar *text = caps != nullptr ? tlx_pb_utils_get_codec_description(caps) : nullptr;
  if (text == nullptr && caps != nullptr) text = tlx_caps_to_string(caps);
  return text != nullptr ? text : g_strdup("");
}

// Works depth first: a container adds its own entry, then those of its streams, all into the same
// string. The comma depends on whether the string already holds text, so the caller starts with an
// empty one. A container with one video and one audio stream gives three entries and two commas,
// each symbol directly before its text.
void append_stream_summary(GString *summary, TlxProbeStreamInfo *info) {
  g_autoptr(TlxCaps) caps = tlx_probe_stream_info_get_caps(info);
  g_autofree gchar *text = caps_text(caps);
  g_string_append_printf(summary, "%s%s%s", summary->len > 0 ? ", " : "", stream_symbol(info), text);
  if (!TLX_IS_PROBE_CONTAINER_INFO(info)) return;
  GList *streams = tlx_probe_container_info_get_streams(TLX_PROBE_CONTAINER_INFO(info));
  for (GList *s = streams; s != nullptr; s = s->next) append_stream_summary(summary, TLX_PROBE_STREAM_INFO(s->data));
  tlx_probe_stream_info_list_free(streams);
}

// "Clip from: 'URI' [summary]" for a URI clip, the name of any other (new text).
gchar *clip_text(RVLClip *clip) {
  if (!RVL_IS_URI_CLIP(clip)) return rvl_timeline_element_get_name(RVL_TIMELINE_ELEMENT(clip));
  // A missing asset, or one of another type, leaves info null and the summary empty. With no asset
  // at all the text is "Clip from: '' []".
  RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(clip));
  g_autoptr(GString) summary = g_string_new(nullptr);
  TlxProbeInfo *info = asset != nullptr && RVL_IS_URI_CLIP_ASSET(asset)
                           ? rvl_uri_clip_asset_get_info(RVL_URI_CLIP_ASSET(asset))
                           : nullptr;
  if (info != nullptr) {
    // Declared in the condition, the stream info is released as soon as its text has been copied
    // into the summary.
    if (g_autoptr(TlxProbeStreamInfo) top = tlx_probe_info_get_stream_info(info)) append_stream_summary(summary, top);
  }
  return g_strdup_printf("Clip from: '%s' [%s]", asset != nullptr ? rvl_asset_get_id(asset) : "", summary->str);
}

void print_clip(RVLClip *clip) {
  RVLTimelineElement *element = RVL_TIMELINE_ELEMENT(clip);
  g_autofree gchar *text = clip_text(clip);
  const guint64 start = rvl_timeline_element_get_start(element);
  const guint64 inpoint = rvl_timeline_element_get_inpoint(element);
  const guint64 duration = rvl_timeline_element_get_duration(element);
  tlx_print("    - %s\n        start=" "%" TLX_TIME_FORMAT, text ? text : "(null)", TLX_TIME_ARGS(start));
  // The in-point is left out when it is zero, so a clip used from the beginning of its source
  // shows start and duration alone.
  if (inpoint != 0) tlx_print(" inpoint=" "%" TLX_TIME_FORMAT, TLX_TIME_ARGS(inpoint));
  tlx_print(" duration=" "%" TLX_TIME_FORMAT "\n", TLX_TIME_ARGS(duration));
}

// The caps that tell a stream profile's size or channels: the restriction,
// else the format when fixed; NULL when neither (a new reference).
TlxCaps *profile_detail_caps(TlxEncodingProfile *profile, TlxCaps *format) {
  // Both successful paths hand over a reference the caller must release. print_profile_line
  // releases format separately, so returning format itself needs the extra tlx_caps_ref.
  TlxCaps *restriction = tlx_encoding_profile_get_restriction(profile);
  if (restriction != nullptr) return restriction;
  if (format != nullptr && tlx_caps_is_fixed(format)) return tlx_caps_ref(format);
  return nullptr;
}

void append_video_details(GString *line, TlxCaps *caps) {
  TlxVideoInfo info;
  // The fields of info may be read only after the parse has succeeded, so null or unusable caps
  // leave the line as it was.
  if (caps == nullptr || !tlx_video_info_from_caps(&info, caps)) return;
  g_string_append_printf(line, " (%dx%d", info.width, info.height);
  // A zero numerator means there is no fixed rate to show. For 1280x720 at 30/1 the text is "
  // (1280x720@30/1fps)", and without a rate " (1280x720)".
  if (info.fps_n != 0) g_string_append_printf(line, "@%d/%dfps", info.fps_n, info.fps_d);
  g_string_append(line, ")");
}

// Without caps (variable format, no restriction) the line has no channel details.
void append_audio_details(GString *line, TlxCaps *caps) {
  TlxAudioInfo info;
  // Caps that are not fixed may hold ranges, which give no single channel count or rate, so they
  // are turned away before parsing. Two channels at 48000 give " (2 channels @ 48000hz)".
  if (caps != nullptr && tlx_caps_is_fixed(caps) && tlx_audio_info_from_caps(&info, caps)) {
    g_string_append_printf(line, " (%d channels @ %dhz)", info.channels, info.rate);
  }
}

// The codec description of fixed format caps, else the caps' text (new text).
gchar *profile_codec_text(TlxCaps *format) {
  if (format == nullptr) return g_strdup("");
  // Caps that are not fixed and fixed caps without a description both end in the same fallback,
  // the caps as text.
  gchar *described = tlx_caps_is_fixed(format) ? tlx_pb_utils_get_codec_description(format) : nullptr;
  return described != nullptr ? described : tlx_caps_to_string(format);
}

void print_profile_line(const char *prefix, TlxEncodingProfile *profile) {
  const gchar *name = tlx_encoding_profile_get_name(profile);
  const gchar *description = tlx_encoding_profile_get_description(profile);
  g_autoptr(TlxCaps) format = tlx_encoding_profile_get_format(profile);
  g_autofree gchar *codec = profile_codec_text(format);
  const char *symbol = profile_symbol(profile);
  g_autoptr(GString) line = g_string_new(nullptr);
  if (TLX_IS_ENCODING_CONTAINER_PROFILE(profile)) {
    g_string_append_printf(line, "%s> %s %s: %s%s%s%s\n", prefix, symbol, codec, name ? name : "",
                           description ? " (" : "", description ? description : "", description ? ")" : "");
  } else {
    // With a name the line reads "name: description (codec)". Without one the codec takes the
    // name's place and the bracketed part is dropped, so the codec is not shown twice. The newline
    // waits until the size or channel details have been added.
    g_string_append_printf(line, "%s%s %s%s%s%s%s%s", prefix, symbol, name ? name : codec, description ? ": " : "",
                           description ? description : "", name ? " (" : "", name ? codec : "", name ? ")" : "");
    g_autoptr(TlxCaps) details = profile_detail_caps(profile, format);
    if (TLX_IS_ENCODING_VIDEO_PROFILE(profile)) {
      append_video_details(line, details);
    } else if (TLX_IS_ENCODING_AUDIO_PROFILE(profile)) {
      append_audio_details(line, details);
    }
    g_string_append(line, "\n");
  }
  tlx_print("%s", line->str);
}

}  // namespace

// Collects colour sequence, message, newline and reset in one string and prints it with a single
// call, so the parts of a line stay together. Without the Unix colour mode the text carries no
// escape sequences and color has no effect.
void runner_print(int color, gboolean to_stderr, gboolean newline, const gchar *format, ...) {
  g_autoptr(GString) text = g_string_new(nullptr);
  const bool colored = tlx_debug_get_color_mode() == TLX_DEBUG_COLOR_MODE_UNIX;
  if (colored) {
    g_autofree gchar *sequence = tlx_debug_construct_term_color(static_cast<guint>(color));
    g_string_append(text, sequence);
  }
  va_list args;
  va_start(args, format);
  g_string_append_vprintf(text, format, args);
  va_end(args);
  if (newline) g_string_append(text, "\n");
  if (colored) g_string_append(text, "\033[00m");
  if (to_stderr) {
    // The finished text goes through "%s" because it may itself hold percent signs, as in a URI
    // with "%20", which must not be read as a format again.
    tlx_printerr("%s", text->str);
  } else {
    tlx_print("%s", text->str);
  }
}

void print_timeline(RVLTimeline *timeline) {
  g_autolist(GObject) layers = rvl_timeline_get_layers(timeline);
  if (layers == nullptr) return;
  g_autofree gchar *uri = rvl_command_line_formatter_get_timeline_uri(timeline);
  // The first five characters of the URI are skipped. The length test keeps a shorter or missing
  // URI from being read past its end; it prints as an empty description.
  tlx_print("\nTimeline description: `%s`\n", uri != nullptr && strlen(uri) >= 5 ? uri + 5 : "");
  tlx_print("====================\n\n");
  for (GList *l = layers; l != nullptr; l = l->next) {
    RVLLayer *layer = RVL_LAYER(l->data);
    g_autolist(GObject) clips = rvl_layer_get_clips(layer);
    if (clips == nullptr) continue;
    tlx_printerr("  layer %d: \n", rvl_layer_get_priority(layer));
    tlx_printerr("  --------\n");
    for (GList *c = clips; c != nullptr; c = c->next) print_clip(RVL_CLIP(c->data));
    if (l->next != nullptr) tlx_printerr("\n");
  }
  tlx_print("\n");
}

void describe_encoding_profile(TlxEncodingProfile *profile) {
  // Written so that the warning names the check as "TLX_IS_ENCODING_PROFILE (profile)".
  g_return_if_fail(TLX_IS_ENCODING_PROFILE (profile));
  print_profile_line("     ", profile);
  // Only the direct children of a container are listed below it. A child that is itself a
  // container gets its own line, but its children are not followed.
  if (!TLX_IS_ENCODING_CONTAINER_PROFILE(profile)) return;
  const GList *children = tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(profile));
  for (const GList *c = children; c != nullptr; c = c->next) {
    print_profile_line("       - ", TLX_ENCODING_PROFILE(c->data));
  }
}

void print_transition_list(void) {
  // The class reference must be held while the loop runs, since the values and their nicknames
  // belong to the class.
  g_autoptr(GEnumClass) klass = G_ENUM_CLASS(g_type_class_ref(rvl_video_standard_transition_type_get_type()));
  for (guint i = 0; i < klass->n_values; ++i) tlx_print("%s\n", klass->values[i].value_nick);
}

gboolean print_position(gpointer pipeline) {
  // Made to be a GLib timeout callback: returning G_SOURCE_CONTINUE keeps it scheduled even when
  // there is no pipeline to ask.
  if (pipeline == nullptr) return G_SOURCE_CONTINUE;
  // The query results are not checked, so both values need a start value that is printable when a
  // query leaves them untouched. The carriage return at the end lets the next call overwrite this
  // line.
  gint64 position = -1;
  gint64 duration = -1;
  tlx_element_query_position(TLX_ELEMENT(pipeline), TLX_FORMAT_TIME, &position);
  tlx_element_query_duration(TLX_ELEMENT(pipeline), TLX_FORMAT_TIME, &duration);
  const TlxClockTime p = static_cast<TlxClockTime>(position);
  const TlxClockTime d = static_cast<TlxClockTime>(duration);
  tlx_print("<position: " "%" TLX_TIME_FORMAT " duration: " "%" TLX_TIME_FORMAT "/>\r", TLX_TIME_ARGS(p),
            TLX_TIME_ARGS(d));
  return G_SOURCE_CONTINUE;
}
