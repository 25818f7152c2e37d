/*
 * Turns parsed Matroska metadata into framework objects: caps for a track, tag lists, a table of
 * contents and a duration. Caps come from one of three raw paths (PCM, uncompressed video, UTF-8
 * text) or else from the codec table, and the PCM table also gives the frame size, so both agree
 * on which PCM layouts are read here. Tags are sorted by the track UIDs they carry: a match puts
 * them in that track's list, no UIDs at all in the global list. Nothing is kept between calls, and
 * the objects returned are the caller's to release.
 */
#include "mkv_streams.h"

#include <tlx/audio/audio_info.h>
#include <tlx/buffer.h>
#include <tlx/datetime.h>
#include <tlx/sample.h>
#include <tlx/video/video_info.h>

#include <cmath>
#include <numeric>
#include <string_view>

namespace tlx::mkv {

namespace {

struct PcmCodec {
  std::string_view codec_id;
  std::uint64_t bit_depth;
  TlxAudioFormat format;
};
// Id and bit depth must both match a row. A_PCM/INT/BIG at 24 bits has none, so track_caps passes
// it on as a codec that is not raw and audio_frame_bytes gives 0; a new row changes both.
constexpr PcmCodec kPcmCodecs[] = {
    {"A_PCM/INT/LIT", 8, TLX_AUDIO_FORMAT_U8},      {"A_PCM/INT/LIT", 16, TLX_AUDIO_FORMAT_S16LE},
    {"A_PCM/INT/LIT", 24, TLX_AUDIO_FORMAT_S24LE},  {"A_PCM/INT/LIT", 32, TLX_AUDIO_FORMAT_S32LE},
    {"A_PCM/INT/BIG", 16, TLX_AUDIO_FORMAT_S16BE},  {"A_PCM/FLOAT/IEEE", 32, TLX_AUDIO_FORMAT_F32LE},
    {"A_PCM/FLOAT/IEEE", 64, TLX_AUDIO_FORMAT_F64LE},
};

struct ColourSpace {
  std::string_view fourcc;
  TlxVideoFormat format;
};
constexpr ColourSpace kColourSpaces[] = {
    {"I420", TLX_VIDEO_FORMAT_I420}, {"IYUV", TLX_VIDEO_FORMAT_I420}, {"Y42B", TLX_VIDEO_FORMAT_Y42B},
    {"Y444", TLX_VIDEO_FORMAT_Y444}, {"Y800", TLX_VIDEO_FORMAT_GRAY8}, {"GREY", TLX_VIDEO_FORMAT_GRAY8},
    {"UYVY", TLX_VIDEO_FORMAT_UYVY},
};

// Codecs read elsewhere, for the missing-decoder message.
struct CodecCaps {
  std::string_view codec_id;
  const char *caps;
};
// Ids are compared whole, so a longer id that starts with "A_AAC" misses this table and gets the
// generic caps. Only the text here goes into the caps: no rate, size or codec setup data is added.
constexpr CodecCaps kCodecCaps[] = {
    {"A_FLAC", "audio/x-flac"},
    {"A_VORBIS", "audio/x-vorbis"},
    {"A_OPUS", "audio/x-opus"},
    {"A_AAC", "audio/mpeg, mpegversion=(int)4"},
    {"A_MPEG/L3", "audio/mpeg, mpegversion=(int)1, layer=(int)3"},
    {"A_AC3", "audio/x-ac3"},
    {"V_MPEG4/ISO/AVC", "video/x-h264"},
    {"V_MPEGH/ISO/HEVC", "video/x-h265"},
    {"V_VP8", "video/x-vp8"},
    {"V_VP9", "video/x-vp9"},
    {"V_AV1", "video/x-av1"},
    {"V_MJPEG", "image/jpeg"},
    {"S_TEXT/ASS", "application/x-ass"},
    {"S_TEXT/SSA", "application/x-ssa"},
    {"S_TEXT/WEBVTT", "application/x-subtitle-vtt"},
};

const PcmCodec *pcm_codec(const Track &track) {
  for (const PcmCodec &codec : kPcmCodecs) {
    if (codec.codec_id == track.codec_id && codec.bit_depth == track.bit_depth) return &codec;
  }
  return nullptr;
}

TlxCaps *audio_caps(const Track &track, TlxAudioFormat format) {
  const double rate = track.sampling_frequency;
  // Written as a negated range so that NaN, which fails every comparison, is refused too. A
  // fractional rate such as 11025.5 is refused rather than rounded, and the upper bounds keep both
  // casts below in range.
  if (!(rate >= 1 && rate <= G_MAXINT && rate == std::floor(rate)) || track.channels > G_MAXINT) return nullptr;
  TlxAudioInfo info;
  tlx_audio_info_init(&info);
  if (!tlx_audio_info_set_format(&info, format, static_cast<gint>(rate), static_cast<gint>(track.channels), nullptr)) {
    return nullptr;
  }
  return tlx_audio_info_to_caps(&info);
}

// 1e9 / ns per frame, as the nearest fraction with denominator 1 or 1001.
void frame_rate(std::uint64_t default_duration, gint *num, gint *den) {
  *num = 0;
  *den = 1;
  if (default_duration == 0) return;
  const double fps = 1e9 / static_cast<double>(default_duration);
  // The whole rate is tried first, within 0.1 %. 40000000 ns gives 25/1. 33366667 ns is about
  // 29.97 fps, for which 30/1 falls just outside the tolerance, so the second pass gives
  // 30000/1001.
  for (gint d : {1, 1001}) {
    const double n = std::round(fps * d);
    if (n >= 1 && n <= G_MAXINT && std::fabs(n / d - fps) < 1e-3 * fps) {
      *num = static_cast<gint>(n);
      *den = d;
      return;
    }
  }
  *num = static_cast<gint>(std::min(std::round(fps * 1000), static_cast<double>(G_MAXINT)));
  *den = 1000;
}

TlxCaps *video_caps(const Track &track) {
  TlxVideoFormat format = TLX_VIDEO_FORMAT_UNKNOWN;
  for (const ColourSpace &space : kColourSpaces) {
    if (space.fourcc == track.colour_space) format = space.format;
  }
  // Sizes are checked before they are narrowed to gint below. An unlisted colour space also ends
  // here, so an uncompressed track then has no caps at all.
  if (format == TLX_VIDEO_FORMAT_UNKNOWN || track.width > G_MAXINT || track.height > G_MAXINT) return nullptr;
  TlxVideoInfo info;
  tlx_video_info_init(&info);
  if (!tlx_video_info_set_format(&info, format, static_cast<gint>(track.width), static_cast<gint>(track.height))) {
    return nullptr;
  }
  frame_rate(track.default_duration, &info.fps_n, &info.fps_d);
  // The display size gives the pixel shape: (dw / w) / (dh / h).
  if (track.display_width > 0 && track.display_height > 0 && track.display_width <= G_MAXINT &&
      track.display_height <= G_MAXINT) {
    // Each factor is at most G_MAXINT, so the products fit in 64 bits. For 720x576 shown at
    // 1024x576, n is 589824 and d is 414720; their divisor 9216 leaves a pixel shape of 64/45.
    std::uint64_t n = track.display_width * track.height, d = track.display_height * track.width;
    const std::uint64_t g = std::gcd(n, d);
    // g is 0 only when both products are, and dividing by it must be avoided. A ratio too large
    // for gint leaves the pixel shape as it was.
    if (g != 0 && n / g <= G_MAXINT && d / g <= G_MAXINT) {
      info.par_n = static_cast<gint>(n / g);
      info.par_d = static_cast<gint>(d / g);
    }
  }
  return tlx_video_info_to_caps(&info);
}

TlxCaps *codec_caps(const Track &track) {
  for (const CodecCaps &codec : kCodecCaps) {
    if (codec.codec_id == track.codec_id) return tlx_caps_from_string(codec.caps);
  }
  // A codec outside the table still gets caps, with its id as a field, so that it can be told
  // apart from other unknown codecs.
  return tlx_caps_new_simple("application/x-matroska-codec", "codec-id", G_TYPE_STRING, track.codec_id.c_str(),
                             nullptr);
}

struct TagName {
  std::string_view name;
  const char *tag;
};
constexpr TagName kTagNames[] = {
    {"TITLE", TLX_TAG_TITLE},     {"ARTIST", TLX_TAG_ARTIST}, {"ALBUM", TLX_TAG_ALBUM},
    {"COMMENT", TLX_TAG_COMMENT}, {"GENRE", TLX_TAG_GENRE},   {"ENCODER", TLX_TAG_ENCODER},
};

// Adds the simple tags we have names for; dates as dates.
void add_tags(TlxTagList *list, const std::vector<SimpleTag> &tags) {
  for (const SimpleTag &simple : tags) {
    // All three names feed one date tag with REPLACE, so the last one that parses wins. A value
    // that does not parse is dropped and leaves an earlier date in place.
    if (simple.name == "DATE_RELEASED" || simple.name == "DATE" || simple.name == "DATE_RECORDED") {
      TlxDateTime *date = tlx_date_time_new_from_iso8601_string(simple.value.c_str());
      if (date) {
        tlx_tag_list_add(list, TLX_TAG_MERGE_REPLACE, TLX_TAG_DATE_TIME, date, nullptr);
        tlx_date_time_unref(date);
      }
      continue;
    }
    for (const TagName &name : kTagNames) {
      // With length -1 the check stops at the first NUL, just where c_str() ends for the list.
      // Invalid UTF-8 is dropped, and APPEND keeps repeated names, such as two ARTIST tags, side
      // by side.
      if (name.name == simple.name && g_utf8_validate(simple.value.data(), -1, nullptr)) {
        tlx_tag_list_add(list, TLX_TAG_MERGE_APPEND, name.tag, simple.value.c_str(), nullptr);
      }
    }
  }
}

// Wraps the file in a sample: a copy of its bytes, its media type as caps, and its name and
// description in the info structure. The sample takes over info, which is why only the sample,
// buffer and caps are released at the end.
void add_attachment(TlxTagList *list, const Attachment &file) {
  const std::string media_type = file.media_type.empty() ? "application/octet-stream" : file.media_type;
  TlxCaps *caps = tlx_caps_from_string(media_type.c_str());
  // A media type that cannot be parsed as caps falls back here, but the image test below still
  // looks at the original text, so such a file can still be listed as an image.
  if (!caps) caps = tlx_caps_new_empty_simple("application/octet-stream");
  TlxStructure *info = tlx_structure_new("attachment", "filename", G_TYPE_STRING, file.name.c_str(), "description",
                                         G_TYPE_STRING, file.description.c_str(), nullptr);
  TlxBuffer *buffer = tlx_buffer_new_memdup(file.data.data(), file.data.size());
  TlxSample *sample = tlx_sample_new(buffer, caps, nullptr, info);
  const bool image = media_type.rfind("image/", 0) == 0;
  tlx_tag_list_add(list, TLX_TAG_MERGE_APPEND, image ? TLX_TAG_IMAGE : "attachment", sample, nullptr);
  tlx_mini_object_unref(TLX_MINI_OBJECT_CAST(sample));
  tlx_buffer_unref(buffer);
  tlx_caps_unref(caps);
}

bool aims_at(const Tag &tag, std::uint64_t uid) {
  for (std::uint64_t target : tag.track_uids) {
    if (target == uid) return true;
  }
  return false;
}

// Builds the entry and, by recursion, its sub-entries; each child is handed to its parent and not
// released here. A chapter without a UID is named by its place, counted from 1: the first child of
// "edition1.2" becomes "edition1.2.1", while under a parent with UID "42" it becomes "42.1".
TlxTocEntry *chapter_entry(const Chapter &chapter, const std::string &fallback_uid) {
  const std::string uid = chapter.uid.empty() ? fallback_uid : chapter.uid;
  TlxTocEntry *entry = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_CHAPTER, uid.c_str());
  // The start is capped first, since a larger value would turn negative in the cast.
  tlx_toc_entry_set_start_stop_times(entry, static_cast<gint64>(std::min<std::uint64_t>(chapter.start, G_MAXINT64)),
                                     chapter.end);
  if (!chapter.title.empty() && g_utf8_validate(chapter.title.data(), -1, nullptr)) {
    tlx_toc_entry_set_tags(entry, tlx_tag_list_new(TLX_TAG_TITLE, chapter.title.c_str(), nullptr));
  }
  for (std::size_t i = 0; i < chapter.children.size(); ++i) {
    tlx_toc_entry_append_sub_entry(entry, chapter_entry(chapter.children[i], uid + "." + std::to_string(i + 1)));
  }
  return entry;
}

}  // namespace

