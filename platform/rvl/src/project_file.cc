// Project files, read with GMarkup (no entities but XML's own five, no
// DTDs, nothing fetched) and written with escaped attributes.
#include "project_file.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "asset_internal.h"
#include "description_words.h"

namespace rvl {

namespace {

// Turns a project and its timeline into one XML text and back. Writing walks the assets, tracks,
// layers and clips and then the profiles, appending to a single string. Reading is driven by
// GMarkup: start_element checks each element's place against the stack of open elements, then
// passes its attributes to the reading function for that element, so the project and timeline
// change while the parse is still running. The ProjectReader carries the state between these
// calls, above all the current layer, which the clips after it join. Attribute names and words
// appear on both sides, so writer and reader change together.
constexpr char kRoot[] = "rvl-project";
constexpr RVLTrackType kAudioVideo = static_cast<RVLTrackType>(RVL_TRACK_TYPE_AUDIO | RVL_TRACK_TYPE_VIDEO);

// These three words are the ones read_clip accepts for track-types, so a new word has to be added
// there as well.
const char *track_types_text(RVLTrackType types) {
  return types == RVL_TRACK_TYPE_AUDIO ? "audio" : types == RVL_TRACK_TYPE_VIDEO ? "video" : "audio+video";
}

// ---- writing

void append_printf_escaped(std::string &out, const char *format, ...) G_GNUC_PRINTF(2, 3);
// Escapes the arguments but not the format, so the format can hold literal tags while a quote or
// ampersand in a clip name cannot break the attribute it is written into.
void append_printf_escaped(std::string &out, const char *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *text = g_markup_vprintf_escaped(format, args);
  va_end(args);
  out += text;
}

void write_track(std::string &out, RVLTrack *track) {
  append_printf_escaped(out, "    <track type=\"%s\" mixing=\"%s\"", rvl_track_type_name(track->type),
                        rvl_track_get_mixing(track) ? "true" : "false");
  TlxCaps *caps = rvl_track_get_restriction_caps(track);
  // Caps that allow anything are left out; on reading, a missing attribute leaves the new track's
  // own caps as they are.
  if (!tlx_caps_is_any(caps)) {
    g_autofree gchar *text = tlx_caps_to_string(caps);
    append_printf_escaped(out, " restrictions=\"%s\"", text);
  }
  tlx_caps_unref(caps);
  out += "/>\n";
}

void write_clip(std::string &out, RVLClip *clip) {
  auto *element = RVL_TIMELINE_ELEMENT(clip);
  if (RVL_IS_URI_CLIP(clip))
    append_printf_escaped(out, "      <clip kind=\"uri\" asset=\"%s\"", rvl_uri_clip_get_uri(RVL_URI_CLIP(clip)));
  else
    append_printf_escaped(out, "      <clip kind=\"test\" pattern=\"%s\"", rvl_test_clip_get_pattern(RVL_TEST_CLIP(clip)));
  if (g_autofree gchar *name = rvl_timeline_element_get_name(element))
    append_printf_escaped(out, " name=\"%s\"", name);
  gdouble volume, alpha;
  g_object_get(clip, "volume", &volume, "alpha", &alpha, nullptr);
  // g_ascii_dtostr ignores the locale, so a half is written as 0.5 even where printf would put a
  // comma, and it keeps enough digits for g_ascii_strtod to read back the same value.
  gchar volume_text[G_ASCII_DTOSTR_BUF_SIZE], alpha_text[G_ASCII_DTOSTR_BUF_SIZE];
  append_printf_escaped(out,
                        " start=\"%" G_GUINT64_FORMAT "\" inpoint=\"%" G_GUINT64_FORMAT "\" duration=\"%" G_GUINT64_FORMAT
                        "\" track-types=\"%s\" volume=\"%s\" alpha=\"%s\"/>\n",
                        rvl_timeline_element_get_start(element), rvl_timeline_element_get_inpoint(element),
                        rvl_timeline_element_get_duration(element), track_types_text(rvl_clip_get_supported_formats(clip)),
                        g_ascii_dtostr(volume_text, sizeof volume_text, volume),
                        g_ascii_dtostr(alpha_text, sizeof alpha_text, alpha));
}

// The URI clip assets of the timeline's clips, each once, in clip order.
std::vector<RVLAsset *> clip_assets(GList *layers) {
  std::vector<RVLAsset *> assets;
  for (GList *l = layers; l; l = l->next) {
    GList *clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    for (GList *c = clips; c; c = c->next) {
      RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(c->data));
      // Compares pointers and keeps the first appearance: clips using A, B, A give A, B. Test
      // clips drop out here, as their pattern is stored in the clip element itself.
      if (asset && RVL_IS_URI_CLIP_ASSET(asset) && std::find(assets.begin(), assets.end(), asset) == assets.end())
        assets.push_back(asset);
    }
    g_list_free_full(clips, g_object_unref);
  }
  return assets;  // borrowed: the clips hold them while layers lives
}

// ---- reading

struct ProjectReader {
  // read_project fills this struct by position, so a new or moved field has to be matched in the
  // initializer there.
  RVLProject *project;
  RVLTimeline *timeline;
  EmbeddedTimelines *embedded;  // the copies of nested projects read so far
  std::vector<std::string> open;  // element names from the root down
  RVLLayer *layer = nullptr;      // borrowed: the layer being read
  guint layers = 0;               // layers read so far
  bool seen_root = false;
  // Set by make_clip when an asset request fails and empty after any other fault; rvl_project_load
  // chooses its error signal by it.
  std::string failed_asset;
};

// Returns FALSE so that a reading function can set the error and fail in one return statement. The
// line given is where the parser stands at that moment, so this has to be called during the parse.
gboolean syntax_error(GMarkupParseContext *context, GError **error, const char *format, ...) G_GNUC_PRINTF(3, 4);
gboolean syntax_error(GMarkupParseContext *context, GError **error, const char *format, ...) {
  va_list args;
  va_start(args, format);
  g_autofree gchar *reason = g_strdup_vprintf(format, args);
  va_end(args);
  gint line = 0, column = 0;
  g_markup_parse_context_get_position(context, &line, &column);
  g_set_error(error, RVL_PROJECT_ERROR, RVL_PROJECT_ERROR_SYNTAX, "line %d: %s", line, reason);
  return FALSE;
}

// The limit is the whole 64-bit range, so a single value is not checked against the others here;
// read_clip sees to it that start plus duration still fits.
bool read_ns(GMarkupParseContext *context, const char *name, const gchar *text, guint64 &value, GError **error) {
  if (!parse_uint(text, G_MAXUINT64, value)) return syntax_error(context, error, "%s=\"%s\" is not a time in ns", name, text);
  return true;
}

bool read_fraction(GMarkupParseContext *context, const char *name, const gchar *text, gdouble max, gdouble &value,
                   GError **error) {
  gchar *end = nullptr;
  value = g_ascii_strtod(text, &end);
  // An empty text needs its own test, because there the end pointer also rests on the terminating
  // zero. Trailing characters, as in "1.5x", leave the pointer on the x. NaN would pass both range
  // comparisons, since each is false for it, so isfinite has to catch it. The limits themselves
  // are allowed: with max 10, "10" passes and "10.5" does not.
  if (*text == '\0' || *end != '\0' || !std::isfinite(value) || value < 0 || value > max)
    return syntax_error(context, error, "%s=\"%s\" is not a number from 0 to %g", name, text, max);
  return true;
}

bool read_track(GMarkupParseContext *context, ProjectReader &r, const gchar **names, const gchar **values,
                GError **error) {
  const gchar *type = nullptr, *mixing = nullptr, *restrictions = nullptr;
  if (!g_markup_collect_attributes("track", names, values, error, G_MARKUP_COLLECT_STRING, "type", &type,
                                   G_MARKUP_COLLECT_STRING, "mixing", &mixing,
                                   G_MARKUP_COLLECT_STRING | G_MARKUP_COLLECT_OPTIONAL, "restrictions", &restrictions,
                                   G_MARKUP_COLLECT_INVALID))
    return false;
  RVLTrack *track;
  if (g_strcmp0(type, "audio") == 0) track = RVL_TRACK(rvl_audio_track_new());
  else if (g_strcmp0(type, "video") == 0) track = RVL_TRACK(rvl_video_track_new());
  else return syntax_error(context, error, "track type \"%s\" is not audio or video", type);
  // Turns the floating reference into one of our own, so the unref at the end is right whether or
  // not the timeline took the track.
  tlx_object_ref_sink(track);
  bool ok = true;
  // From here on a fault is noted in ok rather than returned at once, so that every path reaches
  // the unref below.
  if (g_strcmp0(mixing, "true") != 0 && g_strcmp0(mixing, "false") != 0)
    ok = syntax_error(context, error, "mixing=\"%s\" is not true or false", mixing);
  rvl_track_set_mixing(track, g_strcmp0(mixing, "true") == 0);
  if (ok && restrictions) {
    TlxCaps *caps = tlx_caps_from_string(restrictions);
    if (caps == nullptr) ok = syntax_error(context, error, "restrictions=\"%s\" are not caps", restrictions);
    else {
      rvl_track_set_restriction_caps(track, caps);
      tlx_caps_unref(caps);
    }
  }
  // The track joins the timeline after all its attributes have proved good, so a faulty one is
  // dropped without a trace in the timeline.
  if (ok) rvl_timeline_add_track(r.timeline, track);
  tlx_object_unref(track);
  return ok;
}

bool read_layer(GMarkupParseContext *context, ProjectReader &r, const gchar **names, const gchar **values,
                GError **error) {
  const gchar *priority = nullptr;
  if (!g_markup_collect_attributes("layer", names, values, error, G_MARKUP_COLLECT_STRING, "priority", &priority,
                                   G_MARKUP_COLLECT_INVALID))
    return false;
  guint64 value;
  // Layers have to be numbered from 0 without gaps, in file order: after two layers the next must
  // say "2", and both "1" and "3" are errors. This lets the reader simply append each layer.
  if (!parse_uint(priority, G_MAXUINT, value) || value != r.layers)
    return syntax_error(context, error, "layer priority \"%s\" where %u comes next", priority, r.layers);
  r.layer = rvl_timeline_append_layer(r.timeline);
  ++r.layers;
  return true;
}

// The clip of kind (uri or test) from asset or pattern (new reference), or NULL with error.
RVLClip *make_clip(GMarkupParseContext *context, ProjectReader &r, const gchar *kind, const gchar *asset_id,
                   const gchar *pattern, GError **error) {
  // A new test clip starts with a floating reference; sinking it gives the caller a reference to
  // release, which read_clip does after adding the clip.
  if (g_strcmp0(kind, "test") == 0 && pattern && !asset_id)
    return RVL_CLIP(g_object_ref_sink(rvl_test_clip_new(pattern)));
  // Catches unknown kinds as well as known ones with the wrong attributes, such as a uri clip that
  // also has a pattern.
  if (g_strcmp0(kind, "uri") != 0 || !asset_id || pattern) {
    syntax_error(context, error, "a clip is kind=\"uri\" with an asset or kind=\"test\" with a pattern");
    return nullptr;
  }
  RVLAsset *asset = rvl_asset_request(RVL_TYPE_URI_CLIP, asset_id, error);
  if (asset == nullptr) {
    // The request has already set the error; the id is kept so that the load can report which
    // asset was at fault.
    r.failed_asset = asset_id;
    return nullptr;
  }
  // The project takes its own reference, so ours can be dropped once the clip is extracted. A
  // second clip with the same asset changes nothing here.
  rvl_project_add_asset(r.project, asset);
  GObject *clip = rvl_asset_extract(asset, error);
  g_object_unref(asset);
  return clip ? RVL_CLIP(clip) : nullptr;
}

bool read_clip(GMarkupParseContext *context, ProjectReader &r, const gchar **names, const gchar **values,
               GError **error) {
  // The collector sets absent optional attributes to NULL, which make_clip relies on to tell the
  // two kinds of clip apart.
  const gchar *kind, *asset_id, *pattern, *name, *start, *inpoint, *duration, *types, *volume, *alpha;
  auto optional = static_cast<GMarkupCollectType>(G_MARKUP_COLLECT_STRING | G_MARKUP_COLLECT_OPTIONAL);
  if (!g_markup_collect_attributes("clip", names, values, error, G_MARKUP_COLLECT_STRING, "kind", &kind, optional,
                                   "asset", &asset_id, optional, "pattern", &pattern, optional, "name", &name,
                                   G_MARKUP_COLLECT_STRING, "start", &start, G_MARKUP_COLLECT_STRING, "inpoint",
                                   &inpoint, G_MARKUP_COLLECT_STRING, "duration", &duration, G_MARKUP_COLLECT_STRING,
                                   "track-types", &types, G_MARKUP_COLLECT_STRING, "volume", &volume,
                                   G_MARKUP_COLLECT_STRING, "alpha", &alpha, G_MARKUP_COLLECT_INVALID))
    return false;
  guint64 start_ns, inpoint_ns, duration_ns;
  gdouble volume_value, alpha_value;
  // Evaluation stops at the first bad value, so the error is set just once; setting a GError over
  // an existing one is not allowed.
  if (!read_ns(context, "start", start, start_ns, error) || !read_ns(context, "inpoint", inpoint, inpoint_ns, error) ||
      !read_ns(context, "duration", duration, duration_ns, error) ||
      !read_fraction(context, "volume", volume, 10, volume_value, error) ||
      !read_fraction(context, "alpha", alpha, 1, alpha_value, error))
    return false;
  // Written as a subtraction because the sum could wrap round and look small. If start is 5 below
  // the largest time, a duration of 5 passes and one of 6 fails.
  if (duration_ns > G_MAXUINT64 - start_ns) return syntax_error(context, error, "the clip ends after the largest time");
  RVLTrackType formats = g_strcmp0(types, "audio") == 0   ? RVL_TRACK_TYPE_AUDIO
                         : g_strcmp0(types, "video") == 0 ? RVL_TRACK_TYPE_VIDEO
                         : g_strcmp0(types, "audio+video") == 0 ? kAudioVideo
                                                                : RVL_TRACK_TYPE_UNKNOWN;
  if (formats == RVL_TRACK_TYPE_UNKNOWN)
    return syntax_error(context, error, "track-types=\"%s\" is not audio, video or audio+video", types);
  // Comes after all the value checks, so a clip with a bad number or track type fails before its
  // asset is requested or added to the project.
  RVLClip *clip = make_clip(context, r, kind, asset_id, pattern, error);
  if (clip == nullptr) return false;
  // g_object_set reads its variable arguments by the type of each property, so the times must be
  // passed as guint64 and the others as gdouble; a plain int literal would be misread.
  g_object_set(clip, "name", name, "start", start_ns, "in-point", inpoint_ns, "duration", duration_ns, "volume",
               volume_value, "alpha", alpha_value, nullptr);
  rvl_clip_set_supported_formats(clip, formats);
  // The layer is set by now: start_element lets a clip in only under an open layer element, and
  // that element was pushed after read_layer had succeeded.
  rvl_layer_add_clip(r.layer, clip);
  g_object_unref(clip);
  return true;
}

// Checks the element and keeps nothing from it, which is why it takes no ProjectReader.
bool read_asset(GMarkupParseContext *context, const gchar **names, const gchar **values, GError **error) {
  const gchar *id, *type, *duration;
  if (!g_markup_collect_attributes("asset", names, values, error, G_MARKUP_COLLECT_STRING, "id", &id,
                                   G_MARKUP_COLLECT_STRING, "type", &type, G_MARKUP_COLLECT_STRING, "duration",
                                   &duration, G_MARKUP_COLLECT_INVALID))
    return false;
  guint64 ns;
  if (g_strcmp0(type, "RVLUriClip") != 0) return syntax_error(context, error, "asset type \"%s\" is unknown", type);
  // The listed duration is informative: clips request their assets afresh,
  // so a file that changed or went missing is noticed.
  return read_ns(context, "duration", duration, ns, error);
}

// <nested-timeline id="URI" content="BASE64"/>: the text of a nested
// project file, embedded when saving; it stands in for the file when that
// cannot be read. The project keeps it as one of its timeline assets.
bool read_nested(GMarkupParseContext *context, ProjectReader &r, const gchar **names, const gchar **values,
                 GError **error) {
  const gchar *id, *content;
  if (!g_markup_collect_attributes("nested-timeline", names, values, error, G_MARKUP_COLLECT_STRING, "id", &id,
                                   G_MARKUP_COLLECT_STRING, "content", &content, G_MARKUP_COLLECT_INVALID))
    return false;
  if (g_uri_peek_scheme(id) == nullptr) return syntax_error(context, error, "id=\"%s\" is not a URI", id);
  gsize length = 0;
  // g_base64_decode skips characters outside its alphabet and reports no error, so bad content
  // shows only in the test of the decoded text.
  g_autofree guchar *bytes = g_base64_decode(content, &length);
  std::string text(reinterpret_cast<const char *>(bytes), length);
  // With a length given, g_utf8_validate also refuses zero bytes, so the copy made through c_str()
  // below holds the entire text.
  if (text.find("<rvl-project") == std::string::npos || !g_utf8_validate(text.data(), text.size(), nullptr))
    return syntax_error(context, error, "the nested timeline \"%s\" is not a project", id);
  RVLProject *nested = rvl_project_new(id);
  // write_nested looks the text up under this same key when the nested file cannot be read. The
  // copy belongs to the nested project and is freed with it.
  g_object_set_data_full(G_OBJECT(nested), "rvl-project-text", g_strdup(text.c_str()), g_free);
  rvl_project_add_asset(r.project, RVL_ASSET(nested));
  g_object_unref(nested);
  // Moves the text away, so this has to stay behind the copy made above.
  r.embedded->add(id, std::move(text));
  return true;
}

bool read_profile(GMarkupParseContext *context, ProjectReader &r, const gchar **names, const gchar **values,
                  GError **error) {
  const gchar *name, *description, *format;
  auto optional = static_cast<GMarkupCollectType>(G_MARKUP_COLLECT_STRING | G_MARKUP_COLLECT_OPTIONAL);
  if (!g_markup_collect_attributes("encoding-profile", names, values, error, optional, "name", &name, optional,
                                   "description", &description, G_MARKUP_COLLECT_STRING, "format", &format,
                                   G_MARKUP_COLLECT_INVALID))
    return false;
  // Parser messages are collected apart from the caller's error, so they can be quoted inside a
  // syntax error that also names the line.
  g_autoptr(GError) reason = nullptr;
  g_autoptr(TlxEncodingProfile) profile = tlx_encoding_profile_parse(format, &reason);
  if (profile == nullptr)
    return syntax_error(context, error, "format=\"%s\" is not an encoding profile: %s", format,
                        reason ? reason->message : "unknown fault");
  // The attributes override whatever the format text gave, but only when present. The name has to
  // be set before the profile is added, since rvl_project_add_encoding_profile uses it to find one
  // to replace: of two elements with the same name, the later wins.
  if (name) tlx_encoding_profile_set_name(profile, name);
  if (description) tlx_encoding_profile_set_description(profile, description);
  rvl_project_add_encoding_profile(r.project, profile);
  return true;
}

bool root_attributes(GMarkupParseContext *context, const gchar **names, const gchar **values, GError **error) {
  const gchar *version;
  if (!g_markup_collect_attributes(kRoot, names, values, error, G_MARKUP_COLLECT_STRING, "version", &version,
                                   G_MARKUP_COLLECT_INVALID))
    return false;
  // Compared as text, so "1.0" or "01" is refused; write_project has to write exactly this
  // version.
  if (g_strcmp0(version, "1") != 0) return syntax_error(context, error, "project version \"%s\" is not 1", version);
  return true;
}

// Which element may hold which: the file has this one shape.
const char *expected_parent(std::string_view element) {
  // The result is NULL for unknown names and for the root element too, so start_element refuses a
  // root nested within another element.
  if (element == "assets" || element == "timeline" || element == "encoding-profiles") return kRoot;
  if (element == "encoding-profile") return "encoding-profiles";
  if (element == "asset" || element == "nested-timeline") return "assets";
  if (element == "track" || element == "layer") return "timeline";
  if (element == "clip") return "layer";
  return nullptr;
}

void start_element(GMarkupParseContext *context, const gchar *element, const gchar **names, const gchar **values,
                   gpointer data, GError **error) {
  auto &r = *static_cast<ProjectReader *>(data);
  std::string_view name = element;
  const char *parent = r.open.empty() ? nullptr : r.open.back().c_str();
  bool ok;
  if (r.open.empty()) {
    // Once the root has closed, the stack is empty again; seen_root is what then keeps out a
    // second root.
    if (name != kRoot || r.seen_root) {
      syntax_error(context, error, "<%s> where <%s> was expected", element, kRoot);
      return;
    }
    r.seen_root = true;
    ok = root_attributes(context, names, values, error);
  } else if (expected_parent(name) == nullptr || g_strcmp0(expected_parent(name), parent) != 0) {
    syntax_error(context, error, "<%s> is not expected inside <%s>", element, parent);
    return;
  } else if (name == "track") {
    ok = read_track(context, r, names, values, error);
  } else if (name == "layer") {
    ok = read_layer(context, r, names, values, error);
  } else if (name == "clip") {
    ok = read_clip(context, r, names, values, error);
  } else if (name == "asset") {
    ok = read_asset(context, names, values, error);
  } else if (name == "nested-timeline") {
    ok = read_nested(context, r, names, values, error);
  } else if (name == "encoding-profile") {
    ok = read_profile(context, r, names, values, error);
  } else {
    // What remains are the three plain containers, assets, timeline and encoding-profiles.
    // Collecting no attributes at all makes any attribute on them an error.
    ok = g_markup_collect_attributes(element, names, values, error, G_MARKUP_COLLECT_INVALID, nullptr);
  }
  // Pushed only on success. A reading function that returns false must have set the error, because
  // that is what makes GMarkup stop; without it the parse would go on and end_element would pop
  // the parent instead. The name is copied, as GMarkup's string need not outlive the call.
  if (ok) r.open.emplace_back(element);
}

// No name check is needed: GMarkup itself refuses a closing tag that does not match the open one.
void end_element(GMarkupParseContext *, const gchar *, gpointer data, GError **) {
  auto &r = *static_cast<ProjectReader *>(data);
  r.open.pop_back();
}

// Indentation and line breaks between elements arrive here and are let through. The characters are
// not zero-terminated, so the loop goes by length.
void text(GMarkupParseContext *context, const gchar *chars, gsize length, gpointer, GError **error) {
  for (gsize i = 0; i < length; ++i) {
    if (!g_ascii_isspace(chars[i])) {
      syntax_error(context, error, "text is not expected here");
      return;
    }
  }
}

// The nested timelines added to the project (--embed-nesteds), each with
// the text of its project file, or the copy it was read from.
void write_nested(std::string &out, RVLProject *project) {
  GList *assets = rvl_project_list_assets(project, RVL_TYPE_TIMELINE);
  for (GList *a = assets; a; a = a->next) {
    // The type filter matches anything that extracts a timeline, so assets that are not projects
    // are skipped here.
    if (!RVL_IS_PROJECT(a->data)) continue;
    const gchar *id = rvl_asset_get_id(RVL_ASSET(a->data));
    std::string text;
    if (!rvl_read_project_text(id, text)) {
      const auto *kept = static_cast<const gchar *>(g_object_get_data(G_OBJECT(a->data), "rvl-project-text"));
      // The data exists only on projects that read_nested made, so one added in another way, whose
      // file cannot be read, is left out of the output.
      if (kept == nullptr) continue;
      text = kept;
    }
    g_autofree gchar *content = g_base64_encode(reinterpret_cast<const guchar *>(text.data()), text.size());
    append_printf_escaped(out, "    <nested-timeline id=\"%s\" content=\"%s\"/>\n", id, content);
  }
  g_list_free_full(assets, g_object_unref);
}

void write_profiles(std::string &out, RVLProject *project) {
  out += "  <encoding-profiles>\n";
  for (const GList *p = rvl_project_list_encoding_profiles(project); p; p = p->next) {
    auto *profile = TLX_ENCODING_PROFILE(p->data);
    out += "    <encoding-profile";
    if (const gchar *name = tlx_encoding_profile_get_name(profile)) append_printf_escaped(out, " name=\"%s\"", name);
    if (const gchar *description = tlx_encoding_profile_get_description(profile))
      append_printf_escaped(out, " description=\"%s\"", description);
    // tlx_encoding_profile_parse turns this text back into a profile in read_profile; name and
    // description are written apart from it and applied afterwards.
    g_autofree gchar *format = tlx_encoding_profile_to_string(profile);
    append_printf_escaped(out, " format=\"%s\"/>\n", format);
  }
  out += "  </encoding-profiles>\n";
}

}  // namespace

