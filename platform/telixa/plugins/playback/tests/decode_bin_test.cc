// uridecoder in this process, on Matroska files written here byte by byte:
// the pads it adds and their caps, the duration and seeking answers,
// seeks (flushing, accurate, key-unit; backwards refused), and the
// missing-plug-in messages.
#include <gtest/gtest.h>
#include <tlx/basesink.h>
#include <tlx/tlx.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ebml_format.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tests/ebml_writer.h"

namespace {

using tlx::ebml::test::Blob;
using tlx::ebml::test::element;
using tlx::ebml::test::float_element;
using tlx::ebml::test::join;
using tlx::ebml::test::text_element;
using tlx::ebml::test::uint_element;
using tlx::ebml::test::unknown_size_element;
namespace id = tlx::ebml::id;

constexpr guint64 kMs = 1000000;

// ---- A sink that records what reaches it ---------------------------------------

struct RecordingSink {
  TlxBaseSink parent;
  std::mutex *lock;
  std::vector<guint64> *pts;         // of each buffer
  std::vector<int> *firsts;          // the first 16-bit sample of each buffer
  std::condition_variable *ended;    // told at each end of stream
  int *ends;                         // ends of stream so far
  std::vector<guint64> *starts;      // of each time segment
};
struct RecordingSinkClass {
  TlxBaseSinkClass parent_class;
};

RecordingSink *recording(gpointer p) { return static_cast<RecordingSink *>(p); }

G_DEFINE_TYPE(RecordingSink, recording_sink, TLX_TYPE_BASE_SINK)

TlxFlowReturn recording_render(TlxBaseSink *sink, TlxBuffer *buffer) {
  std::lock_guard<std::mutex> hold(*recording(sink)->lock);
  recording(sink)->pts->push_back(TLX_BUFFER_PTS(buffer));
  std::int16_t first = 0;
  tlx_buffer_extract(buffer, 0, &first, sizeof first);
  recording(sink)->firsts->push_back(first);
  return TLX_FLOW_OK;
}

gboolean recording_event(TlxBaseSink *sink, TlxEvent *event) {
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_SEGMENT) {
    const TlxSegment *segment;
    tlx_event_parse_segment(event, &segment);
    std::lock_guard<std::mutex> hold(*recording(sink)->lock);
    recording(sink)->starts->push_back(segment->start);
  } else if (TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) {
    std::lock_guard<std::mutex> hold(*recording(sink)->lock);
    ++*recording(sink)->ends;
    recording(sink)->ended->notify_all();
  }
  return TRUE;
}

void recording_sink_class_init(RecordingSinkClass *klass) {
  static TlxStaticPadTemplate sink_template =
      TLX_STATIC_PAD_TEMPLATE("sink", TLX_PAD_SINK, TLX_PAD_ALWAYS, TLX_STATIC_CAPS("audio/x-raw"));
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &sink_template);
  klass->parent_class.render = recording_render;
  klass->parent_class.event = recording_event;
}

void recording_sink_init(RecordingSink *) {}

// ---- The file ------------------------------------------------------------------

Blob track(std::uint64_t number, const std::string &codec) {
  return element(id::kTrackEntry,
                 join({uint_element(id::kTrackNumber, number), uint_element(id::kTrackUid, number),
                       uint_element(id::kTrackType, 2), text_element(id::kCodecId, codec),
                       element(id::kAudio, join({float_element(id::kSamplingFrequency, 8000.0),
                                                 uint_element(id::kChannels, 1), uint_element(id::kBitDepth, 16)}))}));
}

