// Encoding profiles as text: the parser and the writer of the grammar in
// encoding_profile.h.
#include <string>
#include <string_view>
#include <vector>

#include "tlx/pbutils/encoding_profile.h"

namespace {

// Bare target names and the profile each stands for. The first name is the
// target's own, the others the file extensions it goes by.
struct Target {
  // Unused slots stay empty, as the third one of "wav" does, and find_target skips them, so an
  // empty word can't match a target.
  std::string_view names[3];
  // Text in the ordinary grammar, parsed anew on every use, so a mistake in it shows up only when
  // somebody asks for that target.
  const char *profile;
};
constexpr Target kTargets[] = {
    {{"wav", "wave"}, "audio/x-wav:audio/x-raw"},
    {{"y4m", "yuv4mpeg"}, "application/x-yuv4mpeg, y4mversion=(int)2:video/x-raw"},
    {{"mkv", "mka", "matroska"}, "video/x-matroska:video/x-raw:audio/x-raw"},
    {{"ogg", "ogv", "oga"}, "application/ogg:video/x-theora:audio/x-vorbis"},
};

// Returning false lets the bool parsers end with "return fail(...)", while those that return a
// pointer call it and then return nullptr. The literal form of the setter matters: the message
// quotes the caller's text, where a "%" must not act as a format. A NULL error is allowed and the
// message is then dropped.
bool fail(GError **error, const std::string &message) {
  g_set_error_literal(error, TLX_ENCODING_PROFILE_ERROR, 0, message.c_str());
  return false;
}

// The result is a view into the same characters, so it's valid only as long as the text behind it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
  return text;
}

// Offsets of the separator outside quotes and brackets, so that caps
// features ("(memory:system)") and quoted strings may hold it.
std::vector<std::size_t> top_level(std::string_view text, std::string_view separator) {
  std::vector<std::size_t> found;
  // One counter serves all four kinds of brackets; it doesn't check that a closing one matches its
  // opener.
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Skips the escaped character, so that \" inside a quoted string doesn't end it.
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
    else if ((c == ')' || c == ']' || c == '}' || c == '>') && depth > 0 && !(c == '>' && i > 0 && text[i - 1] == '-')) --depth;
    else if (depth == 0 && text.substr(i, separator.size()) == separator) found.push_back(i);
  }
  return found;
}

// One format: a caps text of one structure (not ANY or EMPTY).
TlxCaps *parse_caps(std::string_view text, const char *what, GError **error) {
  // The caps parser needs a terminated string, and the view may end in the middle of a longer
  // text.
  const std::string copy(trim(text));
  if (copy.empty()) {
    fail(error, std::string("empty ") + what);
    return nullptr;
  }
  TlxCaps *caps = tlx_caps_from_string(copy.c_str());
  // The size test turns away empty caps as well as lists of several formats. This is what allows
  // parse_stream to read structure 0 without a further check.
  if (!caps || tlx_caps_is_any(caps) || tlx_caps_get_size(caps) != 1) {
    if (caps) tlx_caps_unref(caps);
    fail(error, std::string("could not parse ") + what + " \"" + copy + "\"");
    return nullptr;
  }
  return caps;
}

// The pieces of one part: "[restriction->]format[+preset][|presence]".
struct Part {
  // The views point into the text given to split_part, which must outlive the Part.
  std::string_view restriction;  // empty: none
  std::string_view format;
  std::string_view preset;  // empty: none
  std::string_view presence;
  // The flags tell a missing piece from an empty one: "audio/x-vorbis+" has a preset that is
  // empty, which is an error, while "audio/x-vorbis" has none.
  bool has_restriction = false;
  bool has_preset = false;
  bool has_presence = false;
};

// Cuts the restriction off the front, then the presence and the preset off the end, in that order.
// "audio/x-raw->audio/x-vorbis+fast|2" gives restriction "audio/x-raw", presence "2", preset
// "fast" and format "audio/x-vorbis". Nothing is judged here; the callers refuse what they can't
// use.
Part split_part(std::string_view text) {
  Part part;
  if (auto arrows = top_level(text, "->"); !arrows.empty()) {
    part.has_restriction = true;
    part.restriction = text.substr(0, arrows.front());
    // The 2 is the length of "->". The later searches run on the shortened text, so their offsets
    // count from after the arrow.
    text.remove_prefix(arrows.front() + 2);
  }
  if (auto bars = top_level(text, "|"); !bars.empty()) {
    part.has_presence = true;
    part.presence = trim(text.substr(bars.back() + 1));
    text = text.substr(0, bars.back());
  }
  // Must follow the cut at "|", or the preset would take the presence along with it.
  if (auto pluses = top_level(text, "+"); !pluses.empty()) {
    part.has_preset = true;
    part.preset = trim(text.substr(pluses.back() + 1));
    text = text.substr(0, pluses.back());
  }
  part.format = text;
  return part;
}

