#include "mkv_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "ebml_writer.h"

namespace tlx::mkv {
namespace {

using ebml::test::Blob;
using ebml::test::element;
using ebml::test::join;
using ebml::test::text_element;
using ebml::test::uint_element;
using ebml::test::unknown_size_element;
namespace id = ebml::id;

struct Recorded {
  std::uint64_t track;
  std::int64_t time;
  std::uint64_t duration;
  bool key;
  Blob data;
};

class Recorder : public ReaderSink {
 public:
  void on_metadata(const Metadata &metadata, bool update) override {
    (update ? updates : announcements)++;
    tracks = metadata.tracks.size();
  }
  void on_cluster(std::uint64_t offset, std::int64_t time) override { clusters.emplace_back(offset, time); }
  bool on_frame(const Frame &frame) override {
    frames.push_back({frame.track, frame.time, frame.duration, frame.key, Blob(frame.data.begin(), frame.data.end())});
    return true;
  }
  int announcements = 0, updates = 0;
  std::size_t tracks = 0;
  std::vector<std::pair<std::uint64_t, std::int64_t>> clusters;
  std::vector<Recorded> frames;
};

Blob ebml_header(const std::string &doc_type = "matroska") {
  return element(id::kEbml, join({uint_element(0x4286, 1), text_element(id::kDocType, doc_type)}));
}

Blob track(std::uint64_t number, std::uint64_t type, const std::string &codec) {
  return element(id::kTrackEntry, join({uint_element(id::kTrackNumber, number), uint_element(id::kTrackUid, number * 11),
                                        uint_element(id::kTrackType, type), text_element(id::kCodecId, codec)}));
}

// A block: track number 1 byte (0x80 | n), time, flags, data.
Blob block(std::uint32_t kind, std::uint8_t track_number, std::int16_t time, std::uint8_t flags, const Blob &data) {
  Blob payload = {static_cast<std::uint8_t>(0x80 | track_number), static_cast<std::uint8_t>(time >> 8),
                  static_cast<std::uint8_t>(time & 0xFF), flags};
  payload.insert(payload.end(), data.begin(), data.end());
  return element(kind, payload);
}

Blob chapter(const std::string &title, std::uint64_t start, const Blob &children = {}) {
  return element(id::kChapterAtom,
                 join({uint_element(id::kChapterUid, start + 1), uint_element(id::kChapterTimeStart, start),
                       element(id::kChapterDisplay, text_element(id::kChapString, title)), children}));
}

// Two tracks, chapters nested two deep, tags, and one cluster of four blocks.
Blob small_file() {
  const Blob info = element(id::kInfo, join({uint_element(id::kTimestampScale, 1000000), text_element(id::kTitle, "T")}));
  const Blob tracks = element(id::kTracks, join({track(1, 2, "A_PCM/INT/LIT"), track(2, 0x11, "S_TEXT/UTF8")}));
  const Blob chapters = element(
      id::kChapters, element(id::kEditionEntry, join({chapter("one", 0, chapter("one.a", 5)), chapter("two", 100)})));
  const Blob tags = element(
      id::kTags, element(id::kTag, join({element(id::kTargets, uint_element(id::kTagTrackUid, 11)),
                                          element(id::kSimpleTag, join({text_element(id::kTagName, "TITLE"),
                                                                        text_element(id::kTagString, "left")}))})));
  const Blob cluster = element(
      id::kCluster,
      join({uint_element(id::kTimestamp, 1000), block(id::kSimpleBlock, 1, 0, 0x80, {1, 2, 3, 4}),
            block(id::kSimpleBlock, 2, 5, 0x80, {'h', 'i'}),
            element(id::kBlockGroup, join({block(id::kBlock, 1, 10, 0, {5, 6}), uint_element(id::kBlockDuration, 7),
                                           uint_element(id::kReferenceBlock, 1)})),
            block(id::kSimpleBlock, 1, 20, 0x80 | 0x04, {1, 7, 8, 9, 10})}));  // fixed lacing, two laces
  const Blob void_element = element(0xEC, Blob(3, 0));
  return join({ebml_header(), element(id::kSegment, join({info, tracks, void_element, chapters, tags, cluster}))});
}

Status read_all(const Blob &file, Recorder *recorder, std::size_t chunk, std::string *error = nullptr) {
  Reader reader(recorder);
  for (std::size_t at = 0; at < file.size(); at += chunk) {
    const std::size_t n = std::min(chunk, file.size() - at);
    if (reader.push(ebml::Bytes(file.data() + at, n)) != Status::kOk) break;
  }
  const Status status = reader.finish();
  if (error) *error = reader.error();
  return status;
}

TEST(MkvReader, ReadsTracksFramesAndMetadataInAnyChunking) {
  const Blob file = small_file();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, file.size()}) {
    Recorder recorder;
    std::string error;
    ASSERT_EQ(read_all(file, &recorder, chunk, &error), Status::kOk) << error;
    EXPECT_EQ(recorder.announcements, 1);
    EXPECT_EQ(recorder.tracks, 2u);
    ASSERT_EQ(recorder.frames.size(), 5u);
    EXPECT_EQ(recorder.frames[0].time, 1000 * 1000000);
    EXPECT_TRUE(recorder.frames[0].key);
    EXPECT_EQ(recorder.frames[1].data, (Blob{'h', 'i'}));
    EXPECT_EQ(recorder.frames[1].time, 1005 * 1000000);
    EXPECT_FALSE(recorder.frames[2].key);  // a referencing block
    EXPECT_EQ(recorder.frames[2].duration, 7u * 1000000);
    EXPECT_EQ(recorder.frames[3].data, (Blob{7, 8}));
    EXPECT_EQ(recorder.frames[4].data, (Blob{9, 10}));
    ASSERT_EQ(recorder.clusters.size(), 1u);
    EXPECT_EQ(recorder.clusters[0].second, 1000 * 1000000);
  }
}