// One second of 16-bit mono PCM at 8 kHz in four clusters of 250 ms, each
// one block; a FLAC track beside it that nothing here reads.
Blob one_second_file() {
  Blob clusters;
  for (int i = 0; i < 4; ++i) {
    Blob block = {0x81, 0, 0, 0x80};
    block.resize(block.size() + 4000, static_cast<std::uint8_t>(i));
    Blob flac = {0x82, 0, 0, 0x80, 'f', 'L', 'a', 'C'};
    clusters = join({clusters, element(id::kCluster, join({uint_element(id::kTimestamp, 250 * i),
                                                           element(id::kSimpleBlock, block),
                                                           element(id::kSimpleBlock, flac)}))});
  }
  const Blob header = element(id::kEbml, text_element(id::kDocType, "matroska"));
  const Blob info = element(id::kInfo, join({uint_element(id::kTimestampScale, kMs), float_element(id::kDuration, 1000.0)}));
  const Blob tracks = element(id::kTracks, join({track(1, "A_PCM/INT/LIT"), track(2, "A_FLAC")}));
  return join({header, element(id::kSegment, join({info, tracks, clusters}))});
}

// Eight clusters of 16-bit mono PCM at 8 kHz, one block each, whose
// sample n holds n (in 16 bits), and no Cues. Small clusters have unknown
// sizes, in a Segment of unknown size, as a writer that cannot go back
// lays them out; large ones (more than the reader passes over by a byte
// seek while it scans to a time) have their sizes.
Blob counting_file_without_cues(int samples_per_cluster) {
  const bool small = samples_per_cluster < 100000;
  const auto cluster_of = small ? unknown_size_element : element;
  const int cluster_ms = samples_per_cluster / 8;
  Blob clusters;
  for (int i = 0; i < 8; ++i) {
    Blob block = {0x81, 0, 0, 0x80};
    for (int n = samples_per_cluster * i; n < samples_per_cluster * (i + 1); ++n) {
      block.push_back(static_cast<std::uint8_t>(n & 0xFF));
      block.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
    }
    clusters = join({clusters, cluster_of(id::kCluster, join({uint_element(id::kTimestamp, cluster_ms * i),
                                                              element(id::kSimpleBlock, block)}))});
  }
  const Blob header = element(id::kEbml, text_element(id::kDocType, "matroska"));
  const Blob info = element(id::kInfo, join({uint_element(id::kTimestampScale, kMs),
                                             float_element(id::kDuration, 8.0 * cluster_ms)}));
  const Blob segment = join({info, element(id::kTracks, track(1, "A_PCM/INT/LIT")), clusters});
  return join({header, small ? unknown_size_element(id::kSegment, segment) : element(id::kSegment, segment)});
}

// Two tracks of 16-bit mono PCM at 8 kHz, in English and German, in
// two clusters of one block each, the first track's block first in each.
Blob two_language_file() {
  const auto pcm_track = [](std::uint64_t number, const std::string &language) {
    return element(id::kTrackEntry,
                   join({uint_element(id::kTrackNumber, number), uint_element(id::kTrackUid, number),
                         uint_element(id::kTrackType, 2), text_element(id::kCodecId, "A_PCM/INT/LIT"),
                         text_element(id::kLanguage, language),
                         element(id::kAudio, join({float_element(id::kSamplingFrequency, 8000.0),
                                                   uint_element(id::kChannels, 1), uint_element(id::kBitDepth, 16)}))}));
  };
  Blob clusters;
  for (int i = 0; i < 2; ++i) {
    Blob blocks;
    for (std::uint8_t number : {0x81, 0x82}) {
      Blob block = {number, 0, 0, 0x80};
      block.resize(block.size() + 4000, static_cast<std::uint8_t>(i));
      blocks = join({blocks, element(id::kSimpleBlock, block)});
    }
    clusters = join({clusters, element(id::kCluster, join({uint_element(id::kTimestamp, 250 * i), blocks}))});
  }
  const Blob header = element(id::kEbml, text_element(id::kDocType, "matroska"));
  const Blob info = element(id::kInfo, join({uint_element(id::kTimestampScale, kMs), float_element(id::kDuration, 500.0)}));
  const Blob tracks = element(id::kTracks, join({pcm_track(1, "eng"), pcm_track(2, "ger")}));
  return join({header, element(id::kSegment, join({info, tracks, clusters}))});
}