bool parse_presence(std::string_view text, guint *presence, GError **error) {
  const std::string copy(text);
  guint64 value = 0;
  // The GLib call takes plain decimal digits only, so a sign, a blank or trailing text fails, as
  // does 4294967296, one above G_MAXUINT. "|0" is accepted and gives the same 0 as no presence at
  // all.
  if (copy.empty() || !g_ascii_string_to_unsigned(copy.c_str(), 10, 0, G_MAXUINT, &value, nullptr)) {
    return fail(error, "bad presence \"" + copy + "\": a stream count is expected");
  }
  *presence = static_cast<guint>(value);
  return true;
}

bool parse_preset(const Part &part, GError **error) {
  if (part.has_preset && part.preset.empty()) return fail(error, "empty preset after \"+\"");
  return true;
}

// Returns a new profile, or nullptr with the error set. The first faulty piece ends the parse, so
// one error at most is reported.
TlxEncodingProfile *parse_stream(std::string_view text, GError **error) {
  const Part part = split_part(text);
  guint presence = 0;
  if (!parse_preset(part, error)) return nullptr;
  if (part.has_presence && !parse_presence(part.presence, &presence, error)) return nullptr;
  g_autoptr(TlxCaps) format = parse_caps(part.format, "stream format", error);
  if (!format) return nullptr;
  g_autoptr(TlxCaps) restriction = nullptr;
  if (part.has_restriction && !(restriction = parse_caps(part.restriction, "restriction", error))) return nullptr;
  // A terminated copy of the view; it has to stay in scope while preset_text points into it.
  const std::string preset(part.preset);
  const gchar *preset_text = part.has_preset ? preset.c_str() : nullptr;
  // Borrowed from format, so it can be used only while format is held.
  const gchar *media_type = tlx_structure_get_name(tlx_caps_get_structure(format, 0));
  if (g_str_has_prefix(media_type, "audio/")) {
    return TLX_ENCODING_PROFILE(tlx_encoding_audio_profile_new(format, preset_text, restriction, presence));
  }
  // Still images have no profile type of their own here and become video profiles.
  if (g_str_has_prefix(media_type, "video/") || g_str_has_prefix(media_type, "image/")) {
    return TLX_ENCODING_PROFILE(tlx_encoding_video_profile_new(format, preset_text, restriction, presence));
  }
  fail(error, std::string("\"") + media_type + "\" is neither an audio nor a video format");
  return nullptr;
}

// The part before the first ":" goes through the same split as a stream, so that a restriction or
// presence on it gets an error of its own instead of ending up in the caps text.
TlxEncodingProfile *parse_container(std::string_view text, GError **error) {
  const Part part = split_part(text);
  if (part.has_restriction) {
    fail(error, "a container takes no restriction");
    return nullptr;
  }
  if (part.has_presence) {
    fail(error, "a container takes no presence");
    return nullptr;
  }
  if (!parse_preset(part, error)) return nullptr;
  g_autoptr(TlxCaps) format = parse_caps(part.format, "container format", error);
  if (!format) return nullptr;
  const std::string preset(part.preset);
  return TLX_ENCODING_PROFILE(
      tlx_encoding_container_profile_new(nullptr, nullptr, format, part.has_preset ? preset.c_str() : nullptr));
}

const Target *find_target(std::string_view word) {
  for (const Target &target : kTargets) {
    for (std::string_view name : target.names) {
      // The sizes are compared first because the comparison covers only word.size() characters;
      // without that, "wav" would also match the start of a longer name. Case is ignored.
      if (!name.empty() && name.size() == word.size() &&
          g_ascii_strncasecmp(name.data(), word.data(), word.size()) == 0) {
        return &target;
      }
    }
  }
  return nullptr;
}

bool is_bare_word(std::string_view text) {
  for (char c : text) {
    // A media type holds a "/", so a format is never mistaken for a target name.
    if (!g_ascii_isalnum(c)) return false;
  }
  return !text.empty();
}

