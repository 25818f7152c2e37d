// Reading timeline descriptions into timelines and writing them back.
//
//   +track audio|video [restrictions=CAPS]
//   +clip URI-OR-PATH [name= start= inpoint= duration= layer= track-types=]
//   +test-clip PATTERN [the same keys]
//   set-PROPERTY VALUE        a property of the clip before it
#include <rvl/formatter.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "description_words.h"
#include "formatter_internal.h"

// Turns a line of words into tracks, layers and clips on a timeline, and writes a timeline back as
// such a line. Loading strips an optional "rvl:", splits the text into words and hands them to
// read_words, which picks one reader per command. The readers share the word index, which each
// moves past what it used, and a Reader that remembers the last clip overall and per layer.
// Commands take effect as they are read, so their order matters: a set-PROPERTY changes the latest
// clip, and a failure leaves the earlier commands applied.
G_DEFINE_QUARK(rvl-formatter-error-quark, rvl_formatter_error)

namespace {

using rvl::DescriptionWord;

// Layers are made up to the one a clip names, so the number is bounded.
constexpr guint64 kMaxLayer = 255;
// A test clip has no end of its own; this is its length unless told.
constexpr guint64 kDefaultTestClipDuration = 1000000000;
// Both the default when a clip has no track-types option and the value write_clip leaves out, so
// reading and writing must go on using the same one.
constexpr RVLTrackType kAudioVideo = static_cast<RVLTrackType>(RVL_TRACK_TYPE_AUDIO | RVL_TRACK_TYPE_VIDEO);

// Returns FALSE in every case, so a caller can report and leave in one statement. The message
// quotes the word's raw form, and the reason goes through %s, so percent signs in user text are
// not read as formats.
gboolean fail(GError **error, gint code, const DescriptionWord &word, const std::string &reason) {
  g_set_error(error, RVL_FORMATTER_ERROR, code, "bad word '%s': %s", word.raw.c_str(), reason.c_str());
  return FALSE;
}

// A word that starts quoted is never a command, which lets a file path or a value begin with '+'
// or "set-".
bool is_command(const DescriptionWord &word) {
  return !word.starts_quoted && (word.text[0] == '+' || g_str_has_prefix(word.text.c_str(), "set-"));
}

// The key=value words that follow a command, up to the next command.
struct Options {
  // The pointers lead into the word vector, so that vector must outlive the options and must not
  // grow while they are in use.
  std::map<std::string, const DescriptionWord *> values;
};

// Starts at the word after the command's own arguments and stops at the next command or at the
// end, leaving i there for read_words. Any word in between must be a pair with one of the given
// keys.
gboolean read_options(const std::vector<DescriptionWord> &words, std::size_t &i,
                      std::initializer_list<const char *> keys, Options &options, GError **error) {
  for (; i < words.size() && !is_command(words[i]); ++i) {
    const DescriptionWord &word = words[i];
    bool known = false;
    for (const char *key : keys) known = known || (word.is_pair() && word.key() == key);
    if (!known)
      return fail(error, RVL_FORMATTER_ERROR_SYNTAX, word,
                  word.is_pair() ? "unknown option '" + std::string(word.key()) + "'" : "not an option");
    // emplace does not replace an existing entry, so a repeated key shows up as a failed insertion
    // instead of quietly overriding the first value.
    if (!options.values.emplace(std::string(word.key()), &word).second)
      return fail(error, RVL_FORMATTER_ERROR_SYNTAX, word, "option given twice");
  }
  return TRUE;
}

// A missing key is a success: given becomes false and value keeps what the caller put there. Only
// a value that is present and cannot be parsed fails.
gboolean option_time(const Options &options, const char *key, guint64 &value, bool &given, GError **error) {
  auto it = options.values.find(key);
  given = it != options.values.end();
  if (given && !rvl::parse_time(it->second->value(), value))
    return fail(error, RVL_FORMATTER_ERROR_VALUE, *it->second, "not a time in seconds or h:mm:ss.n");
  return TRUE;
}

// "audio", "video", "audio+video" (or with "|").
bool parse_track_types(std::string_view text, RVLTrackType &types) {
  guint bits = 0;
  // Empty names are refused: "audio+" splits into "audio" and "", and the second matches neither
  // kind. An empty text gives no names at all and fails through the zero bits at the end. A
  // repeated name is harmless, as it sets the same bit again.
  g_auto(GStrv) names = g_strsplit_set(std::string(text).c_str(), "+|", -1);
  for (gchar **name = names; *name; ++name) {
    if (g_strcmp0(*name, "audio") == 0) bits |= RVL_TRACK_TYPE_AUDIO;
    else if (g_strcmp0(*name, "video") == 0) bits |= RVL_TRACK_TYPE_VIDEO;
    else return false;
  }
  types = static_cast<RVLTrackType>(bits);
  return bits != 0;
}

// What the reader keeps between words.
struct Reader {
  RVLTimeline *timeline;
  // Indexed by layer priority. layer_at grows it, so it has to run before an entry is read.
  std::vector<RVLClip *> last_clip_of_layer;  // borrowed; NULL for a layer without clips yet
  RVLClip *last_clip = nullptr;               // borrowed: the target of set-PROPERTY
  std::string failed_asset;                   // the id of an asset that could not be read
};

// Finds the layer with this number, first appending as many as it takes to reach it. With one
// layer present and priority 3, the loop runs for counts 1, 2 and 3 and leaves four layers, 0 to
// 3. The list is fetched again afterwards because the first copy lacks the new layers.
RVLLayer *layer_at(Reader &reader, guint64 priority) {
  GList *layers = rvl_timeline_get_layers(reader.timeline);
  guint count = g_list_length(layers);
  g_list_free_full(layers, g_object_unref);
  for (; count <= priority; ++count) rvl_timeline_append_layer(reader.timeline);
  layers = rvl_timeline_get_layers(reader.timeline);
  auto *layer = RVL_LAYER(g_list_nth_data(layers, static_cast<guint>(priority)));
  g_list_free_full(layers, g_object_unref);  // the timeline keeps it
  if (reader.last_clip_of_layer.size() <= priority) reader.last_clip_of_layer.resize(priority + 1, nullptr);
  return layer;
}

// Reads the track kind, then its options, and adds the track only when all of them were good.
gboolean read_track(Reader &reader, const std::vector<DescriptionWord> &words, std::size_t &i, GError **error) {
  const DescriptionWord &command = words[i++];
  if (i >= words.size() || is_command(words[i]) || words[i].is_pair())
    return fail(error, RVL_FORMATTER_ERROR_SYNTAX, command, "needs a track type, audio or video");
  const DescriptionWord &kind = words[i++];
  RVLTrack *track;
  if (kind.text == "audio") track = RVL_TRACK(rvl_audio_track_new());
  else if (kind.text == "video") track = RVL_TRACK(rvl_video_track_new());
  else return fail(error, RVL_FORMATTER_ERROR_VALUE, kind, "not a track type, audio or video");
  // Turns the floating reference into one of our own, so that the unref at the end is right both
  // when the timeline took the track and when an option was bad.
  tlx_object_ref_sink(track);
  Options options;
  gboolean ok = read_options(words, i, {"restrictions"}, options, error);
  if (ok && options.values.count("restrictions")) {
    const DescriptionWord *word = options.values["restrictions"];
    // The launcher writes the caps in brackets: restrictions=[CAPS].
    std::string_view value = word->value();
    // The brackets come off only as a pair; caps written without them are used as they are.
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
    TlxCaps *caps = tlx_caps_from_string(std::string(value).c_str());
    if (caps == nullptr) ok = fail(error, RVL_FORMATTER_ERROR_VALUE, *word, "not caps");
    else {
      rvl_track_set_restriction_caps(track, caps);
      tlx_caps_unref(caps);
    }
  }
  if (ok) rvl_timeline_add_track(reader.timeline, track);
  tlx_object_unref(track);
  return ok;
}

// A URI as it is; a path made absolute and turned into a file URI.
gchar *to_uri(const std::string &text) {
  // Text with a URI scheme is passed on unchanged. Anything else counts as a path, and a relative
  // one is resolved against the current directory.
  if (g_uri_peek_scheme(text.c_str()) != nullptr) return g_strdup(text.c_str());
  g_autofree gchar *path = g_canonicalize_filename(text.c_str(), nullptr);
  return g_filename_to_uri(path, nullptr, nullptr);
}

// The clip a +clip or +test-clip word makes, with its default duration.
RVLClip *make_clip(Reader &reader, const DescriptionWord &command, const DescriptionWord &source,
                   guint64 &default_duration, GError **error) {
  if (command.text == "+test-clip") {
    default_duration = kDefaultTestClipDuration;
    return RVL_CLIP(g_object_ref_sink(rvl_test_clip_new(source.text.c_str())));
  }
  g_autofree gchar *uri = to_uri(source.text);
  if (uri == nullptr) {
    fail(error, RVL_FORMATTER_ERROR_VALUE, source, "not a URI or a file path");
    return nullptr;
  }
  RVLAsset *asset = rvl_asset_request(RVL_TYPE_URI_CLIP, uri, error);
  if (asset == nullptr) {
    // Kept beside the error so that the caller of rvl_formatter_load_description learns which
    // asset failed without taking the message apart.
    reader.failed_asset = uri;
    return nullptr;
  }
  GObject *clip = rvl_asset_extract(asset, error);
  default_duration = rvl_uri_clip_asset_get_duration(RVL_URI_CLIP_ASSET(asset));
  g_object_unref(asset);
  return clip ? RVL_CLIP(clip) : nullptr;
}

// Applies the options of a clip word; the start defaults to the end of the
// clip added before it to the same layer.
gboolean place_clip(Reader &reader, RVLClip *clip, const Options &options, guint64 default_duration,
                    GError **error) {
  guint64 layer_priority = 0, start = 0, inpoint = 0, duration = 0;
  bool has_start, has_inpoint, has_duration;
  auto layer_word = options.values.find("layer");
  if (layer_word != options.values.end() && !rvl::parse_uint(layer_word->second->value(), kMaxLayer, layer_priority))
    return fail(error, RVL_FORMATTER_ERROR_VALUE, *layer_word->second, "not a layer number from 0 to 255");
  if (!option_time(options, "start", start, has_start, error) ||
      !option_time(options, "inpoint", inpoint, has_inpoint, error) ||
      !option_time(options, "duration", duration, has_duration, error))
    return FALSE;
  // A test source has no end: its default length does not depend on the in-point.
  bool has_end = RVL_IS_URI_CLIP(clip);
  if (!has_duration && has_end && inpoint >= default_duration)
    return fail(error, RVL_FORMATTER_ERROR_VALUE, *options.values.at("inpoint"), "in-point at or after the end");
  // For a file of 10 s and an in-point of 4 s this gives 6 s, the rest of the file. A test clip
  // with the same in-point still gets its full 1 s. The check above keeps the subtraction from
  // wrapping below zero.
  if (!has_duration) duration = has_end ? default_duration - inpoint : default_duration;
  RVLLayer *layer = layer_at(reader, layer_priority);
  RVLClip *previous = reader.last_clip_of_layer[layer_priority];
  // The end is asked of the clip now, not remembered from when it was added, so set- commands that
  // came in between count. On a layer without clips the start stays 0.
  if (!has_start && previous) start = rvl_timeline_element_get_end(RVL_TIMELINE_ELEMENT(previous));
  // Written as a subtraction because start + duration could wrap round and look small. With start
  // 5 below the maximum, a duration of 10 is refused, as 10 > 5.
  if (duration > G_MAXUINT64 - start) {
    auto it = options.values.find(has_duration ? "duration" : "start");
    const DescriptionWord &word = it != options.values.end() ? *it->second : *options.values.begin()->second;
    return fail(error, RVL_FORMATTER_ERROR_VALUE, word, "the clip would end after the largest time");
  }
  // The values go through variable arguments, so each variable must have exactly the 64-bit type
  // of its property.
  g_object_set(clip, "start", start, "in-point", inpoint, "duration", duration, nullptr);
  if (!rvl_layer_add_clip(layer, clip)) return FALSE;
  // Remembered only once the layer has taken the clip. Both pointers are borrowed, and read_clip
  // drops its own reference right after this, so a clip that was not added must not be left here.
  reader.last_clip_of_layer[layer_priority] = clip;
  reader.last_clip = clip;
  return TRUE;
}

gboolean read_clip(Reader &reader, const std::vector<DescriptionWord> &words, std::size_t &i, GError **error) {
  const DescriptionWord &command = words[i++];
  if (i >= words.size() || is_command(words[i]) || words[i].is_pair())
    return fail(error, RVL_FORMATTER_ERROR_SYNTAX, command,
                command.text == "+clip" ? "needs a URI or a file path" : "needs a pattern");
  const DescriptionWord &source = words[i++];
  Options options;
  // Options and track types are checked before the clip is made, so these early returns have no
  // clip to release.
  if (!read_options(words, i, {"name", "start", "inpoint", "duration", "layer", "track-types"}, options, error))
    return FALSE;
  RVLTrackType types = kAudioVideo;
  auto types_word = options.values.find("track-types");
  if (types_word != options.values.end() && !parse_track_types(types_word->second->value(), types))
    return fail(error, RVL_FORMATTER_ERROR_VALUE, *types_word->second, "not audio, video or audio+video");
  guint64 default_duration = 0;
  RVLClip *clip = make_clip(reader, command, source, default_duration, error);
  if (clip == nullptr) return FALSE;
  // Formats and name are set before place_clip, so the clip already has them when it joins its
  // layer.
  rvl_clip_set_supported_formats(clip, types);
  if (options.values.count("name"))
    rvl_timeline_element_set_name(RVL_TIMELINE_ELEMENT(clip), std::string(options.values["name"]->value()).c_str());
  gboolean ok = place_clip(reader, clip, options, default_duration, error);
  g_object_unref(clip);  // the layer holds it now
  return ok;
}

// Sets value (text) into a property of the kinds clips have.
bool set_property_text(GObject *object, GParamSpec *pspec, const std::string &text) {
  g_auto(GValue) value = G_VALUE_INIT;
  g_value_init(&value, pspec->value_type);
  if (pspec->value_type == G_TYPE_UINT64) {
    guint64 time;
    if (!rvl::parse_time(text, time)) return false;
    g_value_set_uint64(&value, time);
  } else if (pspec->value_type == G_TYPE_DOUBLE) {
    gchar *end = nullptr;
    gdouble number = g_ascii_strtod(text.c_str(), &end);
    // Empty text needs its own test, since the number parser then stops at once on the terminator
    // and would look successful with 0. Trailing characters as in "0.5x" are refused, and so are
    // infinity and NaN.
    if (text.empty() || *end != '\0' || !std::isfinite(number)) return false;
    g_value_set_double(&value, number);
  } else if (pspec->value_type == G_TYPE_STRING) {
    g_value_set_string(&value, text.c_str());
  } else {
    return false;
  }
  // Validation changes a value that does not fit and returns TRUE when it did so; the clip then
  // keeps its old value instead of getting a clamped one.
  if (g_param_value_validate(pspec, &value)) return false;  // out of the property's range
  g_object_set_property(object, pspec->name, &value);
  return true;
}

gboolean read_set(Reader &reader, const std::vector<DescriptionWord> &words, std::size_t &i, GError **error) {
  const DescriptionWord &command = words[i++];
  // Drops the four characters of "set-", which is_command has already matched.
  std::string name = command.text.substr(4);
  if (reader.last_clip == nullptr) return fail(error, RVL_FORMATTER_ERROR_SYNTAX, command, "no clip before it");
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(reader.last_clip), name.c_str());
  // Construct-only properties count as unknown, because they cannot be set once the clip exists.
  if (pspec == nullptr || !(pspec->flags & G_PARAM_WRITABLE) || (pspec->flags & G_PARAM_CONSTRUCT_ONLY))
    return fail(error, RVL_FORMATTER_ERROR_SYNTAX, command, "clips have no property '" + name + "'");
  if (i >= words.size()) return fail(error, RVL_FORMATTER_ERROR_SYNTAX, command, "needs a value");
  // The next word is the value whatever it looks like; it is not tested for being a command or a
  // pair, as a clip's source is.
  const DescriptionWord &value = words[i++];
  if (!set_property_text(G_OBJECT(reader.last_clip), pspec, value.text))
    return fail(error, RVL_FORMATTER_ERROR_VALUE, value, "not a valid value of '" + name + "'");
  return TRUE;
}