// The sample at time pts of 16-bit mono PCM at 8 kHz.
std::int16_t sample_at(const std::string &samples, guint64 pts) {
  const std::size_t sample = static_cast<std::size_t>(pts * 8000 / TLX_SECOND);
  std::int16_t value = 0;
  if (2 * sample + sizeof value <= samples.size()) std::memcpy(&value, samples.data() + 2 * sample, sizeof value);
  return value;
}

class DecodeBinTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TLX_PLUGIN_PATH", (std::string(TLX_BINARY_DIR) + "/plugins").c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  void SetUp() override {
    const Blob file = one_second_file();
    tlx::test::write_file(dir_ / "in.mkv", std::string(file.begin(), file.end()));
  }

  void TearDown() override {
    if (pipeline_) {
      tlx_element_set_state(pipeline_, TLX_STATE_NULL);
      tlx_object_unref(pipeline_);
    }
  }

  static void on_pad_added(TlxElement *, TlxPad *pad, gpointer data) {
    auto *test = static_cast<DecodeBinTest *>(data);
    g_autoptr(TlxCaps) caps = tlx_pad_query_caps(pad, nullptr);
    g_autofree gchar *text = tlx_caps_to_string(caps);
    test->added_caps_.push_back(text);
    g_autoptr(TlxPad) sinkpad = tlx_element_get_static_pad(test->sink_, "sink");
    tlx_pad_link(pad, sinkpad);
  }

  // uridecoder of uri into the recording sink, paused.
  TlxStateChangeReturn build(const std::string &uri) {
    pipeline_ = tlx_pipeline_new("decode");
    tlx_object_ref_sink(pipeline_);
    decoder_ = tlx_element_factory_make("uridecoder", nullptr);
    EXPECT_NE(decoder_, nullptr);
    g_object_set(decoder_, "uri", uri.c_str(), nullptr);
    sink_ = static_cast<TlxElement *>(g_object_new(recording_sink_get_type(), nullptr));
    recording(sink_)->lock = &lock_;
    recording(sink_)->pts = &pts_;
    recording(sink_)->firsts = &firsts_;
    recording(sink_)->ended = &ended_;
    recording(sink_)->ends = &ends_;
    recording(sink_)->starts = &starts_;
    tlx_base_sink_set_sync(TLX_BASE_SINK(sink_), FALSE);
    tlx_bin_add_many(TLX_BIN(pipeline_), decoder_, sink_, nullptr);
    g_signal_connect(decoder_, "pad-added", G_CALLBACK(on_pad_added), this);
    tlx_element_set_state(pipeline_, TLX_STATE_PAUSED);
    return tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND);
  }

  std::string file_uri() const { return "file://" + (dir_ / "in.mkv").string(); }

  // The "missing-plugin" structures posted so far, as text.
  std::vector<std::string> missing() {
    std::vector<std::string> found;
    g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
    while (TlxMessage *message = tlx_bus_pop_filtered(bus, TLX_MESSAGE_ELEMENT)) {
      if (tlx_message_has_name(message, "missing-plugin")) {
        g_autofree gchar *text = tlx_structure_to_string(tlx_message_get_structure(message));
        found.push_back(text);
      }
      tlx_message_unref(message);
    }
    return found;
  }

  void play_to_end() {
    tlx_element_set_state(pipeline_, TLX_STATE_PLAYING);
    g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
    TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 10 * TLX_SECOND,
                                                 static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(TLX_MESSAGE_TYPE(end), TLX_MESSAGE_EOS);
    tlx_message_unref(end);
  }

  std::vector<guint64> pts() {
    std::lock_guard<std::mutex> hold(lock_);
    return pts_;
  }

  // Seeks, plays and waits for the sink's end of stream (the bus may still
  // hold the end before the seek); the index of the first buffer after the
  // seek, or none when nothing came.
  std::optional<std::size_t> seek_and_play(guint flags, guint64 to) {
    std::unique_lock<std::mutex> hold(lock_);
    const std::size_t before = pts_.size();
    const int ends = ends_;
    hold.unlock();
    EXPECT_TRUE(tlx_element_seek(pipeline_, 1.0, TLX_FORMAT_TIME, static_cast<TlxSeekFlags>(flags), TLX_SEEK_TYPE_SET,
                                 static_cast<gint64>(to), TLX_SEEK_TYPE_NONE, -1));
    tlx_element_set_state(pipeline_, TLX_STATE_PLAYING);
    hold.lock();
    const bool ended = ended_.wait_for(hold, std::chrono::seconds(10), [&] { return ends_ > ends; });
    EXPECT_TRUE(ended) << "no end of stream after the seek";
    if (!ended || pts_.size() <= before) return std::nullopt;
    return before;
  }

  // An accurate seek to `to`, played to the end: the first buffer after it
  // must be the block (of at most `longest`) that holds the time, with the
  // sample the source (16-bit mono PCM at 8 kHz) has there. Its index, or
  // none when nothing came.
  std::optional<std::size_t> seek_to_source_sample(guint64 to, guint64 longest, const std::string &samples) {
    const std::optional<std::size_t> first = seek_and_play(TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE, to);
    if (!first) return first;
    std::lock_guard<std::mutex> hold(lock_);
    const guint64 at = pts_[*first];
    EXPECT_LE(at, to);
    EXPECT_GT(at + longest, to);  // the block that holds the time
    EXPECT_EQ(firsts_[*first], sample_at(samples, at));
    return first;
  }

  tlx::test::TempDir temp_;
  std::filesystem::path dir_ = temp_.path();
  TlxElement *pipeline_ = nullptr;
  TlxElement *decoder_ = nullptr;  // borrowed
  TlxElement *sink_ = nullptr;     // borrowed
  std::vector<std::string> added_caps_;
  std::mutex lock_;
  std::vector<guint64> pts_, starts_;
  std::vector<int> firsts_;
  std::condition_variable ended_;
  int ends_ = 0;
};

