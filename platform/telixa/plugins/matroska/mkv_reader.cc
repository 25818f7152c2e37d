#include "mkv_reader.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>

namespace tlx::mkv {

namespace {

using ebml::Bytes;
namespace id = ebml::id;

constexpr std::uint8_t kKeyFlag = 0x80;  // SimpleBlock flags: a key frame
constexpr int kLacingShift = 1;          // flags bits 1-2: the lacing
constexpr std::uint8_t kLacingMask = 0x3;
enum Lacing { kNoLacing = 0, kXiphLacing = 1, kFixedLacing = 2, kEbmlLacing = 3 };

// The children of a Segment, and the EBML header and Segment of a stream
// chained after it: one of them ends a Cluster of unknown size.
bool ends_cluster(std::uint32_t element) {
  switch (element) {
    case id::kEbml:
    case id::kSegment:
    case id::kSeekHead:
    case id::kInfo:
    case id::kTracks:
    case id::kCluster:
    case id::kCues:
    case id::kTags:
    case id::kChapters:
    case id::kAttachments: return true;
    default: return false;
  }
}

// What a SeekHead may place after the media data for reading ahead.
bool is_read_ahead(std::uint32_t element) {
  return element == id::kTags || element == id::kChapters || element == id::kAttachments || element == id::kSeekHead;
}

// SeekHead entries kept before the first cluster; more are not followed.
constexpr std::size_t kMaxListed = 4 * kMaxReadAhead;

std::string id_text(std::uint32_t element) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", element);
  return text;
}

// units * scale in ns, held within int64.
std::int64_t scaled(std::int64_t units, std::uint64_t scale) {
  const __int128 ns = static_cast<__int128>(units) * scale;
  if (ns > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (ns < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(ns);
}

// time + step in ns, held at the end of the range instead of overflowing.
std::int64_t advanced(std::int64_t time, std::uint64_t step) {
  std::int64_t next = 0;
  if (step > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
      __builtin_add_overflow(time, static_cast<std::int64_t>(step), &next)) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return next;
}

// The sizes of the laces of a block's data (which starts with the lace
// count); false when they do not fit the data. *header: bytes before the
// first lace.
bool lace_sizes(int lacing, Bytes data, std::vector<std::size_t> *sizes, std::size_t *header) {
  if (data.empty()) return false;
  const std::size_t count = std::size_t{data[0]} + 1;
  std::size_t pos = 1, sum = 0;
  if (lacing == kFixedLacing) {
    const std::size_t rest = data.size() - 1;
    if (rest % count != 0) return false;
    sizes->assign(count, rest / count);
    *header = 1;
    return true;
  }
  std::uint64_t previous = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::uint64_t size = 0;
    if (lacing == kXiphLacing) {
      std::uint8_t b = 0;
      do {
        if (pos >= data.size()) return false;
        b = data[pos++];
        size += b;
      } while (b == 255);
    } else {
      std::uint64_t raw = 0;
      const std::size_t length = ebml::read_vint(data.subspan(pos), &raw);
      if (length == 0) return false;
      pos += length;
      if (i == 0) {
        size = raw;
      } else {
        // A signed difference: the raw value minus half its range.
        const std::int64_t bias = (std::int64_t{1} << (7 * length - 1)) - 1;
        const std::int64_t next = static_cast<std::int64_t>(previous) + static_cast<std::int64_t>(raw) - bias;
        if (next < 0) return false;
        size = static_cast<std::uint64_t>(next);
      }
      previous = size;
    }
    if (size > data.size()) return false;
    sizes->push_back(static_cast<std::size_t>(size));
    sum += static_cast<std::size_t>(size);
    if (sum > data.size()) return false;
  }
  if (pos > data.size() || sum > data.size() - pos) return false;
  sizes->push_back(data.size() - pos - sum);
  *header = pos;
  return true;
}

}  // namespace

void Reader::reset() {
  metadata_ = Metadata();
  error_.clear();
  status_ = Status::kOk;
  held_.clear();
  held_.shrink_to_fit();
  position_ = skip_ = 0;
  level_ = Level::kTop;
  seen_ebml_ = announced_ = false;
  segment_end_ = cluster_end_ = 0;
  segment_open_ = cluster_open_ = false;
  cluster_time_ = 0;
  segment_start_ = first_cluster_ = 0;
  stream_size_ = std::numeric_limits<std::uint64_t>::max();
  listed_.clear();
  places_.clear();
  read_ahead_.clear();
  visits_ = 0;
  ahead_ = Ahead::kNotYet;
  seen_seek_head_ = missed_ = awaiting_ = false;
  scanning_ = false;
  scan_to_ = scan_back_to_ = 0;
  go_back_.reset();
}

void Reader::restart_at(std::uint64_t offset, std::int64_t scan_to, std::int64_t look_back) {
  held_.clear();
  skip_ = 0;
  position_ = offset;
  level_ = Level::kSegment;
  cluster_open_ = false;
  awaiting_ = false;
  scanning_ = scan_to != kNoScan;
  scan_to_ = scan_to;
  const std::int64_t back = std::max<std::int64_t>(look_back, 0);
  scan_back_to_ = scan_to >= kNoScan + back ? scan_to - back : kNoScan;
  go_back_.reset();
  if (status_ == Status::kStopped) status_ = Status::kOk;
}

void Reader::resume_at(std::uint64_t offset) {
  held_.clear();
  skip_ = 0;
  position_ = offset;
  awaiting_ = false;
  if (ahead_ == Ahead::kAway) {
    level_ = Level::kAhead;
    return;
  }
  if (ahead_ == Ahead::kReturning) ahead_ = Ahead::kDone;
  level_ = Level::kSegment;
}

Status Reader::push(Bytes bytes) {
  // Bytes after a place left behind are not the ones asked for.
  if (status_ != Status::kOk || awaiting_) return status_;
  if (held_.empty()) {
    const std::size_t used = parse(bytes);
    if (status_ == Status::kOk && used < bytes.size()) held_.assign(bytes.begin() + used, bytes.end());
  } else {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    const std::size_t used = parse(held_);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(std::min(used, held_.size())));
  }
  if (awaiting_) held_.clear();
  return status_;
}