// Each pass must either move i forward or fail, or the loop would not end; the three readers do so
// by stepping over their command word first. The exact names are tested before the bare '+', which
// catches unknown commands, so what reaches the last branch starts with "set-".
gboolean read_words(Reader &reader, const std::vector<DescriptionWord> &words, GError **error) {
  for (std::size_t i = 0; i < words.size();) {
    const DescriptionWord &word = words[i];
    gboolean ok;
    if (!is_command(word)) ok = fail(error, RVL_FORMATTER_ERROR_SYNTAX, word, "expected +track, +clip, +test-clip or set-PROPERTY");
    else if (word.text == "+track") ok = read_track(reader, words, i, error);
    else if (word.text == "+clip" || word.text == "+test-clip") ok = read_clip(reader, words, i, error);
    else if (word.text[0] == '+') ok = fail(error, RVL_FORMATTER_ERROR_SYNTAX, word, "unknown command");
    else ok = read_set(reader, words, i, error);
    if (!ok) return FALSE;
  }
  return TRUE;
}

// ---- writing back

void write_track(GString *out, RVLTrack *track) {
  g_string_append_printf(out, " +track %s", rvl_track_type_name(track->type));
  TlxCaps *caps = rvl_track_get_restriction_caps(track);
  // Caps that allow anything are no restriction, so the option is left out.
  if (!tlx_caps_is_any(caps)) {
    g_autofree gchar *text = tlx_caps_to_string(caps);
    g_string_append_printf(out, " restrictions=%s", rvl::quote_value(text).c_str());
  }
  tlx_caps_unref(caps);
}

