// The Matroska stream as its bytes arrive: the EBML header, then one
// Segment whose children are read whole (SeekHead before the first
// Cluster, Info, Tracks, Tags, Chapters, Attachments), skipped (Cues, Void
// and all others), or entered (Cluster, whose Timestamp, SimpleBlocks and
// BlockGroups are read whole, one at a time). Blocks become frames with
// their track, time and key flag; laced blocks give one frame per lace.
//
// A Segment or Cluster of unknown size (written to a pipe or live) ends
// where an element that cannot be its child begins: a Cluster at the next
// element of the Segment's own (another Cluster, Cues, Tags...) or at the
// next EBML header, a Segment at the next EBML header; either at the end
// of the stream. A Cluster of unknown size in a Segment of known size also
// ends with the Segment.
//
// A SeekHead may place Tags, Chapters, Attachments or another SeekHead
// after the media data (where a writer that knows them last puts them).
// When the first Cluster begins, the reader asks its sink for the bytes at
// each such place (on_seek) and reads the element there before it goes
// back to the Cluster, so that the first metadata already holds them; the
// elements read ahead are passed over when the stream reaches them. Only
// places past the first Cluster, within the stream's size and not read yet
// are visited, at most kMaxReadAhead of them, so that SeekHeads pointing at
// themselves, backwards or at each other end.
//
// After a seek the reader may scan to a time: a Cluster that starts at or
// before it and is at least kMinHop long is passed over by a byte seek to
// the next Cluster's header (its Timestamp is all that is read of it),
// until one starts after the time; the reader then goes back to the first
// one passed over that may hold a block lasting to the time (one starting
// up to a look-back time before it). Smaller Clusters are read through,
// which costs less than a seek, unless one needed before was passed over.
//
// Memory stays bounded: bytes are held only while an element read whole
// is incomplete, and no element read whole may exceed kMaxWholeElement.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ebml_format.h"
#include "mkv_metadata.h"

namespace tlx::mkv {

constexpr std::uint64_t kMaxWholeElement = 64u << 20;
constexpr std::size_t kMaxReadAhead = 16;
constexpr std::uint64_t kMinHop = 256u << 10;
constexpr std::int64_t kNoScan = std::numeric_limits<std::int64_t>::min();

struct Metadata {
  Info info;
  std::vector<Track> tracks;
  std::vector<Tag> tags;
  std::vector<Edition> editions;
  std::vector<Attachment> attachments;
  // A SeekHead was read and every Tags, Chapters, Attachments and SeekHead
  // element it places after the first Cluster was read ahead: reading on
  // to the end of the stream would find no more of them.
  bool complete = false;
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
  // Asks for the stream's bytes from offset on, to read ahead: true when
  // they will come (the sink then calls resume_at(offset) before pushing
  // them; bytes pushed meanwhile are dropped), false when the stream does
  // not seek.
  virtual bool on_seek(std::uint64_t offset) {
    (void)offset;
    return false;
  }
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
  // Takes up the stream at a cluster's header at offset (after a seek),
  // scanning on to the time scan_to (ns) unless it is kNoScan; look_back
  // (ns) is the longest a block lasts, so that the clusters holding blocks
  // that start that long before scan_to and last to it are read too.
  void restart_at(std::uint64_t offset, std::int64_t scan_to = kNoScan, std::int64_t look_back = 0);
  // Takes up the stream at offset, where on_seek asked for it (not from
  // within a call of the sink).
  void resume_at(std::uint64_t offset);
  // The stream's length in bytes: elements read ahead must end within it.
  void set_stream_size(std::uint64_t size) { stream_size_ = size; }
  void reset();

  const std::string &error() const { return error_; }
  const Metadata &metadata() const { return metadata_; }
  bool announced() const { return announced_; }
  std::uint64_t position() const { return position_; }

 private:
  // kAhead: at one element a SeekHead placed, read out of order.
  enum class Level { kTop, kSegment, kCluster, kAhead };
  enum class Ahead { kNotYet, kAway, kReturning, kDone };

  // Parses from bytes (which start at position_); the count used.
  std::size_t parse(ebml::Bytes bytes);
  bool step(ebml::Bytes bytes, std::size_t *used);
  bool ends_open_parent(const ebml::Header &header);
  bool open_element(const ebml::Header &header, std::size_t *used);
  bool enter_segment(const ebml::Header &header, std::uint64_t end, std::size_t *used);
  bool enter_cluster(const ebml::Header &header, std::uint64_t end, std::size_t *used);
  bool element(const ebml::Header &header, ebml::Bytes bytes, std::size_t *used);
  bool whole(const ebml::Header &header, ebml::Bytes bytes, std::size_t *used);
  bool take_whole(std::uint32_t id, ebml::Bytes payload);
  bool read_ebml_header(ebml::Bytes payload);
  bool read_block_group(ebml::Bytes payload);
  bool read_block(ebml::Bytes payload, bool simple, bool key, std::uint64_t duration);
  bool announce();
  void take_seek_head(ebml::Bytes payload);
  bool start_reading_ahead();
  bool step_ahead(ebml::Bytes bytes, std::size_t *used);
  void take_ahead(std::uint32_t id, ebml::Bytes payload);
  bool next_place();
  bool read_ahead_at(std::uint64_t offset) const;
  bool scan_cluster(std::int64_t time);
  bool end_scan();
  bool go_back_to(std::uint64_t cluster);
  void add_place(std::uint64_t offset);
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
  std::uint64_t segment_end_ = 0;  // the largest offset for a Segment of unknown size
  std::uint64_t cluster_end_ = 0;  // a Cluster of unknown size: its Segment's end
  bool segment_open_ = false;      // the Segment's size is unknown
  bool cluster_open_ = false;      // the Cluster's size is unknown
  std::uint64_t cluster_start_ = 0;  // offset of the current cluster's header
  std::int64_t cluster_time_ = 0;    // in timestamp units
  // Reading ahead.
  std::uint64_t segment_start_ = 0;  // offset of the Segment's payload
  std::uint64_t stream_size_ = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> listed_;  // offsets the SeekHeads read before the first cluster give
  std::vector<std::uint64_t> places_;  // still to visit, the nearest last
  std::vector<std::uint64_t> read_ahead_;  // offsets of the elements read ahead
  std::uint64_t first_cluster_ = 0;
  std::size_t visits_ = 0;
  Ahead ahead_ = Ahead::kNotYet;
  bool seen_seek_head_ = false;
  bool missed_ = false;    // a place was not read (a fault there, or no seeking)
  bool awaiting_ = false;  // bytes until resume_at belong to the place left
  // Scanning to a time after a seek.
  bool scanning_ = false;
  std::int64_t scan_to_ = 0;
  std::int64_t scan_back_to_ = 0;  // the blocks holding scan_to_ start after this time
  std::optional<std::uint64_t> go_back_;  // the first cluster needed that was passed over
};

}  // namespace tlx::mkv