Status Reader::finish() {
  if (status_ != Status::kOk) return status_;
  if (level_ == Level::kAhead || awaiting_) {
    fail("the stream ends before the reader is back from reading ahead at byte " + std::to_string(position_));
  } else if (!held_.empty() || skip_ > 0) {
    fail("the stream ends inside an element, at byte " + std::to_string(position_ + held_.size()));
  } else if (level_ == Level::kCluster && !cluster_open_ && position_ < cluster_end_) {
    fail("the stream ends inside a cluster");
  } else if (level_ != Level::kTop && !segment_open_ && position_ < segment_end_) {
    fail("the stream ends " + std::to_string(segment_end_ - position_) + " bytes before its segment does");
  } else if (!seen_ebml_) {
    fail("the stream has no EBML header");
  } else {
    announce();
  }
  return status_;
}

bool Reader::fail(std::string reason) {
  error_ = std::move(reason);
  status_ = Status::kError;
  return false;
}

std::size_t Reader::parse(Bytes bytes) {
  std::size_t total = 0;
  while (status_ == Status::kOk) {
    std::size_t used = 0;
    if (!step(bytes.subspan(total), &used)) break;
    total += used;
    position_ += used;
  }
  return total;
}

std::uint64_t Reader::parent_end() const {
  switch (level_) {
    case Level::kCluster: return cluster_end_;
    case Level::kSegment: return segment_end_;
    default: return std::numeric_limits<std::uint64_t>::max();
  }
}

// One step: passes over skipped bytes, leaves a finished parent, or takes
// one element. false when more bytes are needed or on a fault.
bool Reader::step(Bytes bytes, std::size_t *used) {
  if (skip_ > 0) {
    const std::uint64_t n = std::min<std::uint64_t>(skip_, bytes.size());
    skip_ -= n;
    *used = static_cast<std::size_t>(n);
    return n > 0;
  }
  if (level_ == Level::kCluster && position_ >= cluster_end_) {
    level_ = Level::kSegment;
    return true;
  }
  if (level_ == Level::kSegment && position_ >= segment_end_) {
    level_ = Level::kTop;
    return true;
  }
  if (level_ == Level::kAhead) return step_ahead(bytes, used);
  ebml::Header header;
  std::string reason;
  switch (ebml::read_header(bytes, &header, &reason)) {
    case ebml::Read::kNeedMore: return false;
    case ebml::Read::kError: fail(reason + " (at byte " + std::to_string(position_) + ")"); return false;
    case ebml::Read::kOk: break;
  }
  if (ends_open_parent(header)) return true;
  const std::uint64_t end = parent_end();
  if (header.header_length > end - position_ || header.size > end - position_ - header.header_length) {
    fail("element " + id_text(header.id) + " of " + std::to_string(header.size) + " bytes at byte " +
         std::to_string(position_) + " runs past the end of its parent");
    return false;
  }
  if (header.unknown_size) return open_element(header, used);
  return element(header, bytes, used);
}