// raw is set before the parameters are looked at and stays true when audio_caps or video_caps
// returns NULL, so a caller can tell a raw track with unusable parameters from a codec to be
// decoded elsewhere. PCM without a table row falls through to codec_caps, with raw false.
TlxCaps *track_caps(const Track &track, bool *raw) {
  *raw = true;
  if (track.type == static_cast<std::uint64_t>(TrackType::kAudio) && track.codec_id.rfind("A_PCM/", 0) == 0) {
    const PcmCodec *pcm = pcm_codec(track);
    if (pcm) return audio_caps(track, pcm->format);
  }
  if (track.type == static_cast<std::uint64_t>(TrackType::kVideo) && track.codec_id == "V_UNCOMPRESSED") {
    return video_caps(track);
  }
  if (track.codec_id == "S_TEXT/UTF8") return tlx_caps_new_simple("text/x-raw", "format", G_TYPE_STRING, "utf8", nullptr);
  *raw = false;
  return codec_caps(track);
}

std::size_t audio_frame_bytes(const Track &track) {
  const PcmCodec *pcm = pcm_codec(track);
  // The channel limit keeps the result at 512 bytes or less (64 channels of 8 bytes). Stereo at 24
  // bits gives 2 * 3 = 6.
  if (!pcm || track.channels == 0 || track.channels > 64) return 0;
  return static_cast<std::size_t>(track.channels * (pcm->bit_depth / 8));
}