std::string write_project(RVLProject *project, RVLTimeline *timeline) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rvl-project version=\"1\">\n  <assets>\n";
  GList *layers = rvl_timeline_get_layers(timeline);
  // The returned pointers are borrowed from the clips, so the layers list must not be freed before
  // this loop is done.
  for (RVLAsset *asset : clip_assets(layers))
    append_printf_escaped(out, "    <asset id=\"%s\" type=\"RVLUriClip\" duration=\"%" G_GUINT64_FORMAT "\"/>\n",
                          rvl_asset_get_id(asset), rvl_uri_clip_asset_get_duration(RVL_URI_CLIP_ASSET(asset)));
  if (project) write_nested(out, project);
  out += "  </assets>\n  <timeline>\n";
  // The tracks are read straight from the timeline's own list, so unlike the layers and clips they
  // are not released afterwards.
  for (GList *t = timeline->tracks; t; t = t->next) write_track(out, RVL_TRACK(t->data));
  for (GList *l = layers; l; l = l->next) {
    // read_layer accepts priorities only as 0, 1, 2 and so on in file order, so the list has to be
    // walked in order of priority.
    append_printf_escaped(out, "    <layer priority=\"%u\">\n", rvl_layer_get_priority(RVL_LAYER(l->data)));
    GList *clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    for (GList *c = clips; c; c = c->next) write_clip(out, RVL_CLIP(c->data));
    g_list_free_full(clips, g_object_unref);
    out += "    </layer>\n";
  }
  g_list_free_full(layers, g_object_unref);
  out += "  </timeline>\n";
  write_profiles(out, project);
  out += "</rvl-project>\n";
  return out;
}