// An element that cannot be a child of the Cluster or Segment of unknown
// size being read ends it; the element is then read again one level up.
bool Reader::ends_open_parent(const ebml::Header &header) {
  if (level_ == Level::kCluster && cluster_open_ && ends_cluster(header.id)) {
    level_ = Level::kSegment;
    cluster_open_ = false;
    return true;
  }
  if (level_ == Level::kSegment && segment_open_ && (header.id == id::kEbml || header.id == id::kSegment)) {
    level_ = Level::kTop;
    segment_open_ = false;
    return true;
  }
  return false;
}

// Entering a Segment or a Cluster of unknown size; any other element must
// say how long it is, as nothing else tells where it ends.
bool Reader::open_element(const ebml::Header &header, std::size_t *used) {
  if (level_ == Level::kTop && header.id == id::kSegment && seen_ebml_) {
    return enter_segment(header, std::numeric_limits<std::uint64_t>::max(), used);
  }
  if (level_ == Level::kSegment && header.id == id::kCluster) {
    return start_reading_ahead() && enter_cluster(header, segment_end_, used);
  }
  if (scanning_ && !end_scan()) return false;
  if (!seen_ebml_) return fail("the stream does not start with an EBML header");
  return fail("element " + id_text(header.id) + " at byte " + std::to_string(position_) +
              " has an unknown size, which only a Segment or a Cluster may have");
}

bool Reader::enter_segment(const ebml::Header &header, std::uint64_t end, std::size_t *used) {
  level_ = Level::kSegment;
  segment_end_ = end;
  segment_open_ = header.unknown_size;
  segment_start_ = position_ + header.header_length;
  *used = header.header_length;
  return true;
}

bool Reader::enter_cluster(const ebml::Header &header, std::uint64_t end, std::size_t *used) {
  if (!announce()) return false;
  level_ = Level::kCluster;
  cluster_end_ = end;
  cluster_open_ = header.unknown_size;
  cluster_time_ = 0;
  cluster_start_ = position_;
  *used = header.header_length;
  return true;
}

bool Reader::element(const ebml::Header &header, Bytes bytes, std::size_t *used) {
  const std::uint64_t end = position_ + header.header_length + header.size;
  switch (level_) {
    case Level::kTop:
      if (header.id == id::kEbml) return whole(header, bytes, used);
      if (!seen_ebml_) {
        fail("the stream does not start with an EBML header");
        return false;
      }
      if (header.id == id::kSegment) return enter_segment(header, end, used);
      break;
    case Level::kSegment:
      if (header.id == id::kCluster) return start_reading_ahead() && enter_cluster(header, end, used);
      if (scanning_ && !end_scan()) return false;
      if (read_ahead_at(position_)) break;  // read already
      if (header.id == id::kSeekHead && ahead_ == Ahead::kNotYet && header.size <= kMaxWholeElement) {
        return whole(header, bytes, used);
      }
      if (header.id == id::kInfo || header.id == id::kTracks || header.id == id::kTags ||
          header.id == id::kChapters || header.id == id::kAttachments) {
        return whole(header, bytes, used);
      }
      break;
    case Level::kCluster:
      if (header.id == id::kTimestamp || header.id == id::kSimpleBlock || header.id == id::kBlockGroup) {
        return whole(header, bytes, used);
      }
      break;
    case Level::kAhead: break;  // step_ahead reads there
  }
  skip_ = header.size;
  *used = header.header_length;
  return true;
}

bool Reader::whole(const ebml::Header &header, Bytes bytes, std::size_t *used) {
  if (header.size > kMaxWholeElement) {
    fail("element " + id_text(header.id) + " of " + std::to_string(header.size) + " bytes is larger than the " +
         std::to_string(kMaxWholeElement >> 20) + " MiB read at once");
    return false;
  }
  const std::size_t total = header.header_length + static_cast<std::size_t>(header.size);
  if (bytes.size() < total) return false;
  *used = total;
  return take_whole(header.id, bytes.subspan(header.header_length, static_cast<std::size_t>(header.size)));
}