TEST(MkvReader, KeepsNestedChaptersAndTrackTags) {
  const Blob file = small_file();
  Recorder recorder;
  Reader reader(&recorder);
  ASSERT_EQ(reader.push(file), Status::kOk);
  const Metadata &m = reader.metadata();
  ASSERT_EQ(m.editions.size(), 1u);
  ASSERT_EQ(m.editions[0].chapters.size(), 2u);
  EXPECT_EQ(m.editions[0].chapters[0].title, "one");
  ASSERT_EQ(m.editions[0].chapters[0].children.size(), 1u);
  EXPECT_EQ(m.editions[0].chapters[0].children[0].title, "one.a");
  EXPECT_EQ(m.editions[0].chapters[0].children[0].start, 5u);
  ASSERT_EQ(m.tags.size(), 1u);
  EXPECT_EQ(m.tags[0].track_uids, std::vector<std::uint64_t>{11});
  EXPECT_EQ(m.info.title, "T");
}

TEST(MkvReader, LacedBlocksOfEveryKindGiveTheirLaces) {
  struct Case {
    std::uint8_t flags;
    Blob data;
    std::vector<Blob> laces;
  };
  const Case cases[] = {
      {0x02, {2, 1, 2, 'a', 'b', 'b', 'c', 'c', 'c'}, {{'a'}, {'b', 'b'}, {'c', 'c', 'c'}}},      // Xiph
      {0x06, {2, 0x81, 0xC0, 'a', 'b', 'b', 'c'}, {{'a'}, {'b', 'b'}, {'c'}}},                   // EBML: 1, +1
      {0x04, {1, 'a', 'b', 'c', 'd'}, {{'a', 'b'}, {'c', 'd'}}},                                 // fixed
  };
  for (const Case &c : cases) {
    const Blob file = join({ebml_header(), element(id::kSegment, join({element(id::kTracks, track(1, 2, "A_X")),
                                                                       element(id::kCluster, block(id::kSimpleBlock, 1, 0,
                                                                                                   c.flags, c.data))}))});
    Recorder recorder;
    std::string error;
    ASSERT_EQ(read_all(file, &recorder, file.size(), &error), Status::kOk) << error;
    ASSERT_EQ(recorder.frames.size(), c.laces.size());
    for (std::size_t i = 0; i < c.laces.size(); ++i) EXPECT_EQ(recorder.frames[i].data, c.laces[i]);
  }
}

