// Descriptions of formats for people. Raw formats are described by their
// sample or pixel layout; every other format by its media type, with
// the version fields that tell its variants apart.
#include <tlx/pbutils/descriptions.h>

#include <tlx/structure.h>

#include <string_view>

namespace {

// Turns caps, protocol names and factory names into short English texts; a non-NULL result is
// newly allocated and the caller frees it with g_free. For caps, single_fixed_structure first
// turns away NULL and unfixed input, then describe picks a branch by media type: raw formats by
// their layout, audio/mpeg by its version fields, the rest by an exact match in kFormats. Decoder
// and encoder texts take the same path through with_job, which falls back to the media type where
// the plain codec call gives NULL. Nothing is kept between calls, as the tables are constant.
struct FormatName {
  const char *media_type;
  const char *description;
};

// Searched from the top for an exact, case-sensitive match, so the order is free and the first of
// two equal media types would win. Raw types and audio/mpeg are absent because describe handles
// them before it gets here; an entry for them would have no effect.
constexpr FormatName kFormats[] = {
    {"application/ogg", "Ogg"},
    {"application/x-id3", "ID3 tag"},
    {"application/x-subtitle", "SubRip subtitle format"},
    {"application/x-subtitle-vtt", "WebVTT subtitle format"},
    {"application/x-yuv4mpeg", "YUV4MPEG2"},
    {"application/xml", "XML"},
    {"audio/x-ac3", "AC-3 (ATSC A/52)"},
    {"audio/x-alac", "Apple Lossless Audio (ALAC)"},
    {"audio/x-alaw", "A-Law"},
    {"audio/x-au", "Sun AU"},
    {"audio/x-flac", "Free Lossless Audio Codec (FLAC)"},
    {"audio/x-mulaw", "Mu-Law"},
    {"audio/x-opus", "Opus"},
    {"audio/x-speex", "Speex"},
    {"audio/x-vorbis", "Vorbis"},
    {"audio/x-wav", "WAV"},
    {"audio/x-wavpack", "WavPack"},
    {"image/bmp", "BMP image"},
    {"image/gif", "GIF image"},
    {"image/jpeg", "JPEG image"},
    {"image/png", "PNG image"},
    {"text/plain", "Plain text"},
    {"video/webm", "WebM"},
    {"video/x-av1", "AV1"},
    {"video/x-h264", "H.264"},
    {"video/x-h265", "H.265"},
    {"video/x-matroska", "Matroska"},
    {"video/x-msvideo", "AVI"},
    {"video/x-theora", "Theora"},
    {"video/x-vp8", "On2 VP8"},
    {"video/x-vp9", "VP9"},
};

struct LayoutName {
  const char *format;
  const char *description;
};

// Byte order and, for 8-bit samples, signedness are left out of the text on purpose of brevity:
// S16LE and S16BE both read "Raw 16-bit PCM audio".
constexpr LayoutName kAudioLayouts[] = {
    {"U8", "Raw 8-bit PCM audio"},          {"S8", "Raw 8-bit PCM audio"},
    {"S16LE", "Raw 16-bit PCM audio"},      {"S16BE", "Raw 16-bit PCM audio"},
    {"S24LE", "Raw 24-bit PCM audio"},      {"S24BE", "Raw 24-bit PCM audio"},
    {"S32LE", "Raw 32-bit PCM audio"},      {"S32BE", "Raw 32-bit PCM audio"},
    {"F32LE", "Raw 32-bit floating-point audio"}, {"F32BE", "Raw 32-bit floating-point audio"},
    {"F64LE", "Raw 64-bit floating-point audio"}, {"F64BE", "Raw 64-bit floating-point audio"},
};

constexpr LayoutName kVideoLayouts[] = {
    {"I420", "Uncompressed planar YUV 4:2:0"}, {"YV12", "Uncompressed planar YVU 4:2:0"},
    {"Y42B", "Uncompressed planar YUV 4:2:2"}, {"Y444", "Uncompressed planar YUV 4:4:4"},
    {"GRAY8", "Uncompressed 8-bit grayscale"}, {"RGB", "Uncompressed packed RGB 24 bpp"},
    {"BGR", "Uncompressed packed BGR 24 bpp"}, {"RGBA", "Uncompressed packed RGB with alpha"},
    {"BGRA", "Uncompressed packed BGR with alpha"}, {"NV12", "Uncompressed semi-planar YUV 4:2:0"},
    {"YUY2", "Uncompressed packed YUV 4:2:2"},
};

// Works on tables whose entries have format and description fields. The result points to a string
// literal, so callers must copy it before handing it out as a text to be freed.
template <typename Table>
const char *lookup(const Table &table, std::string_view key) {
  for (const auto &entry : table) {
    if (key == entry.format) return entry.description;
  }
  return nullptr;
}

// Expects a media type that is_raw accepts: whatever is neither audio nor video is treated as text
// at the end. The result is never taken from the structure itself but is a new text.
gchar *raw_description(const TlxStructure *s, std::string_view media_type) {
  const char *format = tlx_structure_get_string(s, "format");
  if (media_type == "audio/x-raw") {
    // A NULL format must not reach lookup, since a string_view cannot be built from a null
    // pointer. An unlisted audio format gives plain "Raw audio" without naming the format.
    const char *layout = format ? lookup(kAudioLayouts, format) : nullptr;
    return g_strdup(layout ? layout : "Raw audio");
  }
  if (media_type == "video/x-raw") {
    const char *layout = format ? lookup(kVideoLayouts, format) : nullptr;
    // Three outcomes: "I420" is in the table and gives its text, an unlisted "ABCD" gives
    // "Uncompressed video (ABCD)", and a missing format gives "Uncompressed video".
    return layout ? g_strdup(layout) : format ? g_strdup_printf("Uncompressed video (%s)", format)
                                              : g_strdup("Uncompressed video");
  }
  // Unlike the table lookups this ignores case, so "UTF8" matches too, but "utf-8" with a hyphen
  // does not and becomes "Raw text".
  if (format && g_ascii_strcasecmp(format, "utf8") == 0) return g_strdup("UTF-8 text");  // text/x-raw
  return g_strdup("Raw text");
}

gchar *mpeg_audio_description(const TlxStructure *s) {
  // The zeros stand for absent fields: without a usable mpegversion no branch below matches and
  // the result is "MPEG audio".
  int version = 0, layer = 0;
  tlx_structure_get_int(s, "mpegversion", &version);
  // The layer is read only for version 1 and must lie in 1 to 3. Version 1 with layer 2 gives
  // "MPEG-1 Layer 2 (MP2)"; version 1 with layer 4 or none falls through to "MPEG audio".
  if (version == 1 && tlx_structure_get_int(s, "layer", &layer) && layer >= 1 && layer <= 3) {
    return layer == 3 ? g_strdup("MPEG-1 Layer 3 (MP3)") : g_strdup_printf("MPEG-1 Layer %d (MP%d)", layer, layer);
  }
  // The layer plays no part here: version 4 gives "MPEG-4 AAC".
  if (version == 2 || version == 4) return g_strdup_printf("MPEG-%d AAC", version);
  return g_strdup("MPEG audio");
}

bool is_raw(std::string_view media_type) {
  return media_type == "audio/x-raw" || media_type == "video/x-raw" || media_type == "text/x-raw";
}

// The description of one fixed structure, or NULL.
gchar *describe(const TlxStructure *s) {
  // The view borrows the structure's name, so it is used only while the structure is alive.
  const std::string_view media_type = tlx_structure_get_name(s);
  if (is_raw(media_type)) return raw_description(s, media_type);
  if (media_type == "audio/mpeg") return mpeg_audio_description(s);
  for (const FormatName &entry : kFormats) {
    if (media_type == entry.media_type) return g_strdup(entry.description);
  }
  return nullptr;
}

// The returned structure still belongs to caps: callers neither free it nor use it after caps is
// gone. The NULL test has to come before the fixed test.
const TlxStructure *single_fixed_structure(const TlxCaps *caps) {
  if (!caps || !tlx_caps_is_fixed(caps)) return nullptr;
  return tlx_caps_get_structure(caps, 0);
}

// Caps of audio/x-vorbis with job "encoder" give "Vorbis encoder"; an unlisted audio/x-foo with
// "decoder" gives "audio/x-foo decoder". Only NULL or unfixed caps give NULL.
gchar *with_job(const TlxCaps *caps, const char *job) {
  const TlxStructure *s = single_fixed_structure(caps);
  if (!s) return nullptr;
  // describe returns an owned text that is copied into the result below, so it is released on
  // leaving the function; g_autofree accepts the NULL of an unknown type.
  g_autofree gchar *codec = describe(s);
  return g_strdup_printf("%s %s", codec ? codec : tlx_structure_get_name(s), job);
}

}  // namespace