bool Reader::take_whole(std::uint32_t element, Bytes payload) {
  std::string reason;
  bool ok = true;
  bool update = false;
  switch (element) {
    case id::kEbml: return read_ebml_header(payload);
    case id::kSeekHead: take_seek_head(payload); return true;
    case id::kInfo:
      metadata_.info = Info();
      ok = read_info(payload, &metadata_.info, &reason);
      break;
    case id::kTracks:
      // Tracks once the frames have begun would change the streams under way.
      if (announced_) return true;
      metadata_.tracks.clear();
      ok = read_tracks(payload, &metadata_.tracks, &reason);
      break;
    case id::kTags:
      ok = read_tags(payload, &metadata_.tags, &reason);
      update = true;
      break;
    case id::kChapters:
      ok = read_chapters(payload, &metadata_.editions, &reason);
      update = true;
      break;
    case id::kAttachments:
      ok = read_attachments(payload, &metadata_.attachments, &reason);
      update = true;
      break;
    case id::kTimestamp: {
      std::uint64_t units = 0;
      if (!ebml::read_unsigned(payload, &units)) return fail("a cluster timestamp is longer than eight bytes");
      cluster_time_ = static_cast<std::int64_t>(std::min<std::uint64_t>(units, INT64_MAX));
      const std::int64_t time = scaled(cluster_time_, metadata_.info.timestamp_scale);
      sink_->on_cluster(cluster_start_, time);
      return !scanning_ || scan_cluster(time);
    }
    case id::kSimpleBlock: return read_block(payload, true, false, 0);
    case id::kBlockGroup: return read_block_group(payload);
    default: return true;
  }
  if (!ok) return fail(reason);
  if (update && announced_) sink_->on_metadata(metadata_, true);
  return true;
}

bool Reader::read_ebml_header(Bytes payload) {
  ebml::Children children(payload);
  std::uint32_t cid;
  Bytes value;
  std::string doc_type;
  while (children.next(&cid, &value)) {
    if (cid == id::kDocType) doc_type = ebml::read_text(value);
  }
  if (!children.error().empty()) return fail("EBML header: " + children.error());
  if (doc_type != "matroska" && doc_type != "webm") {
    return fail("the document type is \"" + doc_type + "\", not Matroska");
  }
  seen_ebml_ = true;
  return true;
}

bool Reader::read_block_group(Bytes payload) {
  ebml::Children children(payload);
  std::uint32_t cid;
  Bytes value, block;
  bool have_block = false, referenced = false;
  std::uint64_t duration = 0;
  while (children.next(&cid, &value)) {
    if (cid == id::kBlock) {
      block = value;
      have_block = true;
    } else if (cid == id::kBlockDuration) {
      if (!ebml::read_unsigned(value, &duration)) return fail("a block duration is longer than eight bytes");
    } else if (cid == id::kReferenceBlock) {
      referenced = true;
    }
  }
  if (!children.error().empty()) return fail("block group: " + children.error());
  if (!have_block) return true;
  const std::int64_t ns = scaled(static_cast<std::int64_t>(std::min<std::uint64_t>(duration, INT64_MAX)),
                                 metadata_.info.timestamp_scale);
  return read_block(block, false, !referenced, static_cast<std::uint64_t>(std::max<std::int64_t>(ns, 0)));
}