// A cluster time at the end of the range holds every frame time there, the
// laces after the first included, instead of overflowing.
TEST(MkvReader, TimesAtTheEndOfTheRangeSaturate) {
  const std::int64_t end = std::numeric_limits<std::int64_t>::max();
  const Blob laced = block(id::kBlock, 1, 100, 0x04, {2, 'a', 'b', 'c'});  // fixed lacing, three laces
  const Blob cluster = element(
      id::kCluster, join({uint_element(id::kTimestamp, std::numeric_limits<std::uint64_t>::max()),
                          element(id::kBlockGroup, join({laced, uint_element(id::kBlockDuration, 3000)}))}));
  const Blob file = join({ebml_header(), element(id::kSegment, join({element(id::kTracks, track(1, 2, "A_X")), cluster}))});
  Recorder recorder;
  std::string error;
  ASSERT_EQ(read_all(file, &recorder, file.size(), &error), Status::kOk) << error;
  ASSERT_EQ(recorder.frames.size(), 3u);
  for (const Recorded &frame : recorder.frames) EXPECT_EQ(frame.time, end);
  EXPECT_EQ(recorder.frames[2].duration, 1000u * 1000000);
}

// The same media as small_file(), as a writer that cannot go back lays it
// out: a Segment and Clusters of unknown size, the second Cluster ended by
// a third of known size, the last by the Cues and Tags after it.
Blob unknown_size_file() {
  const Blob tracks = element(id::kTracks, join({track(1, 2, "A_PCM/INT/LIT"), track(2, 0x11, "S_TEXT/UTF8")}));
  const Blob tags = element(
      id::kTags, element(id::kTag, element(id::kSimpleTag, join({text_element(id::kTagName, "TITLE"),
                                                                 text_element(id::kTagString, "late")}))));
  return join({ebml_header(),
               unknown_size_element(
                   id::kSegment,
                   join({tracks,
                         unknown_size_element(id::kCluster, join({uint_element(id::kTimestamp, 0),
                                                                  block(id::kSimpleBlock, 1, 0, 0x80, {1, 2}),
                                                                  element(0xEC, Blob(2, 0))})),  // a Void inside
                         unknown_size_element(id::kCluster, join({uint_element(id::kTimestamp, 10),
                                                                  block(id::kSimpleBlock, 2, 0, 0x80, {'h', 'i'})})),
                         element(id::kCluster, join({uint_element(id::kTimestamp, 20),
                                                     block(id::kSimpleBlock, 1, 0, 0x80, {3})})),
                         unknown_size_element(id::kCluster, join({uint_element(id::kTimestamp, 30),
                                                                  block(id::kSimpleBlock, 1, 1, 0x80, {4, 5})})),
                         element(id::kCues, Blob(4, 0)), tags}))});
}

TEST(MkvReader, SegmentsAndClustersOfUnknownSizeEndAtTheNextElementOfTheSegment) {
  const Blob file = unknown_size_file();
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, file.size()}) {
    SCOPED_TRACE(chunk);
    Recorder recorder;
    Reader reader(&recorder);
    for (std::size_t at = 0; at < file.size(); at += chunk) {
      ASSERT_EQ(reader.push(ebml::Bytes(file.data() + at, std::min(chunk, file.size() - at))), Status::kOk)
          << reader.error();
    }
    ASSERT_EQ(reader.finish(), Status::kOk) << reader.error();
    ASSERT_EQ(recorder.frames.size(), 4u);
    const std::int64_t times[] = {0, 10, 20, 31};
    const Blob data[] = {{1, 2}, {'h', 'i'}, {3}, {4, 5}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(recorder.frames[i].time, times[i] * 1000000) << i;
      EXPECT_EQ(recorder.frames[i].data, data[i]) << i;
    }
    ASSERT_EQ(recorder.clusters.size(), 4u);
    EXPECT_EQ(recorder.clusters[3].second, 30 * 1000000);
    EXPECT_EQ(recorder.updates, 1);  // the Tags after the last Cluster
    ASSERT_EQ(reader.metadata().tags.size(), 1u);
    EXPECT_EQ(reader.metadata().tags[0].tags[0].value, "late");
  }
}