TEST_F(DecodeBinTest, AddsARawPadPerReadTrackAndReportsTheOther) {
  ASSERT_EQ(build(file_uri()), TLX_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(added_caps_.size(), 1u);
  EXPECT_EQ(added_caps_[0],
            "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)8000, channels=(int)1");
  const std::vector<std::string> reported = missing();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0],
            "missing-plugin, detail=(caps)\"audio/x-flac\", type=(string)decoder, name=(string)\"audio/x-flac decoder\"");
  play_to_end();
  EXPECT_EQ(pts(), (std::vector<guint64>{0, 250 * kMs, 500 * kMs, 750 * kMs}));
}

TEST_F(DecodeBinTest, AnswersDurationAndSeeking) {
  ASSERT_EQ(build(file_uri()), TLX_STATE_CHANGE_SUCCESS);
  gint64 duration = 0;
  ASSERT_TRUE(tlx_element_query_duration(pipeline_, TLX_FORMAT_TIME, &duration));
  EXPECT_EQ(duration, static_cast<gint64>(1000 * kMs));
  g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_TIME);
  ASSERT_TRUE(tlx_element_query(pipeline_, query));
  gboolean seekable = FALSE;
  gint64 end = 0;
  tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, &end);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(end, static_cast<gint64>(1000 * kMs));
}

struct SeekCase {
  const char *what;
  guint flags;
  guint64 to;
  guint64 segment_start;           // of the segment after the seek
  std::vector<guint64> pts_after;  // of the buffers after the seek
};