// Block layout: track number (a variable-length integer), a signed 16-bit
// time relative to the cluster's, one byte of flags, then the data (laced
// or not).
bool Reader::read_block(Bytes payload, bool simple, bool key, std::uint64_t duration) {
  Frame frame;
  const std::size_t length = ebml::read_vint(payload, &frame.track);
  if (length == 0 || payload.size() - length < 3) {
    return fail("a block of " + std::to_string(payload.size()) + " bytes is shorter than its header");
  }
  const auto relative = static_cast<std::int16_t>((payload[length] << 8) | payload[length + 1]);
  const std::uint8_t flags = payload[length + 2];
  // A cluster time near the end of the range plus a forward offset saturates
  // as scaling does, instead of overflowing.
  std::int64_t units = 0;
  if (__builtin_add_overflow(cluster_time_, relative, &units)) units = std::numeric_limits<std::int64_t>::max();
  frame.time = scaled(units, metadata_.info.timestamp_scale);
  frame.key = simple ? (flags & kKeyFlag) != 0 : key;
  frame.duration = duration;
  const Bytes data = payload.subspan(length + 3);
  const int lacing = (flags >> kLacingShift) & kLacingMask;
  if (lacing == kNoLacing) {
    frame.data = data;
    if (!sink_->on_frame(frame)) status_ = Status::kStopped;
    return status_ == Status::kOk;
  }
  std::vector<std::size_t> sizes;
  std::size_t pos = 0;
  if (!lace_sizes(lacing, data, &sizes, &pos)) return fail("the laces of a block do not fit its data");
  const std::uint64_t each = duration / sizes.size();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    frame.data = data.subspan(pos, sizes[i]);
    frame.duration = each;
    pos += sizes[i];
    if (!sink_->on_frame(frame)) {
      status_ = Status::kStopped;
      return false;
    }
    // Laces after a block time already held at the end of the range stay
    // there, as the block time itself does.
    frame.time = advanced(frame.time, each);
  }
  return true;
}

bool Reader::announce() {
  if (announced_) return true;
  if (metadata_.tracks.empty()) return fail("no tracks are described before the media data");
  announced_ = true;
  metadata_.complete = seen_seek_head_ && !missed_;
  sink_->on_metadata(metadata_, false);
  return true;
}

// ---- Reading ahead -------------------------------------------------------------

bool Reader::read_ahead_at(std::uint64_t offset) const {
  return std::find(read_ahead_.begin(), read_ahead_.end(), offset) != read_ahead_.end();
}

// A place to read ahead at: past the first cluster, within the stream, not
// read or waiting yet, and within the count of visits.
void Reader::add_place(std::uint64_t offset) {
  if (offset <= first_cluster_ || offset >= stream_size_ || read_ahead_at(offset)) return;
  if (std::find(places_.begin(), places_.end(), offset) != places_.end()) return;
  if (visits_ + places_.size() >= kMaxReadAhead) {
    missed_ = true;
    return;
  }
  // The nearest last, so that the stream is read forwards.
  places_.insert(std::upper_bound(places_.begin(), places_.end(), offset, std::greater<>()), offset);
}

// A SeekHead's entries for reading ahead: kept until the first cluster
// tells which lie past it, or (read ahead) placed at once.
void Reader::take_seek_head(Bytes payload) {
  seen_seek_head_ = true;
  std::vector<SeekEntry> entries;
  std::string reason;
  if (!read_seek_head(payload, &entries, &reason)) missed_ = true;
  for (const SeekEntry &entry : entries) {
    if (!is_read_ahead(entry.id)) continue;
    if (entry.position > std::numeric_limits<std::uint64_t>::max() - segment_start_) {
      missed_ = true;
      continue;
    }
    const std::uint64_t offset = segment_start_ + entry.position;
    if (ahead_ != Ahead::kNotYet) {
      add_place(offset);
    } else if (listed_.size() < kMaxListed) {
      listed_.push_back(offset);
    } else {
      missed_ = true;
    }
  }
}

// At the first cluster's header: the places the SeekHeads listed past it.
// true when the cluster is read now, false when the reader left for them.
bool Reader::start_reading_ahead() {
  if (ahead_ != Ahead::kNotYet) return true;
  first_cluster_ = position_;
  for (std::uint64_t offset : listed_) add_place(offset);
  listed_.clear();
  return next_place();
}

// Asks for the nearest place left, else (when away) for the first cluster
// again. true when parsing goes on where it is: nothing is left to read
// ahead and the reader never left the first cluster.
bool Reader::next_place() {
  if (!places_.empty()) {
    const std::uint64_t offset = places_.back();
    places_.pop_back();
    ++visits_;
    if (sink_->on_seek(offset)) {
      ahead_ = Ahead::kAway;
      awaiting_ = true;
      return false;
    }
    missed_ = true;  // the stream does not seek: the rest are not tried
    places_.clear();
  }
  if (ahead_ != Ahead::kAway) {
    ahead_ = Ahead::kDone;
    return true;
  }
  if (sink_->on_seek(first_cluster_)) {
    ahead_ = Ahead::kReturning;
    awaiting_ = true;
    return false;
  }
  return fail("the stream could not seek back to its first cluster, at byte " + std::to_string(first_cluster_));
}