// A Cluster of unknown size in a Segment of known size ends with the
// Segment; a stream that stops short of the Segment's end is still cut.
TEST(MkvReader, AClusterOfUnknownSizeEndsWithItsSegment) {
  const Blob last_block = block(id::kSimpleBlock, 1, 0, 0x80, {9});
  const Blob segment_payload = join({element(id::kTracks, track(1, 2, "A_X")),
                                     unknown_size_element(id::kCluster, join({uint_element(id::kTimestamp, 5), last_block}))});
  const Blob whole = join({ebml_header(), element(id::kSegment, segment_payload)});
  // After the Segment, a Void at the top: not the Cluster's, which has ended.
  const Blob file = join({whole, element(0xEC, Blob(3, 0))});
  Recorder recorder;
  std::string error;
  ASSERT_EQ(read_all(file, &recorder, 3, &error), Status::kOk) << error;
  ASSERT_EQ(recorder.frames.size(), 1u);
  EXPECT_EQ(recorder.frames[0].time, 5 * 1000000);

  Recorder cut;
  const auto without_block = whole.end() - static_cast<std::ptrdiff_t>(last_block.size());
  EXPECT_EQ(read_all(Blob(whole.begin(), without_block), &cut, whole.size(), &error), Status::kError);
  EXPECT_NE(error.find("before its segment does"), std::string::npos) << error;
}

// A seekable stream: the file fed in pieces from wherever the reader asks,
// counting what it was given.
class SeekingFeeder : public Recorder {
 public:
  explicit SeekingFeeder(const Blob &file) : file_(file) {}
  bool on_seek(std::uint64_t offset) override {
    seeks.push_back(offset);
    if (seekable) next_ = offset;
    return seekable;
  }
  Status run(Reader *reader, std::uint64_t at = 0, std::size_t piece = 16) {
    reader->set_stream_size(file_.size());
    while (at < file_.size()) {
      next_ = UINT64_MAX;
      const std::size_t n = std::min<std::size_t>(piece, file_.size() - at);
      fed += n;
      const Status status = reader->push(ebml::Bytes(file_.data() + at, n));
      if (status != Status::kOk) return status;
      at += n;
      if (next_ != UINT64_MAX) {
        reader->resume_at(next_);
        at = next_;
      }
    }
    return reader->finish();
  }
  bool seekable = true;
  std::vector<std::uint64_t> seeks;
  std::size_t fed = 0;           // bytes given so far
  std::size_t fed_at_first = 0;  // ... when the first metadata came
  std::size_t tags_at_first = 0;
  std::size_t editions_at_first = 0;
  bool complete = false;
  void on_metadata(const Metadata &metadata, bool update) override {
    Recorder::on_metadata(metadata, update);
    if (!update) {
      fed_at_first = fed;
      tags_at_first = metadata.tags.size();
      editions_at_first = metadata.editions.size();
      complete = metadata.complete;
    }
  }

 private:
  const Blob &file_;
  std::uint64_t next_ = UINT64_MAX;
};

Blob seek_entry(std::uint32_t target, std::uint64_t position) {
  Blob bytes;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if ((target >> shift) != 0) bytes.push_back(static_cast<std::uint8_t>(target >> shift));
  }
  Blob where;  // eight bytes, whatever the position
  for (int i = 7; i >= 0; --i) where.push_back(static_cast<std::uint8_t>(position >> (8 * i)));
  return element(id::kSeek, join({element(id::kSeekId, bytes), element(id::kSeekPosition, where)}));
}

// A file whose SeekHead places Tags after a large cluster; with loops, its
// other entries (to itself, backwards, to a second SeekHead that points
// back at the first, at itself, and on to Chapters after it) must not make
// the reader go round.
struct AheadFile {
  Blob bytes;
  std::size_t cluster_bytes = 0;
};