TEST_F(DecodeBinTest, SeeksFlushingAccuratelyOrToTheKeyUnit) {
  const SeekCase cases[] = {
      {"accurate", TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE, 600 * kMs, 600 * kMs, {500 * kMs, 750 * kMs}},
      {"key unit", TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_KEY_UNIT, 600 * kMs, 500 * kMs, {500 * kMs, 750 * kMs}},
      {"to a cluster", TLX_SEEK_FLAG_FLUSH, 250 * kMs, 250 * kMs, {250 * kMs, 500 * kMs, 750 * kMs}},
  };
  for (const SeekCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    pipeline_ = nullptr;
    pts_.clear();
    starts_.clear();
    added_caps_.clear();
    ASSERT_EQ(build(file_uri()), TLX_STATE_CHANGE_SUCCESS);
    const std::size_t before = pts().size();
    ASSERT_TRUE(tlx_element_seek(pipeline_, 1.0, TLX_FORMAT_TIME, c.flags, TLX_SEEK_TYPE_SET,
                                 static_cast<gint64>(c.to), TLX_SEEK_TYPE_NONE, -1));
    ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
    play_to_end();
    const std::vector<guint64> all = pts();
    EXPECT_EQ(std::vector<guint64>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.pts_after);
    std::lock_guard<std::mutex> hold(lock_);
    ASSERT_FALSE(starts_.empty());
    EXPECT_EQ(starts_.back(), c.segment_start);
  }
}

// Without Cues a seek goes to a cluster already passed before the time and
// reads on from there: forwards from the first cluster just after the preroll,
// then backwards to clusters passed since. The first buffer after each is
// the block that holds the time, with the samples the file has there.
// Small clusters are read through on the way, large ones passed over.
TEST_F(DecodeBinTest, SeeksWithoutCuesLandForwardsAndBackwards) {
  struct Step {
    guint flags;
    double to;            // in clusters
    int block;            // the cluster of the first buffer after the seek
    double segment_start; // in clusters
  };
  const Step steps[] = {
      {TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE, 4.8, 4, 4.8},  // forwards, past all known
      {TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE, 2.4, 2, 2.4},  // backwards
      {TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_KEY_UNIT, 1.04, 1, 1},   // backwards, to the key unit
      {TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_ACCURATE, 7.92, 7, 7.92},  // forwards, known now
      {TLX_SEEK_FLAG_FLUSH, 0, 0, 0},                                 // back to the start
  };
  for (int samples : {1000, 160000}) {
    SCOPED_TRACE(samples);
    TearDown();
    pipeline_ = nullptr;
    const Blob file = counting_file_without_cues(samples);
    tlx::test::write_file(dir_ / "open.mkv", std::string(file.begin(), file.end()));
    ASSERT_EQ(build("file://" + (dir_ / "open.mkv").string()), TLX_STATE_CHANGE_SUCCESS);
    const guint64 cluster = static_cast<guint64>(samples) * TLX_SECOND / 8000;
    for (const Step &step : steps) {
      SCOPED_TRACE(step.to);
      const std::optional<std::size_t> first = seek_and_play(step.flags, static_cast<guint64>(step.to * cluster));
      ASSERT_TRUE(first);
      const std::size_t before = *first;
      std::lock_guard<std::mutex> hold(lock_);
      EXPECT_EQ(pts_[before], step.block * cluster);
      EXPECT_EQ(firsts_[before], static_cast<std::int16_t>(step.block * samples));
      EXPECT_EQ(pts_.back(), 7 * cluster);
      ASSERT_FALSE(starts_.empty());
      EXPECT_EQ(starts_.back(), static_cast<guint64>(step.segment_start * cluster));
    }
  }
}