// Writes start, in-point, duration and layer in full even where the reader has defaults, so a
// clip's place does not depend on the one written before it. The set- words must come last, as
// they apply to the clip just read.
void write_clip(GString *out, RVLClip *clip, guint layer) {
  RVLTimelineElement *element = RVL_TIMELINE_ELEMENT(clip);
  if (RVL_IS_URI_CLIP(clip))
    g_string_append_printf(out, " +clip %s", rvl::quote_value(rvl_uri_clip_get_uri(RVL_URI_CLIP(clip))).c_str());
  else
    g_string_append_printf(out, " +test-clip %s",
                           rvl::quote_value(rvl_test_clip_get_pattern(RVL_TEST_CLIP(clip))).c_str());
  if (g_autofree gchar *name = rvl_timeline_element_get_name(element))
    g_string_append_printf(out, " name=%s", rvl::quote_value(name).c_str());
  g_string_append_printf(out, " start=%s inpoint=%s duration=%s layer=%u",
                         rvl::format_time(rvl_timeline_element_get_start(element)).c_str(),
                         rvl::format_time(rvl_timeline_element_get_inpoint(element)).c_str(),
                         rvl::format_time(rvl_timeline_element_get_duration(element)).c_str(), layer);
  RVLTrackType types = rvl_clip_get_supported_formats(clip);
  if (types != kAudioVideo)
    g_string_append_printf(out, " track-types=%s", types == RVL_TRACK_TYPE_AUDIO ? "audio" : "video");
  for (const char *property : {"volume", "alpha"}) {
    gdouble value;
    g_object_get(clip, property, &value, nullptr);
    // Only a volume or alpha other than 1 is written, which keeps ordinary clips short.
    if (value == 1) continue;
    gchar number[G_ASCII_DTOSTR_BUF_SIZE];
    // This conversion uses a point for decimals in any locale, matching the g_ascii_strtod call
    // that reads the number back.
    g_string_append_printf(out, " set-%s %s", property, g_ascii_dtostr(number, sizeof number, value));
  }
}

}  // namespace