AheadFile file_with_tags_after(bool with_loops, std::uint64_t misplaced_by = 0) {
  const Blob tracks = element(id::kTracks, track(1, 2, "A_X"));
  const Blob cluster = element(id::kCluster, join({uint_element(id::kTimestamp, 0),
                                                   block(id::kSimpleBlock, 1, 0, 0x80, Blob(4000, 7))}));
  const Blob tags = element(id::kTags, element(id::kTag, element(id::kSimpleTag,
                                                                 join({text_element(id::kTagName, "ARTIST"),
                                                                       text_element(id::kTagString, "late")}))));
  // The SeekHead's size does not depend on the positions: each is eight bytes.
  auto seek_head = [&](std::uint64_t tags_at, std::uint64_t second_at) {
    Blob entries = seek_entry(id::kTags, tags_at);
    if (with_loops) {
      entries = join({entries, seek_entry(id::kSeekHead, 0), seek_entry(id::kSeekHead, second_at),
                      seek_entry(id::kChapters, 1)});
    }
    return element(id::kSeekHead, entries);
  };
  const std::size_t head = seek_head(0, 0).size();
  const std::uint64_t tags_at = head + tracks.size() + cluster.size();
  const std::uint64_t second_at = tags_at + tags.size();
  const auto second_head = [&](std::uint64_t chapters_at) {
    return element(id::kSeekHead, join({seek_entry(id::kSeekHead, 0), seek_entry(id::kSeekHead, second_at),
                                        seek_entry(id::kTags, tags_at), seek_entry(id::kChapters, chapters_at)}));
  };
  const Blob chapters = element(id::kChapters, element(id::kEditionEntry, chapter("late", 0)));
  Blob payload = join({seek_head(tags_at + misplaced_by, second_at), tracks, cluster, tags});
  if (with_loops) payload = join({payload, second_head(second_at + second_head(0).size()), chapters});
  return {join({ebml_header(), element(id::kSegment, payload)}), cluster.size()};
}

TEST(MkvReader, FollowsTheSeekHeadToTagsAfterTheClustersAndComesBack) {
  for (bool with_loops : {false, true}) {
    SCOPED_TRACE(with_loops);
    const AheadFile file = file_with_tags_after(with_loops);
    SeekingFeeder feeder(file.bytes);
    Reader reader(&feeder);
    ASSERT_EQ(feeder.run(&reader), Status::kOk) << reader.error();
    EXPECT_EQ(feeder.tags_at_first, 1u);  // there before the first frame
    EXPECT_EQ(feeder.editions_at_first, with_loops ? 1u : 0u);
    EXPECT_TRUE(feeder.complete);
    EXPECT_EQ(feeder.updates, 0);  // the Tags are not read again in their turn
    ASSERT_EQ(reader.metadata().tags.size(), 1u);
    EXPECT_EQ(reader.metadata().tags[0].tags[0].value, "late");
    ASSERT_EQ(feeder.frames.size(), 1u);
    EXPECT_EQ(feeder.frames[0].data.size(), 4000u);
    // Out to the Tags (and the second SeekHead and the Chapters), back to
    // the cluster once.
    EXPECT_EQ(feeder.seeks.size(), with_loops ? 4u : 2u);
  }
}

// The Tags are known before any byte past the cluster's first piece was
// given: the bytes fed by then are fewer than all but the cluster's.
TEST(MkvReader, ReadingAheadReadsNoCluster) {
  const AheadFile file = file_with_tags_after(false);
  SeekingFeeder feeder(file.bytes);
  Reader reader(&feeder);
  ASSERT_EQ(feeder.run(&reader), Status::kOk) << reader.error();
  EXPECT_EQ(feeder.tags_at_first, 1u);
  EXPECT_LT(feeder.fed_at_first, file.bytes.size() - file.cluster_bytes + 64);
}

// A stream that does not seek, or a SeekHead whose place for the Tags
// holds something else, leaves them to be read in order: after the frames,
// as an update, and the first metadata does not say it is complete.
TEST(MkvReader, TagsThatCannotBeReadAheadComeInTheirTurn) {
  for (bool seekable : {false, true}) {
    SCOPED_TRACE(seekable);
    const AheadFile file = file_with_tags_after(false, seekable ? 3 : 0);
    SeekingFeeder feeder(file.bytes);
    feeder.seekable = seekable;
    Reader reader(&feeder);
    ASSERT_EQ(feeder.run(&reader), Status::kOk) << reader.error();
    EXPECT_EQ(feeder.tags_at_first, 0u);
    EXPECT_FALSE(feeder.complete);
    EXPECT_EQ(feeder.updates, 1);
    EXPECT_EQ(reader.metadata().tags.size(), 1u);
  }
}