// The same through a file ffmpeg wrote to a pipe (no Cues, a Segment of
// unknown size, clusters of half a second): after each seek the first
// buffer holds the samples ffmpeg's source has at its time.
TEST_F(DecodeBinTest, SeeksInAFileWrittenToAPipeLandOnTheSourcesSamples) {
  g_autofree gchar *ffmpeg = g_find_program_in_path("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<std::string> source = {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=f=441:r=8000:d=6",
                                           "-c:a", "pcm_s16le"};
  auto made = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = source;
    args.insert(args.end(), tail.begin(), tail.end());
    tlx::test::RunResult r = tlx::test::run_program(ffmpeg, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string samples = made({"-f", "s16le", "-"});
  const std::string piped = made({"-cluster_time_limit", "500", "-f", "matroska", "-"});
  ASSERT_EQ(samples.size(), 6u * 8000 * 2);
  ASSERT_EQ(piped.find(std::string("\x1C\x53\xBB\x6B", 4)), std::string::npos);  // no Cues
  tlx::test::write_file(dir_ / "piped.mkv", piped);
  ASSERT_EQ(build("file://" + (dir_ / "piped.mkv").string()), TLX_STATE_CHANGE_SUCCESS);
  for (const guint64 to : {4300 * kMs, 1700 * kMs, 5990 * kMs, 200 * kMs}) {
    SCOPED_TRACE(to);
    ASSERT_TRUE(seek_to_source_sample(to, 200 * kMs, samples));
  }
}

// Sound beside pictures, in clusters that ffmpeg starts at pictures: the
// sound block holding a time may lie in the cluster before the one that
// starts at or before it. After each accurate seek the first buffer is
// that block, with the source's samples, and no buffer comes twice.
TEST_F(DecodeBinTest, SeeksInAFileWithPicturesStartAtTheSoundBlockHoldingTheTime) {
  g_autofree gchar *ffmpeg = g_find_program_in_path("ffmpeg");
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<std::string> sound = {"-f", "lavfi", "-i", "anoisesrc=d=2:c=white:a=0.5:s=7:r=8000"};
  std::vector<std::string> args = {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=160x120:rate=25:duration=2"};
  args.insert(args.end(), sound.begin(), sound.end());
  for (const char *arg : {"-pix_fmt", "yuv422p", "-c:v", "rawvideo", "-c:a", "pcm_s16le"}) args.emplace_back(arg);
  args.push_back((dir_ / "av.mkv").string());
  tlx::test::RunResult made = tlx::test::run_program(ffmpeg, args);
  ASSERT_EQ(made.status, 0) << made.err;
  args = {"-v", "error", "-nostdin"};
  args.insert(args.end(), sound.begin(), sound.end());
  for (const char *arg : {"-f", "s16le", "-"}) args.emplace_back(arg);
  made = tlx::test::run_program(ffmpeg, args);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string samples = made.out;
  ASSERT_EQ(samples.size(), 2u * 8000 * 2);
  ASSERT_EQ(build("file://" + (dir_ / "av.mkv").string()), TLX_STATE_CHANGE_SUCCESS);
  const guint64 block = 1024 * TLX_SECOND / 8000;
  for (const guint64 to : {1000 * kMs, 1500 * kMs, 1000 * kMs, 300 * kMs, 1900 * kMs}) {
    SCOPED_TRACE(to);
    const std::optional<std::size_t> first = seek_to_source_sample(to, block, samples);
    ASSERT_TRUE(first);
    const std::size_t before = *first;
    std::lock_guard<std::mutex> hold(lock_);
    for (std::size_t i = before + 1; i < pts_.size(); ++i) EXPECT_EQ(pts_[i], pts_[i - 1] + block) << "buffer " << i;
  }
}

TEST_F(DecodeBinTest, RefusesToPlayBackwards) {
  ASSERT_EQ(build(file_uri()), TLX_STATE_CHANGE_SUCCESS);
  EXPECT_FALSE(tlx_element_seek(pipeline_, -1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 0,
                                TLX_SEEK_TYPE_SET, static_cast<gint64>(500 * kMs)));
}

TEST_F(DecodeBinTest, AnUnknownSchemeFailsWithAMissingSourceMessage) {
  EXPECT_EQ(build("nosuch:///in.mkv"), TLX_STATE_CHANGE_FAILURE);
  const std::vector<std::string> reported = missing();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0],
            "missing-plugin, detail=(string)nosuch, type=(string)urisource, name=(string)\"nosuch protocol source\"");
}

// 16-bit mono at 8 kHz, ten seconds: several of the file source's blocks.
std::string ten_second_wav() {
  auto le = [](std::string &out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  std::string wav = "RIFF";
  le(wav, 36 + 160000, 4);
  wav += "WAVEfmt ";
  for (auto [v, n] : {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4}, {16000u, 4}, {2u, 2}, {16u, 2}}) le(wav, v, n);
  wav += "data";
  le(wav, 160000, 4);
  return wav + std::string(160000, '\x01');
}