TlxEncodingProfile *parse_parts(std::string_view text, GError **error) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t colon : top_level(text, ":")) {
    parts.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
  // The rest after the last colon is added even when empty, so there is at least one part and
  // "application/ogg:" gives two.
  parts.push_back(text.substr(start));
  if (parts.size() == 1) return parse_stream(parts.front(), error);

  // Held by an autoptr so that a bad stream later on releases the container with the streams it
  // has so far; success steals it.
  g_autoptr(TlxEncodingProfile) container = parse_container(parts.front(), error);
  if (!container) return nullptr;
  // "container:" alone: a container whose streams are given elsewhere.
  if (parts.size() == 2 && trim(parts[1]).empty()) return TLX_ENCODING_PROFILE(g_steal_pointer(&container));
  for (std::size_t i = 1; i < parts.size(); ++i) {
    TlxEncodingProfile *stream = parse_stream(parts[i], error);
    if (!stream) return nullptr;
    tlx_encoding_container_profile_add_profile(TLX_ENCODING_CONTAINER_PROFILE(container), stream);
  }
  return TLX_ENCODING_PROFILE(g_steal_pointer(&container));
}

std::string caps_text(TlxCaps *caps) {
  g_autofree gchar *text = tlx_caps_to_string(caps);
  return text;
}

// Writes the pieces in the order in which split_part takes them off, so the text can be parsed
// again.
std::string stream_text(TlxEncodingProfile *profile) {
  std::string out;
  if (g_autoptr(TlxCaps) restriction = tlx_encoding_profile_get_restriction(profile)) {
    out += caps_text(restriction) + "->";
  }
  g_autoptr(TlxCaps) format = tlx_encoding_profile_get_format(profile);
  out += caps_text(format);
  if (const gchar *preset = tlx_encoding_profile_get_preset(profile)) out += std::string("+") + preset;
  // Zero is left out, as a missing presence reads back as 0. Profiles built from a probe have
  // presence 1, so their streams end in "|1".
  if (guint presence = tlx_encoding_profile_get_presence(profile)) out += "|" + std::to_string(presence);
  return out;
}

}  // namespace

GQuark tlx_encoding_profile_error_quark(void) { return g_quark_from_static_string("tlx-encoding-profile-error-quark"); }

// A bare word is looked up as a target, and other text is parsed as it stands. "MKV" becomes
// "video/x-matroska:video/x-raw:audio/x-raw", a container with two streams.
TlxEncodingProfile *tlx_encoding_profile_parse(const gchar *text, GError **error) {
  g_return_val_if_fail(text != nullptr, nullptr);
  const std::string_view whole = trim(text);
  if (whole.empty()) {
    fail(error, "empty encoding profile");
    return nullptr;
  }
  if (is_bare_word(whole)) {
    const Target *target = find_target(whole);
    if (!target) {
      fail(error, "unknown encoding target \"" + std::string(whole) + "\" (known: wav, y4m, mkv, ogg)");
      return nullptr;
    }
    return parse_parts(target->profile, error);
  }
  return parse_parts(whole, error);
}

TlxEncodingProfile *tlx_encoding_profile_from_string(const gchar *text) {
  // NULL is an ordinary input here and gives NULL, unlike in the parser, which treats it as a
  // programming error. The reason for a failed parse is lost.
  return text ? tlx_encoding_profile_parse(text, nullptr) : nullptr;
}

// The caller frees the result with g_free. Anything that isn't a container is written as a single
// stream, with no colon outside its caps.
gchar *tlx_encoding_profile_to_string(TlxEncodingProfile *profile) {
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), nullptr);
  if (!TLX_IS_ENCODING_CONTAINER_PROFILE(profile)) return g_strdup(stream_text(profile).c_str());
  g_autoptr(TlxCaps) format = tlx_encoding_profile_get_format(profile);
  std::string out = caps_text(format);
  if (const gchar *preset = tlx_encoding_profile_get_preset(profile)) out += std::string("+") + preset;
  // The list belongs to the container and is not freed here.
  const GList *streams = tlx_encoding_container_profile_get_profiles(TLX_ENCODING_CONTAINER_PROFILE(profile));
  // Without streams the separator still marks it a container.
  if (streams == nullptr) out += ":";
  for (const GList *l = streams; l; l = l->next) out += ":" + stream_text(TLX_ENCODING_PROFILE(l->data));
  return g_strdup(out.c_str());
}
