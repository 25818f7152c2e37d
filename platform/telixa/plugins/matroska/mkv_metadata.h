// What the top-level elements of a Matroska segment say about the file,
// other than its media data: Info, Tracks, Tags, Chapters, Attachments.
// Each is read from its payload held whole; the readers are plain
// functions so that tests and the fuzz target reach them without a
// pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ebml_format.h"

namespace tlx::mkv {

constexpr std::uint64_t kDefaultTimestampScale = 1000000;  // ns per timestamp unit

struct Info {
  std::uint64_t timestamp_scale = kDefaultTimestampScale;
  double duration = -1;  // in timestamp units; < 0 unknown
  std::string title;
};

enum class TrackType : std::uint64_t { kVideo = 1, kAudio = 2, kSubtitle = 0x11 };

struct Track {
  std::uint64_t number = 0;  // as blocks name it, >= 1
  std::uint64_t uid = 0;
  std::uint64_t type = 0;  // a TrackType, or another value
  std::string codec_id;
  std::string language = "eng";  // the format's default when absent
  std::string name;
  std::uint64_t default_duration = 0;  // ns per frame, 0 unknown
  // Video.
  std::uint64_t width = 0, height = 0;
  std::uint64_t display_width = 0, display_height = 0;  // 0: as the pixels
  std::string colour_space;                             // a FourCC, for V_UNCOMPRESSED
  // Audio.
  double sampling_frequency = 8000;
  std::uint64_t channels = 1;
  std::uint64_t bit_depth = 0;
};

struct SimpleTag {
  std::string name;  // upper case by convention: "TITLE", "ARTIST"
  std::string value;
};

struct Tag {
  std::vector<std::uint64_t> track_uids;  // empty: the whole file
  std::vector<SimpleTag> tags;
};

struct Chapter {
  std::string uid;          // ChapterStringUID, else the ChapterUID in decimal
  std::uint64_t start = 0;  // ns, not scaled
  std::int64_t end = -1;    // ns, -1 unknown
  std::string title;        // the first ChapString
  std::vector<Chapter> children;
};

struct Edition {
  std::string uid;
  std::vector<Chapter> chapters;
};

struct Attachment {
  std::string name;
  std::string media_type;
  std::string description;
  std::vector<std::uint8_t> data;
};

// A SeekHead's entry: where an element of the Segment is.
struct SeekEntry {
  std::uint32_t id = 0;        // the element's ID, marker bits kept
  std::uint64_t position = 0;  // bytes from the start of the Segment's payload
};

// Each reader returns false with a one-line reason in *error when a child
// runs past its parent or a value has a length its type does not allow;
// unknown children are skipped. Success only means no fault was found.
bool read_info(ebml::Bytes payload, Info *info, std::string *error);
bool read_tracks(ebml::Bytes payload, std::vector<Track> *tracks, std::string *error);
bool read_tags(ebml::Bytes payload, std::vector<Tag> *tags, std::string *error);
// Chapter atoms nest at most ebml::kMaxDepth levels deep.
bool read_chapters(ebml::Bytes payload, std::vector<Edition> *editions, std::string *error);
bool read_attachments(ebml::Bytes payload, std::vector<Attachment> *attachments, std::string *error);
// Entries without an ID or a position are left out.
bool read_seek_head(ebml::Bytes payload, std::vector<SeekEntry> *entries, std::string *error);

}  // namespace tlx::mkv