// Elements take effect as they are read and nothing is rolled back, so after a failure the project
// and timeline may hold whatever came before the fault.
bool read_project(std::string_view text_in, RVLProject *project, RVLTimeline *timeline, std::string &failed_asset,
                  GError **error) {
  // The two null entries are the handlers for comments and other passthrough text, which is
  // ignored, and for errors, which reach us through the return value instead.
  static const GMarkupParser parser = {start_element, end_element, text, nullptr, nullptr};
  EmbeddedTimelines embedded;
  ProjectReader reader{project, timeline, &embedded, {}, nullptr, 0, false, {}};
  GMarkupParseContext *context =
      g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &reader, nullptr);
  GError *markup_error = nullptr;
  // The second call finds a text that breaks off early, for instance with elements still open; it
  // runs only if the first has succeeded, so one error at most is set.
  bool ok = g_markup_parse_context_parse(context, text_in.data(), static_cast<gssize>(text_in.size()), &markup_error) &&
            g_markup_parse_context_end_parse(context, &markup_error);
  g_markup_parse_context_free(context);
  // A text with nothing but a comment in it is accepted by GMarkup although no element was ever
  // opened.
  if (ok && !reader.seen_root) {
    g_set_error(&markup_error, RVL_PROJECT_ERROR, RVL_PROJECT_ERROR_SYNTAX, "no <%s> element", kRoot);
    ok = false;
  }
  failed_asset = reader.failed_asset;
  if (!ok) {
    // GMarkup's own errors (bad XML, unknown entities) are the file's fault too.
    if (markup_error->domain == G_MARKUP_ERROR) {
      // Callers thus need to look for one syntax error code only. Errors from other domains, such
      // as those of an asset request, pass through unchanged.
      markup_error->domain = RVL_PROJECT_ERROR;
      markup_error->code = RVL_PROJECT_ERROR_SYNTAX;
    }
    g_propagate_error(error, markup_error);
  }
  return ok;
}

}  // namespace rvl