// Eight clusters of 300 KB, one block each, in a Segment of known size:
// large enough to be passed over while scanning to a time. With
// odd_small, the odd ones hold 1000 bytes, small enough to be read through;
// the one at open_index (if any) has an unknown size, so cannot be.
Blob large_clusters(bool odd_small = false, int open_index = -1) {
  Blob clusters;
  for (std::uint8_t i = 0; i < 8; ++i) {
    const Blob payload(odd_small && i % 2 == 1 ? 1000 : 300000, i);
    const auto cluster_of = i == open_index ? unknown_size_element : element;
    clusters = join({clusters, cluster_of(id::kCluster, join({uint_element(id::kTimestamp, 1000u * i),
                                                              block(id::kSimpleBlock, 1, 0, 0x80, payload)}))});
  }
  return join({ebml_header(), element(id::kSegment, join({element(id::kTracks, track(1, 2, "A_X")), clusters}))});
}

// Reads the eight clusters through once, so that a scan may seek among
// them, and forgets the frames, seeks and bytes that took; first is the
// first cluster's offset.
void read_through_once(SeekingFeeder *feeder, Reader *reader, std::uint64_t *first) {
  ASSERT_EQ(feeder->run(reader, 0, 4096), Status::kOk) << reader->error();
  ASSERT_EQ(feeder->clusters.size(), 8u);
  *first = feeder->clusters[0].first;
  feeder->frames.clear();
  feeder->seeks.clear();
  feeder->fed = 0;
}

// Scanning from the first cluster to a time in the sixth passes over the
// five before it by byte seeks (reading their timestamps only), comes back
// to the sixth and plays on; a stream that does not seek is read through.
TEST(MkvReader, ScanningToATimePassesOverLargeClusters) {
  const Blob file = large_clusters();
  for (bool seekable : {true, false}) {
    SCOPED_TRACE(seekable);
    SeekingFeeder feeder(file);
    Reader reader(&feeder);
    std::uint64_t first = 0;
    ASSERT_NO_FATAL_FAILURE(read_through_once(&feeder, &reader, &first));
    feeder.seekable = seekable;
    reader.restart_at(first, 5500 * 1000000LL);
    ASSERT_EQ(feeder.run(&reader, first, 4096), Status::kOk) << reader.error();
    if (seekable) {
      // Over clusters 0 to 5, then back to 5; three clusters read whole.
      ASSERT_EQ(feeder.seeks.size(), 7u);
      EXPECT_EQ(feeder.seeks.back(), feeder.clusters[5].first);
      EXPECT_LT(feeder.fed, 3 * 300000 + 7 * 4096 + 64);
      ASSERT_EQ(feeder.frames.size(), 3u);
      EXPECT_EQ(feeder.frames[0].time, 5000 * 1000000LL);
      EXPECT_EQ(feeder.frames[0].data, Blob(300000, 5));
    } else {
      ASSERT_EQ(feeder.seeks.size(), 1u);  // the first hop, refused
      EXPECT_EQ(feeder.seeks[0], feeder.clusters[1].first);
      EXPECT_EQ(feeder.frames.size(), 8u);  // the reader of the seek drops what comes before
    }
  }
}

// Scanning to 5.5 s, looking back for blocks that last to it: the frames
// from the last cluster that starts the look-back time before it on all
// come (small clusters read through on the way come before), each once,
// whichever clusters were passed over and gone back to, also when one of
// unknown size cannot be passed over and sends the scan back at once.
TEST(MkvReader, ScanningToATimeLooksBackWithoutRepeatingFrames) {
  struct Case {
    bool mixed;  // odd ones small, else cluster 4 of unknown size
    std::int64_t look_back_ms;
    std::vector<std::int64_t> frames_s;  // the times of the frames read after the scan
  };
  const Case cases[] = {
      {true, 0, {1, 3, 5, 6, 7}},           // the small ones read through, 4 passed over
      {true, 600, {1, 3, 4, 5, 6, 7}},      // back to 4 (at 4.9 s or before); 5 passed over too
      {true, 1600, {1, 3, 4, 5, 6, 7}},     // 3 read through, back to 4 passed over after it
      {true, 2600, {1, 2, 3, 4, 5, 6, 7}},  // back to 2; the small ones after it passed over too
      {true, 6000, {0, 1, 2, 3, 4, 5, 6, 7}},
      {false, 0, {4, 5, 6, 7}},                  // 4 read through, back to 5
      {false, 6000, {0, 1, 2, 3, 4, 5, 6, 7}},  // back to 0 at 4, which cannot be passed over
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.look_back_ms);
    const Blob file = large_clusters(c.mixed, c.mixed ? -1 : 4);
    SeekingFeeder feeder(file);
    Reader reader(&feeder);
    std::uint64_t first = 0;
    ASSERT_NO_FATAL_FAILURE(read_through_once(&feeder, &reader, &first));
    reader.restart_at(first, 5500 * 1000000LL, c.look_back_ms * 1000000LL);
    ASSERT_EQ(feeder.run(&reader, first, 4096), Status::kOk) << reader.error();
    std::vector<std::int64_t> times;
    for (const auto &frame : feeder.frames) {
      times.push_back(frame.time / 1000000000LL);
      EXPECT_EQ(frame.data.size(), c.mixed && times.back() % 2 == 1 ? 1000u : 300000u);
      EXPECT_EQ(frame.data[0], times.back());
    }
    EXPECT_EQ(times, c.frames_s);
  }
}