// For callers that need only the error; the id of a failed asset is dropped.
gboolean rvl_command_line_formatter_load(RVLTimeline *timeline, const gchar *description, GError **error) {
  std::string failed_asset;
  return rvl_formatter_load_description(timeline, description, failed_asset, error);
}

// Adds to whatever the timeline already holds. failed_asset is overwritten once reading has begun,
// and ends up empty unless an asset request failed; when the text cannot even be split, it keeps
// its earlier value.
gboolean rvl_formatter_load_description(RVLTimeline *timeline, const gchar *description, std::string &failed_asset,
                                        GError **error) {
  g_return_val_if_fail(RVL_IS_TIMELINE(timeline), FALSE);
  g_return_val_if_fail(description != nullptr, FALSE);
  std::string_view text = description;
  // The prefix is optional, so both a plain description and the output of
  // rvl_command_line_formatter_get_timeline_uri can be loaded.
  if (text.substr(0, 4) == "rvl:") text.remove_prefix(4);
  std::vector<DescriptionWord> words;
  std::string reason;
  if (!rvl::split_description(text, words, reason)) {
    g_set_error(error, RVL_FORMATTER_ERROR, RVL_FORMATTER_ERROR_SYNTAX, "%s", reason.c_str());
    return FALSE;
  }
  Reader reader{timeline, {}, nullptr, {}};
  gboolean ok = read_words(reader, words, error);
  failed_asset = reader.failed_asset;
  return ok;
}