TlxTagList *track_tags(const Metadata &metadata, const Track &track) {
  TlxTagList *list = tlx_tag_list_new_empty();
  if (!track.language.empty() && track.language != "und" && g_utf8_validate(track.language.data(), -1, nullptr)) {
    tlx_tag_list_add(list, TLX_TAG_MERGE_REPLACE, TLX_TAG_LANGUAGE_CODE, track.language.c_str(), nullptr);
  }
  if (!track.name.empty() && g_utf8_validate(track.name.data(), -1, nullptr)) {
    tlx_tag_list_add(list, TLX_TAG_MERGE_REPLACE, TLX_TAG_TITLE, track.name.c_str(), nullptr);
  }
  // Runs after the track's name was added, so a TITLE aimed at the track is appended behind the
  // name and does not replace it.
  for (const Tag &tag : metadata.tags) {
    if (aims_at(tag, track.uid)) add_tags(list, tag.tags);
  }
  return list;
}

TlxTagList *global_tags(const Metadata &metadata) {
  TlxTagList *list = tlx_tag_list_new_empty();
  tlx_tag_list_set_scope(list, TLX_TAG_SCOPE_GLOBAL);
  if (!metadata.info.title.empty() && g_utf8_validate(metadata.info.title.data(), -1, nullptr)) {
    tlx_tag_list_add(list, TLX_TAG_MERGE_REPLACE, TLX_TAG_TITLE, metadata.info.title.c_str(), nullptr);
  }
  tlx_tag_list_add(list, TLX_TAG_MERGE_REPLACE, TLX_TAG_CONTAINER_FORMAT, "Matroska", nullptr);
  for (const Tag &tag : metadata.tags) {
    // A Tag that names only UIDs of no existing track ends up neither here nor in a track's list.
    if (tag.track_uids.empty()) add_tags(list, tag.tags);
  }
  for (const Attachment &file : metadata.attachments) add_attachment(list, file);
  return list;
}