// The file source sends a byte range from its end at a negative rate, as
// readers that play backwards ask.
TEST_F(DecodeBinTest, TheFileSourceServesReadersThatPlayBackwards) {
  g_autoptr(TlxElementFactory) wav = tlx_element_factory_find("wav-demux");
  if (!wav) GTEST_SKIP() << "the WAV reader is not built";
  tlx::test::write_file(dir_ / "in.wav", ten_second_wav());
  ASSERT_EQ(build("file://" + (dir_ / "in.wav").string()), TLX_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(tlx_element_seek(pipeline_, -1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 0,
                               TLX_SEEK_TYPE_SET, static_cast<gint64>(10000 * kMs)));
  ASSERT_EQ(tlx_element_get_state(pipeline_, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  const std::size_t before = pts().size();
  play_to_end();
  const std::vector<guint64> all = pts();
  const std::vector<guint64> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  ASSERT_GT(after.size(), 1u);
  EXPECT_TRUE(std::is_sorted(after.rbegin(), after.rend())) << testing::PrintToString(after);
  EXPECT_EQ(after.back(), 0u);
}

// A cut anywhere (every byte of the headers, then every few bytes of the
// clusters) ends the stream with an error or, for a cut between elements
// after the last frame, its end; never a wait without end.
TEST_F(DecodeBinTest, EveryCutEndsInAnErrorOrTheEnd) {
  const Blob file = one_second_file();
  for (std::size_t length = 0; length < file.size(); length += length < 200 ? 1 : 97) {
    SCOPED_TRACE(length);
    tlx::test::write_file(dir_ / "cut.mkv", std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
    TearDown();
    pipeline_ = nullptr;
    build("file://" + (dir_ / "cut.mkv").string());
    tlx_element_set_state(pipeline_, TLX_STATE_PLAYING);
    g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
    TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 5 * TLX_SECOND,
                                                 static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr) << "neither an end nor an error";
    EXPECT_EQ(TLX_MESSAGE_TYPE(end), TLX_MESSAGE_ERROR);
    tlx_message_unref(end);
  }
}

// Changed bytes anywhere in the file end the stream one way or the other,
// never a crash or a stream that neither ends nor fails.
TEST_F(DecodeBinTest, ChangedBytesEndInAnErrorOrTheEnd) {
  const Blob file = one_second_file();
  std::mt19937 random(25);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Blob changed = file;
    for (int n = 0; n < 1 + round % 3; ++n) changed[random() % 400] = static_cast<std::uint8_t>(random());
    tlx::test::write_file(dir_ / "changed.mkv", std::string(changed.begin(), changed.end()));
    TearDown();
    pipeline_ = nullptr;
    build("file://" + (dir_ / "changed.mkv").string());
    tlx_element_set_state(pipeline_, TLX_STATE_PLAYING);
    g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline_);
    TlxMessage *end = tlx_bus_timed_pop_filtered(bus, 5 * TLX_SECOND,
                                                 static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr) << "neither an end nor an error";
    tlx_message_unref(end);
  }
}

// What reaches each pad of the decoder, by pads of the test's own: the
// events by name and a "buffer" for each buffer, and at the first track's
// first buffer the languages every pad had been told of by then.
struct PadLogs {
  std::mutex lock;
  std::condition_variable ended;
  std::vector<std::vector<std::string>> logs;     // per pad, in the order added
  std::vector<std::string> languages;             // per pad, "" before its tags
  std::optional<std::vector<std::string>> languages_at_first_buffer;
  int ends = 0;
};

int pad_index(TlxPad *pad) { return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(pad), "test-index")); }

