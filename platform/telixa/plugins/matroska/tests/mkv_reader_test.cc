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
      {"an unknown size", join({ebml_header(), Blob{0x18, 0x53, 0x80, 0x67, 0xFF}, tracks}), "unknown size"},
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