// At a place: the element there, when it is one to read ahead and ends
// within the stream; anything else there is passed over (and read in its
// turn, if the stream reaches it). Then on to the next place.
bool Reader::step_ahead(Bytes bytes, std::size_t *used) {
  *used = 0;
  ebml::Header header;
  std::string reason;
  const ebml::Read read = ebml::read_header(bytes, &header, &reason);
  const std::uint64_t left = position_ < stream_size_ ? stream_size_ - position_ : 0;
  if (read == ebml::Read::kNeedMore && bytes.size() < left) return false;
  const bool fits = read == ebml::Read::kOk && !header.unknown_size && is_read_ahead(header.id) &&
                    header.size <= kMaxWholeElement && header.header_length + header.size <= left;
  if (fits) {
    const std::size_t total = header.header_length + static_cast<std::size_t>(header.size);
    if (bytes.size() < total) return false;
    take_ahead(header.id, bytes.subspan(header.header_length, static_cast<std::size_t>(header.size)));
  } else {
    missed_ = true;
  }
  return next_place();
}

// An element read ahead: a fault in it leaves it to be read in its turn,
// where it is the stream's fault as any other.
void Reader::take_ahead(std::uint32_t element, Bytes payload) {
  // Marked first, so that a SeekHead listing itself does not send the
  // reader back to it.
  read_ahead_.push_back(position_);
  std::string reason;
  bool ok = true;
  if (element == id::kSeekHead) {
    take_seek_head(payload);
  } else if (element == id::kTags) {
    std::vector<Tag> tags;
    ok = read_tags(payload, &tags, &reason);
    if (ok) metadata_.tags.insert(metadata_.tags.end(), tags.begin(), tags.end());
  } else if (element == id::kChapters) {
    std::vector<Edition> editions;
    ok = read_chapters(payload, &editions, &reason);
    if (ok) metadata_.editions.insert(metadata_.editions.end(), editions.begin(), editions.end());
  } else {
    std::vector<Attachment> attachments;
    ok = read_attachments(payload, &attachments, &reason);
    if (ok) {
      metadata_.attachments.insert(metadata_.attachments.end(), std::make_move_iterator(attachments.begin()),
                                   std::make_move_iterator(attachments.end()));
    }
  }
  if (!ok) {
    read_ahead_.pop_back();
    missed_ = true;
  }
}

// ---- Scanning to a time --------------------------------------------------------

// At a cluster's timestamp while scanning: the first that starts after the
// time ends the scan. Of those before, the blocks holding the time lie in
// the last one that starts the look-back time before it or earlier, or in
// later ones; the scan goes back to the first of these it passed over.
// Once one was passed over, so is every later one (reading one through
// would send its frames before those of the cluster the scan goes back
// to), and where one cannot be, the scan goes back at once. A large
// cluster is passed over. false when the reader left (or goes back) by a
// byte seek.
bool Reader::scan_cluster(std::int64_t time) {
  if (time > scan_to_) return end_scan();
  if (time <= scan_back_to_) go_back_.reset();  // nothing before this one is needed
  // Something must follow within the segment and the stream to land on.
  const bool can_hop = !cluster_open_ && cluster_end_ < std::min(segment_end_, stream_size_);
  if (go_back_ && !can_hop) return go_back_to(*go_back_);
  if (!can_hop || (!go_back_ && cluster_end_ - position_ < kMinHop)) return true;
  if (!sink_->on_seek(cluster_end_)) {
    if (go_back_) return go_back_to(*go_back_);
    scanning_ = false;  // no seeking: the cluster is read through
    return true;
  }
  if (!go_back_) go_back_ = cluster_start_;
  awaiting_ = true;
  return false;
}

// The scan ends here: back to the first cluster needed that was passed
// over, else on from here (those were read through, or this is the first).
bool Reader::end_scan() {
  scanning_ = false;
  if (!go_back_) return true;
  return go_back_to(*go_back_);
}

bool Reader::go_back_to(std::uint64_t cluster) {
  scanning_ = false;
  go_back_.reset();
  if (!sink_->on_seek(cluster)) {
    return fail("the stream could not seek back to the cluster at byte " + std::to_string(cluster));
  }
  awaiting_ = true;
  return false;
}

}  // namespace tlx::mkv