gboolean log_event(TlxPad *pad, TlxObject *, TlxEvent *event) {
  auto *logs = static_cast<PadLogs *>(pad->eventdata);
  std::lock_guard<std::mutex> hold(logs->lock);
  const int index = pad_index(pad);
  logs->logs[index].push_back(tlx_event_type_get_name(TLX_EVENT_TYPE(event)));
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_TAG) {
    TlxTagList *tags = nullptr;
    tlx_event_parse_tag(event, &tags);
    g_autofree gchar *language = nullptr;
    if (tlx_tag_list_get_string(tags, TLX_TAG_LANGUAGE_CODE, &language)) logs->languages[index] = language;
  }
  if (TLX_EVENT_TYPE(event) == TLX_EVENT_EOS) {
    ++logs->ends;
    logs->ended.notify_all();
  }
  tlx_event_unref(event);
  return TRUE;
}

TlxFlowReturn log_buffer(TlxPad *pad, TlxObject *, TlxBuffer *buffer) {
  auto *logs = static_cast<PadLogs *>(pad->chaindata);
  std::lock_guard<std::mutex> hold(logs->lock);
  logs->logs[pad_index(pad)].push_back("buffer");
  if (pad_index(pad) == 0 && !logs->languages_at_first_buffer) logs->languages_at_first_buffer = logs->languages;
  tlx_buffer_unref(buffer);
  return TLX_FLOW_OK;
}

void link_to_log(TlxElement *, TlxPad *pad, gpointer data) {
  auto *logs = static_cast<PadLogs *>(data);
  TlxPad *sink = tlx_pad_new(nullptr, TLX_PAD_SINK);
  {
    std::lock_guard<std::mutex> hold(logs->lock);
    g_object_set_data(G_OBJECT(sink), "test-index", GINT_TO_POINTER(static_cast<int>(logs->logs.size())));
    logs->logs.emplace_back();
    logs->languages.emplace_back();
  }
  tlx_pad_set_event_function_full(sink, log_event, logs, nullptr);
  tlx_pad_set_chain_function_full(sink, log_buffer, logs, nullptr);
  tlx_pad_set_active(sink, TRUE);
  // The decoder's pad holds the only reference from here.
  g_object_set_data_full(G_OBJECT(pad), "test-sink", tlx_object_ref_sink(sink), tlx_object_unref);
  EXPECT_EQ(tlx_pad_link(pad, sink), TLX_PAD_LINK_OK);
}

// A stream's tags are known from its pad as soon as the pad is linked:
// here the second track's data comes only after the first track's, and its
// language is there before that first buffer. Each pad hears the stream's
// start and caps once, before its data.
TEST_F(DecodeBinTest, EachPadTellsItsTagsBeforeAnyTrackSendsData) {
  const Blob file = two_language_file();
  tlx::test::write_file(dir_ / "two.mkv", std::string(file.begin(), file.end()));
  PadLogs logs;
  pipeline_ = tlx_pipeline_new("decode");
  tlx_object_ref_sink(pipeline_);
  decoder_ = tlx_element_factory_make("uridecoder", nullptr);
  ASSERT_NE(decoder_, nullptr);
  g_object_set(decoder_, "uri", ("file://" + (dir_ / "two.mkv").string()).c_str(), nullptr);
  g_signal_connect(decoder_, "pad-added", G_CALLBACK(link_to_log), &logs);
  tlx_bin_add(TLX_BIN(pipeline_), decoder_);
  tlx_element_set_state(pipeline_, TLX_STATE_PAUSED);
  std::unique_lock<std::mutex> hold(logs.lock);
  ASSERT_TRUE(logs.ended.wait_for(hold, std::chrono::seconds(10), [&] { return logs.ends == 2; }));
  EXPECT_EQ(logs.languages_at_first_buffer, (std::vector<std::string>{"eng", "ger"}));
  for (const std::vector<std::string> &log : logs.logs) {
    const auto first_buffer = std::find(log.begin(), log.end(), "buffer");
    ASSERT_NE(first_buffer, log.end());
    const std::vector<std::string> before(log.begin(), first_buffer);
    EXPECT_EQ(std::count(before.begin(), before.end(), "stream-start"), 1);
    EXPECT_EQ(std::count(before.begin(), before.end(), "caps"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "stream-start"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "caps"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "buffer"), 2);
  }
  hold.unlock();
  tlx_element_set_state(pipeline_, TLX_STATE_NULL);
}

}  // namespace