struct BadCase {
  const char *what;
  Blob file;
  const char *error;
};

TEST(MkvReader, RejectsWhatItDoesNotRead) {
  Blob deep = chapter("leaf", 0);
  for (int i = 0; i < ebml::kMaxDepth; ++i) deep = chapter("c", 0, deep);
  const Blob tracks = element(id::kTracks, track(1, 2, "A_PCM/INT/LIT"));
  const BadCase cases[] = {
      {"another document", join({ebml_header("webmx"), element(id::kSegment, tracks)}), "not Matroska"},
      {"no EBML header", element(id::kSegment, tracks), "does not start with an EBML header"},
      {"tags of unknown size", join({ebml_header(), unknown_size_element(id::kSegment, join({tracks,
                                                                                  unknown_size_element(id::kTags, {})}))}),
       "only a Segment or a Cluster"},
      {"an unknown size inside a block group",
       join({ebml_header(), element(id::kSegment, join({tracks, element(id::kCluster, element(id::kBlockGroup,
                                                                                             Blob{0xA1, 0xFF, 0x81}))}))}),
       "unknown size inside an element read whole"},
      {"no tracks", join({ebml_header(), element(id::kSegment, element(id::kCluster, uint_element(id::kTimestamp, 0)))}),
       "no tracks"},
      {"chapters too deep", join({ebml_header(), element(id::kSegment, join({tracks, element(id::kChapters,
                                                                                             element(id::kEditionEntry, deep))}))}),
       "deeper than 64"},
      {"a cut block", join({ebml_header(), element(id::kSegment, join({tracks, element(id::kCluster,
                                                                                       element(id::kSimpleBlock, Blob{0x81, 0}))}))}),
       "shorter than its header"},
      {"laces that do not fit",
       join({ebml_header(), element(id::kSegment, join({tracks, element(id::kCluster, block(id::kSimpleBlock, 1, 0, 0x02,
                                                                                           {1, 200, 'a'}))}))}),
       "laces"},
  };
  for (const BadCase &c : cases) {
    Recorder recorder;
    std::string error;
    EXPECT_EQ(read_all(c.file, &recorder, c.file.size(), &error), Status::kError) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

// Every shorter stream stops with an error, never more frames than whole.
TEST(MkvReader, EveryTruncationIsAClearError) {
  const Blob file = small_file();
  for (std::size_t length = 0; length < file.size(); ++length) {
    Recorder recorder;
    std::string error;
    EXPECT_EQ(read_all(Blob(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)), &recorder, 5, &error),
              Status::kError)
        << "length " << length;
    EXPECT_FALSE(error.empty());
    EXPECT_LE(recorder.frames.size(), 5u);
  }
}

// Random byte changes: the reader ends one way or the other, within the
// bytes it was given (the sanitizer builds check the memory side).
TEST(MkvReader, ChangedBytesNeverReadOutOfBounds) {
  const Blob file = small_file();
  std::mt19937 random(2027);
  for (int round = 0; round < 2000; ++round) {
    Blob changed = file;
    for (int n = 0; n < 1 + round % 4; ++n) changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
    Recorder recorder;
    std::string error;
    const Status status = read_all(changed, &recorder, 1 + round % 9, &error);
    if (status == Status::kError) {
      EXPECT_FALSE(error.empty());
    }
    for (const Recorded &frame : recorder.frames) EXPECT_LE(frame.data.size(), file.size());
  }
}

}  // namespace
}  // namespace tlx::mkv