// Unlike loading into an existing timeline, a failure here leaves nothing half filled: the new
// timeline is released on return.
RVLTimeline *rvl_command_line_formatter_parse(const gchar *description, GError **error) {
  g_autoptr(RVLTimeline) timeline = rvl_timeline_new();
  if (!rvl_command_line_formatter_load(timeline, description, error)) return nullptr;
  // Taking the pointer out of the variable stops its automatic cleanup from releasing the timeline
  // being returned.
  return RVL_TIMELINE(g_steal_pointer(&timeline));
}

// The caller frees the returned string. Tracks are written before clips, so that reading the text
// back has them in place when the first clip is added.
gchar *rvl_command_line_formatter_get_timeline_uri(RVLTimeline *timeline) {
  g_return_val_if_fail(RVL_IS_TIMELINE(timeline), nullptr);
  GString *out = g_string_new("rvl:");
  for (GList *t = timeline->tracks; t; t = t->next) write_track(out, RVL_TRACK(t->data));
  GList *layers = rvl_timeline_get_layers(timeline);
  for (GList *l = layers; l; l = l->next) {
    GList *clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    for (GList *c = clips; c; c = c->next) write_clip(out, RVL_CLIP(c->data), rvl_layer_get_priority(RVL_LAYER(l->data)));
    g_list_free_full(clips, g_object_unref);
  }
  g_list_free_full(layers, g_object_unref);
  // A length of 4 means that nothing followed the "rvl:" prefix.
  if (out->len == 4) g_string_append_c(out, ' ');  // "rvl: " even for an empty timeline
  return g_string_free(out, FALSE);
}
