// The Matroska stream as its bytes arrive: the EBML header, then one
// Segment whose children are read whole (Info, Tracks, Tags, Chapters,
// Attachments), skipped (SeekHead, Cues, Void and all others), or entered
// (Cluster, whose Timestamp, SimpleBlocks and BlockGroups are read whole,
// one at a time). Blocks become frames with their track, time and key flag;
// laced blocks give one frame per lace.
//
// Memory stays bounded: bytes are held only while an element read whole
// is incomplete, and no element read whole may exceed kMaxWholeElement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ebml_format.h"
#include "mkv_metadata.h"

namespace tlx::mkv {

constexpr std::uint64_t kMaxWholeElement = 64u << 20;

struct Metadata {
  Info info;
  std::vector<Track> tracks;
  std::vector<Tag> tags;
  std::vector<Edition> editions;
  std::vector<Attachment> attachments;
};

struct Frame {
  std::uint64_t track = 0;     // the track number
  std::int64_t time = 0;       // ns; may be negative before the segment's start
  std::uint64_t duration = 0;  // ns, 0 unknown
  bool key = false;
  ebml::Bytes data;  // valid during the call only
};

// What the reader tells its user, on the thread that feeds it.
class ReaderSink {
 public:
  virtual ~ReaderSink() = default;
  // The metadata, first when the first cluster begins (the tracks are then
  // known), again when Tags, Chapters or Attachments come later.
  virtual void on_metadata(const Metadata &metadata, bool update) = 0;
  // The cluster whose header is at byte offset has this time (ns).
  virtual void on_cluster(std::uint64_t offset, std::int64_t time) = 0;
  // false stops the reader (kStopped).
  virtual bool on_frame(const Frame &frame) = 0;
};

enum class Status { kOk, kStopped, kError };

class Reader {
 public:
  explicit Reader(ReaderSink *sink) : sink_(sink) {}

  // The next bytes of the stream.
  Status push(ebml::Bytes bytes);
  // No more bytes will come: kError when the stream stops inside an
  // element, or before any track was announced.
  Status finish();
  // Takes up the stream at a cluster's header at offset (after a seek).
  void restart_at(std::uint64_t offset);
  void reset();

  const std::string &error() const { return error_; }
  const Metadata &metadata() const { return metadata_; }
  bool announced() const { return announced_; }
  std::uint64_t position() const { return position_; }

 private:
  enum class Level { kTop, kSegment, kCluster };

  // Parses from bytes (which start at position_); the count used.
  std::size_t parse(ebml::Bytes bytes);
  bool step(ebml::Bytes bytes, std::size_t *used);
  bool element(const ebml::Header &header, ebml::Bytes bytes, std::size_t *used);
  bool whole(const ebml::Header &header, ebml::Bytes bytes, std::size_t *used);
  bool take_whole(std::uint32_t id, ebml::Bytes payload);
  bool read_ebml_header(ebml::Bytes payload);
  bool read_block_group(ebml::Bytes payload);
  bool read_block(ebml::Bytes payload, bool simple, bool key, std::uint64_t duration);
  bool announce();
  bool fail(std::string reason);
  std::uint64_t parent_end() const;

  ReaderSink *sink_;
  Metadata metadata_;
  std::string error_;
  Status status_ = Status::kOk;
  std::vector<std::uint8_t> held_;  // an incomplete element read whole, from position_
  std::uint64_t position_ = 0;      // stream offset of the next byte to parse
  std::uint64_t skip_ = 0;          // bytes still to pass over
  Level level_ = Level::kTop;
  bool seen_ebml_ = false;
  bool announced_ = false;
  std::uint64_t segment_end_ = 0;
  std::uint64_t cluster_end_ = 0;
  std::uint64_t cluster_start_ = 0;  // offset of the current cluster's header
  std::int64_t cluster_time_ = 0;    // in timestamp units
};

}  // namespace tlx::mkv