gchar *tlx_pb_utils_get_codec_description(const TlxCaps *caps) {
  const TlxStructure *s = single_fixed_structure(caps);
  return s ? describe(s) : nullptr;
}

gchar *tlx_pb_utils_get_decoder_description(const TlxCaps *caps) { return with_job(caps, "decoder"); }
gchar *tlx_pb_utils_get_encoder_description(const TlxCaps *caps) { return with_job(caps, "encoder"); }

gchar *tlx_pb_utils_get_source_description(const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, nullptr);
  // The ASCII form ignores the locale, so "file" becomes "FILE" even where the local rules
  // upper-case "i" differently. The -1 means the text ends at its NUL.
  g_autofree gchar *upper = g_ascii_strup(protocol, -1);
  return g_strdup_printf("%s protocol source", upper);
}

gchar *tlx_pb_utils_get_sink_description(const gchar *protocol) {
  g_return_val_if_fail(protocol != nullptr, nullptr);
  g_autofree gchar *upper = g_ascii_strup(protocol, -1);
  return g_strdup_printf("%s protocol sink", upper);
}

// The factory name goes in unchanged, without upper-casing and without checking that such an
// element exists.
gchar *tlx_pb_utils_get_element_description(const gchar *factory_name) {
  g_return_val_if_fail(factory_name != nullptr, nullptr);
  return g_strdup_printf("Telixa element %s", factory_name);
}