TlxToc *chapters_toc(const Metadata &metadata) {
  if (metadata.editions.empty()) return nullptr;
  TlxToc *toc = tlx_toc_new(TLX_TOC_SCOPE_GLOBAL);
  for (std::size_t e = 0; e < metadata.editions.size(); ++e) {
    const Edition &edition = metadata.editions[e];
    // An edition without a UID is named by its position, and its chapters build on that name: the
    // second edition is "edition2" and its first chapter "edition2.1". The entry is filled before
    // the table of contents takes it over.
    const std::string uid = edition.uid.empty() ? "edition" + std::to_string(e + 1) : edition.uid;
    TlxTocEntry *entry = tlx_toc_entry_new(TLX_TOC_ENTRY_TYPE_EDITION, uid.c_str());
    for (std::size_t c = 0; c < edition.chapters.size(); ++c) {
      tlx_toc_entry_append_sub_entry(entry, chapter_entry(edition.chapters[c], uid + "." + std::to_string(c + 1)));
    }
    tlx_toc_append_entry(toc, entry);
  }
  return toc;
}

TlxClockTime duration(const Info &info) {
  // The negated tests here and below turn NaN away along with negative and too large values. The
  // duration counts timestamp units: 1234.5 at a scale of 1000000 gives 1234500000 ns. The 9.2e18
  // limit lies just under the largest signed 64-bit value, so llround cannot overflow.
  if (!(info.duration >= 0)) return TLX_CLOCK_TIME_NONE;
  const double ns = info.duration * static_cast<double>(info.timestamp_scale);
  if (!(ns < 9.2e18)) return TLX_CLOCK_TIME_NONE;
  return static_cast<TlxClockTime>(std::llround(ns));
}

}  // namespace tlx::mkv
