// The playback element end to end: media made by ffmpeg at test time,
// played by playbin3 and playbin into the capture sinks, and read back
// with ffmpeg.
#include <gtest/gtest.h>
#include <tlx/audio/stream_volume.h>
#include <tlx/pbutils/pbutils.h>
#include <tlx/stream.h>
#include <tlx/tlx.h>
#include <tlx/video/navigation.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives the full path of a program on PATH, or an empty string when g_find_program_in_path finds
// none. The text is copied into the returned string before g_autofree frees the original. SetUp
// takes the empty string as the sign to skip.
std::string find_program(const char *name) {
  g_autofree gchar *found = g_find_program_in_path(name);
  return found ? found : "";
}

// The fixture shared by the tests here. A test makes its media with ffmpeg in a directory of its
// own, plays it through a playback element into capture sinks, and compares ffmpeg's reading of
// the captured file with ffmpeg's reading of the input. Comparing decoded samples instead of files
// keeps differences between container headers out of the result.
class PlaybinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static, so that the links and the registry inside the directory stay in place after this
    // function returns, while the tests load plugins through them.
    static tlx::test::TempDir plugins;
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXSINKS, PROGRAM_TLXCAPTURE, PROGRAM_TLXRAWAUDIO,
                               PROGRAM_TLXRAWVIDEO, PROGRAM_TLXTYPEFIND, PROGRAM_TLXWAVDEMUX, PROGRAM_TLXY4MDEMUX,
                               PROGRAM_TLXMATROSKA, PROGRAM_TLXPLAYBACK, PROGRAM_TLXPLAYBIN, PROGRAM_TLXTEST,
                               PROGRAM_TLXSUBTITLE}) {
      fs::create_symlink(module, plugins / fs::path(module).filename().string());
    }
    // The three variables have to be in the environment before tlx_init runs. The plugin path
    // names a directory that holds links to just the modules listed above, and the registry is
    // kept beside them in the temporary directory.
    g_setenv("TLX_PLUGIN_PATH", plugins.path().c_str(), TRUE);
    g_setenv("TLX_REGISTRY", (plugins / "registry.bin").c_str(), TRUE);
    g_setenv("TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
    tlx_init(nullptr, nullptr);
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the helpers below can count on ffmpeg
    // being there.
    if (find_program("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
  }

  // Runs ffmpeg with the words; fails the test unless it succeeds.
  std::string ffmpeg(const std::vector<std::string> &words) {
    // "-v error" keeps the log down to errors, so that r.err is useful in a failure message, and
    // "-y" overwrites an existing output instead of asking. Both stand before the caller's words
    // because they are global options.
    std::vector<std::string> args{"-v", "error", "-y"};
    args.insert(args.end(), words.begin(), words.end());
    tlx::test::RunResult r = tlx::test::run_program(find_program("ffmpeg"), args);
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value. After a
    // failed run the test goes on with whatever output there was, and is still marked as failed.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  // A sine of the frequency as a file of the name, made by ffmpeg.
  std::string tone(const std::string &name, int frequency, double seconds, const std::string &extra = "") {
    // The extension of the name picks the container, so the same call gives WAV or Matroska. The
    // sound is mono, 16 bit, at 8000 Hz: 0.5 s is 4000 samples or 8000 bytes.
    const std::string path = (dir_ / name).string();
    std::vector<std::string> words{"-f", "lavfi", "-i",
                                   "sine=frequency=" + std::to_string(frequency) + ":duration=" +
                                       std::to_string(seconds) + ":sample_rate=8000",
                                   "-c:a", "pcm_s16le"};
    if (!extra.empty()) words.insert(words.end(), {"-af", extra});
    words.push_back(path);
    ffmpeg(words);
    return path;
  }
  // Decodes one stream to bare little-endian 16 bit samples on standard output, with no header. No
  // rate or channel count is asked for, so ffmpeg keeps those of the file and a change of either
  // by the player would show in the comparison. The map picks the stream: "0:a:1" is the second
  // audio track of the first input.
  std::string samples_of(const std::string &path, const std::string &map = "0:a:0") {
    return ffmpeg({"-i", path, "-map", map, "-f", "s16le", "-"});
  }
  // The path must be absolute: g_filename_to_uri returns NULL for a relative one, and a
  // std::string cannot be made from NULL.
  static std::string uri_of(const std::string &path) {
    g_autofree gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    return uri;
  }

  // A playback element whose audio goes to a capture file.
  TlxElement *make_player(const char *factory, const std::string &audio_out) {
    // The new element comes with a floating reference. Sinking it makes the caller the owner, who
    // gives it back with tlx_object_unref when the test is done.
    TlxElement *player = tlx_element_factory_make(factory, "playbin");
    EXPECT_NE(player, nullptr);
    tlx_object_ref_sink(player);
    g_autoptr(GError) error = nullptr;
    // The location is put together here so that tests name just the file. With sync off the sink
    // writes data as it comes instead of at its time, which keeps the tests short. The same is set
    // on the video sink below.
    TlxElement *sink = tlx_parse_bin_from_description(
        ("audiocapturesink sync=false location=" + (dir_ / audio_out).string()).c_str(), TRUE, &error);
    EXPECT_NE(sink, nullptr);
    TlxElement *video = tlx_element_factory_make("fakevideosink", nullptr);
    g_object_set(video, "sync", FALSE, nullptr);
    g_object_set(player, "audio-sink", sink, "video-sink", video, nullptr);
    return player;
  }

  // Plays to the end (or an error) and returns every message, owned.
  std::vector<TlxMessage *> play_to_end(TlxElement *player, TlxState first = TLX_STATE_PLAYING) {
    // Collects what the bus delivers until the end. Started with PLAYING it goes straight there
    // and before_playing is not called. Started with PAUSED it waits for the preroll, calls
    // before_playing, and then goes on to PLAYING, which is how tests seek or select streams
    // before playback begins.
    std::vector<TlxMessage *> messages;
    EXPECT_NE(tlx_element_set_state(player, first), TLX_STATE_CHANGE_FAILURE);
    if (first != TLX_STATE_PLAYING) {
      // Waits up to 10 seconds for the preroll. The hooks ask for durations, track counts and
      // stream collections, or send seeks, and these need an element that has already opened its
      // input.
      tlx_element_get_state(player, nullptr, nullptr, 10 * TLX_SECOND);
      if (before_playing) before_playing(player);
      tlx_element_set_state(player, TLX_STATE_PLAYING);
    }
    g_autoptr(TlxBus) bus = tlx_element_get_bus(player);
    // The 20 seconds bound the wait for one message, not the whole playback. A timeout returns
    // NULL and ends the loop, so the last message tells how things went: end of stream, an error,
    // or something else when playback stalled.
    while (TlxMessage *m = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_ANY)) {
      messages.push_back(m);
      if (TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_EOS || TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_ERROR) break;
    }
    EXPECT_FALSE(messages.empty());
    // ADD_FAILURE marks the test as failed without leaving the function, so the element is still
    // stopped and the messages still reach the caller, who has to release them.
    if (!messages.empty() && TLX_MESSAGE_TYPE(messages.back()) == TLX_MESSAGE_ERROR) {
      g_autoptr(GError) error = nullptr;
      tlx_message_parse_error(messages.back(), &error, nullptr);
      ADD_FAILURE() << "error: " << error->message;
    }
    // The element is stopped before the caller reads the files its sinks wrote.
    tlx_element_set_state(player, TLX_STATE_NULL);
    return messages;
  }
  // Releases the messages that play_to_end handed over. Clearing the vector leaves no stale
  // pointers behind, so a second call does nothing.
  static void drop(std::vector<TlxMessage *> &messages) {
    for (TlxMessage *m : messages) tlx_message_unref(m);
    messages.clear();
  }
  // Reads back the first audio track of a captured file. Text and video captures are read with
  // read_file or with ffmpeg directly.
  std::string written(const std::string &name) { return samples_of((dir_ / name).string()); }
  TlxElement *subtitled_player();

  // Called once by play_to_end between PAUSED and PLAYING, if set and if the test asked for PAUSED
  // first. Set it before calling play_to_end.
  std::function<void(TlxElement *)> before_playing;
  tlx::test::TempDir dir_;
};

// Turns the bytes of samples_of into numbers. memcpy avoids reading int16_t through a char pointer
// of unknown alignment. The bytes are little-endian and are taken as they are, so the host must be
// little-endian too. An odd last byte is dropped: 5 bytes give 2 samples.
std::vector<int16_t> as_samples(const std::string &bytes) {
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

// PCM inside Matroska is not changed by coding, so the output can be held against the input byte
// for byte, without a tolerance.
TEST_F(PlaybinTest, MatroskaAudioIsWrittenByteForByte) {
  const std::string in = tone("in.mkv", 440, 0.5);
  TlxElement *player = make_player("playbin3", "o.wav");
  g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
  std::vector<TlxMessage *> messages = play_to_end(player);
  drop(messages);
  tlx_object_unref(player);
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in), written("o.wav")));
}

// As tlx-run builds it: the sink properties take descriptions of their own.
TEST_F(PlaybinTest, SinksGivenInADescriptionAreBuiltFromTheirOwn) {
  // The inner quotes keep each sink's description, with its spaces and equals signs, together as
  // the value of one property of playbin3.
  const std::string in = tone("in.wav", 440, 0.3);
  const std::string description = "playbin3 uri=" + uri_of(in) + " audio-sink=\"audiocapturesink location=" +
                                  (dir_ / "o.wav").string() + " sync=false\" video-sink=\"fakevideosink sync=false\"";
  g_autoptr(GError) error = nullptr;
  TlxElement *player = tlx_parse_launch(description.c_str(), &error);
  ASSERT_NE(player, nullptr) << error->message;
  // What is streamed into an expectation is evaluated just when it fails, and this one fails when
  // error is set. A NULL error is therefore not dereferenced on the good path.
  EXPECT_EQ(error, nullptr) << error->message;
  tlx_object_ref_sink(player);
  std::vector<TlxMessage *> messages = play_to_end(player);
  drop(messages);
  tlx_object_unref(player);
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in), written("o.wav")));
}

TEST_F(PlaybinTest, CubicVolumeScalesTheSamples) {
  const std::string in = tone("in.wav", 440, 0.3);
  TlxElement *player = make_player("playbin", "o.wav");
  g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
  // The cubic scale is the cube root of the linear one, so 0.5 here becomes 0.5 * 0.5 * 0.5 =
  // 0.125 in the linear "volume" property that is read next.
  tlx_stream_volume_set_volume(TLX_STREAM_VOLUME(player), TLX_STREAM_VOLUME_FORMAT_CUBIC, 0.5);
  double linear = 0;
  g_object_get(player, "volume", &linear, nullptr);
  EXPECT_DOUBLE_EQ(linear, 0.125);
  std::vector<TlxMessage *> messages = play_to_end(player);
  drop(messages);
  tlx_object_unref(player);
  const std::vector<int16_t> original = as_samples(samples_of(in));
  const std::vector<int16_t> scaled = as_samples(written("o.wav"));
  ASSERT_EQ(original.size(), scaled.size());
  // The tolerance of 1 leaves room for rounding either way: a sample of 1001 scales to 125.125,
  // and both 125 and 126 pass. The ASSERT stops at the first bad sample instead of reporting
  // thousands of them.
  for (std::size_t i = 0; i < original.size(); ++i) ASSERT_NEAR(scaled[i], original[i] * 0.125, 1.0) << i;
}

// Mute must keep the timing, not drop the data. 0.3 s at 8000 Hz is 2400 samples, so 4800 zero
// bytes are expected in the output, as many as the input has.
TEST_F(PlaybinTest, MuteWritesSilenceOfTheSameLength) {
  const std::string in = tone("in.wav", 440, 0.3);
  TlxElement *player = make_player("playbin3", "o.wav");
  g_object_set(player, "uri", uri_of(in).c_str(), "mute", TRUE, nullptr);
  EXPECT_TRUE(tlx_stream_volume_get_mute(TLX_STREAM_VOLUME(player)));
  std::vector<TlxMessage *> messages = play_to_end(player);
  drop(messages);
  tlx_object_unref(player);
  EXPECT_TRUE(tlx::test::BytesEqual(std::string(samples_of(in).size(), '\0'), written("o.wav")));
}

// playbin3 of a Matroska file of a second's sound and two subtitles
// (s.srt, Hello at 0.1 s and World at 0.5 s), whose text goes to o.srt.
TlxElement *PlaybinTest::subtitled_player() {
  // The cues are written in the same form that the text sink gives back: numbered from 1, a comma
  // before the milliseconds, a blank line after each. Tests can therefore compare whole files.
  tlx::test::write_file(dir_ / "s.srt", "1\n00:00:00,100 --> 00:00:00,400\nHello\n\n"
                                        "2\n00:00:00,500 --> 00:00:00,900\nWorld\n\n");
  const std::string in = (dir_ / "sub.mkv").string();
  // Input 0 is the generated sound and input 1 the subtitle file. The two maps put them into one
  // Matroska file, with the text kept as SubRip.
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=8000", "-i", (dir_ / "s.srt").string(),
          "-map", "0", "-map", "1", "-c:a", "pcm_s16le", "-c:s", "srt", in});
  TlxElement *player = make_player("playbin3", "o.wav");
  TlxElement *text = tlx_element_factory_make("textcapturesink", nullptr);
  g_object_set(text, "sync", FALSE, "location", (dir_ / "o.srt").c_str(), nullptr);
  g_object_set(player, "text-sink", text, "uri", uri_of(in).c_str(), nullptr);
  return player;
}

TEST_F(PlaybinTest, SubtitlesAreShownWithTheirTimes) {
  TlxElement *player = subtitled_player();
  std::vector<TlxMessage *> messages = play_to_end(player);
  drop(messages);
  tlx_object_unref(player);
  // Equal files mean that the cues came in order, with their text and both of their times
  // unchanged by the way through Matroska.
  EXPECT_EQ(tlx::test::read_file(dir_ / "o.srt"), tlx::test::read_file(dir_ / "s.srt"));
}

// A seek into a cue: the cue comes with its own earlier start and shows
// from where the seek landed.
TEST_F(PlaybinTest, ASeekIntoASubtitleShowsItsRestFromThere) {
  TlxElement *player = subtitled_player();
  // 200 ms lies inside the first cue, which runs from 100 to 400 ms. A flushing seek throws away
  // the preroll, so the hook waits for the new one before play_to_end goes on to PLAYING.
  before_playing = [](TlxElement *p) {
    EXPECT_TRUE(tlx_element_seek_simple(p, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, 200 * TLX_MSECOND));
    EXPECT_EQ(tlx_element_get_state(p, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  };
  std::vector<TlxMessage *> messages = play_to_end(player, TLX_STATE_PAUSED);
  drop(messages);
  tlx_object_unref(player);
  // The first cue's start is cut from 100 to 200 ms while its end stays. The times are still those
  // of the media and do not start again at zero after the seek, so the second cue is unchanged.
  EXPECT_EQ(tlx::test::read_file(dir_ / "o.srt"),
            "1\n00:00:00,200 --> 00:00:00,400\nHello\n\n"
            "2\n00:00:00,500 --> 00:00:00,900\nWorld\n\n");
}

TEST_F(PlaybinTest, SubtitleFileJoinsTheEntry) {
  const std::string srt = "1\n00:00:00,100 --> 00:00:00,300\nFrom the side\n\n";
  tlx::test::write_file(dir_ / "side.srt", srt);
  const std::string in = tone("in.wav", 440, 0.5);
  TlxElement *player = make_player("playbin", "o.wav");
  TlxElement *text = tlx_element_factory_make("textcapturesink", nullptr);
  g_object_set(text, "sync", FALSE, "location", (dir_ / "o.srt").c_str(), nullptr);
  // "suburi" names a second file to be played together with "uri". The WAV file has no text of its
  // own.
  g_object_set(player, "text-sink", text, "uri", uri_of(in).c_str(), "suburi",
               uri_of((dir_ / "side.srt").string()).c_str(), nullptr);
  // In PAUSED the streams of both files must already be known. The one text track counted here can
  // come from the subtitle file alone.
  before_playing = [](TlxElement *p) {
    gint n_text = 0;
    g_object_get(p, "n-text", &n_text, nullptr);
    EXPECT_EQ(n_text, 1);
  };
  std::vector<TlxMessage *> messages = play_to_end(player, TLX_STATE_PAUSED);
  drop(messages);
  tlx_object_unref(player);
  EXPECT_EQ(tlx::test::read_file(dir_ / "o.srt"), srt);
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in), written("o.wav")));
}

// Handler of "about-to-finish": takes the next entry off the front of the list and sets it as
// "uri" while the current one is still playing. With an empty list it sets nothing, and playback
// ends after the current entry.
void chain_next(TlxElement *player, gpointer data) {
  auto *next = static_cast<std::vector<std::string> *>(data);
  if (next->empty()) return;
  g_object_set(player, "uri", next->front().c_str(), nullptr);
  next->erase(next->begin());
}

TEST_F(PlaybinTest, GaplessEntriesAreJoinedExactly) {
  const std::string a = tone("a.wav", 440, 0.3), b = tone("b.wav", 660, 0.2);
  TlxElement *player = make_player("playbin3", "o.wav");
  // The handler gets the address of this vector, so the vector has to stay alive as long as the
  // player may emit the signal. The player is released below before it goes out of scope.
  std::vector<std::string> next{uri_of(b)};
  g_signal_connect(player, "about-to-finish", G_CALLBACK(chain_next), &next);
  g_object_set(player, "uri", uri_of(a).c_str(), nullptr);
  std::vector<TlxMessage *> messages = play_to_end(player);
  drop(messages);
  g_autofree gchar *current = nullptr;
  g_object_get(player, "current-uri", &current, nullptr);
  // After the end "current-uri" must name the second entry, which shows that the element really
  // moved on to it and did not just write its data.
  EXPECT_EQ(current, uri_of(b));
  tlx_object_unref(player);
  EXPECT_TRUE(next.empty());
  // 0.3 s and 0.2 s give 2400 and 1600 samples. The output must be exactly those 4000 in order:
  // silence put in between or a sample lost at the join would change the length or the bytes.
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(a) + samples_of(b), written("o.wav")));
}

// A play list played gaplessly, and what the player holds while it plays:
// its children (decoders among them), the inputs of its stream switches and
// the files the process has open.
class GaplessListTest : public PlaybinTest {
 protected:
  // A count of what the player and the process hold at one moment. The defaulted comparison checks
  // the four numbers together, and the output operator lets the test framework print them when two
  // counts differ.
  struct Holdings {
    int children = 0;
    int decoders = 0;
    int switch_inputs = 0;
    int open_files = 0;
    bool operator==(const Holdings &) const = default;
    friend std::ostream &operator<<(std::ostream &out, const Holdings &h) {
      return out << h.children << " children, " << h.decoders << " decoders, " << h.switch_inputs
                 << " switch inputs, " << h.open_files << " open files";
    }
  };

  // n entries of 0.1 s, each its own tone, so that order shows: made by
  // one ffmpeg run, and read back joined by another.
  void make_entries(int n) {
    // The words of two ffmpeg runs are gathered side by side: make writes the entries as separate
    // files, join reads them back as one stream of samples to compare with.
    std::vector<std::string> make, join;
    for (int i = 0; i < n; ++i) {
      make.insert(make.end(), {"-f", "lavfi", "-i",
                               "sine=frequency=" + std::to_string(200 + 37 * i) + ":duration=0.1:sample_rate=8000"});
    }
    std::string inputs;
    for (int i = 0; i < n; ++i) {
      const std::string path = (dir_ / ("e" + std::to_string(i) + ".wav")).string();
      // Output options apply to the file named after them, so this group sends input i to its own
      // file and the next round starts a fresh group.
      make.insert(make.end(), {"-map", std::to_string(i), "-c:a", "pcm_s16le", path});
      join.insert(join.end(), {"-i", path});
      inputs += "[" + std::to_string(i) + ":a]";
      uris_.push_back(uri_of(path));
    }
    ffmpeg(make);
    // For two entries the filter reads "[0:a][1:a]concat=n=2:v=0:a=1": two parts, no video, one
    // audio stream.
    join.insert(join.end(), {"-filter_complex", inputs + "concat=n=" + std::to_string(n) + ":v=0:a=1", "-f",
                             "s16le", "-"});
    expected_ = ffmpeg(join);
    // 0.1 s at 8000 Hz is 800 samples of 2 bytes, so 50 entries must give 80000 bytes. Checking
    // this here tells a problem in the test media from one in the player.
    ASSERT_EQ(expected_.size(), std::size_t(n) * 800 * 2);
  }

  // A player of the list: the first entry set, the others chained one by
  // one from "about-to-finish", which also posts the count of its calls
  // as an application message.
  TlxElement *make_list_player(const char *factory) {
    TlxElement *player = make_player(factory, "o.wav");
    // Both handlers are connected before the first uri is set, so a decoder cannot be added
    // without being counted. They keep a pointer to the test object, which has to outlive the
    // player.
    g_signal_connect(player, "element-added", G_CALLBACK(on_child_added), this);
    g_signal_connect(player, "about-to-finish", G_CALLBACK(on_about_to_finish), this);
    g_object_set(player, "uri", uris_[0].c_str(), nullptr);
    return player;
  }

  // Recognises a decoder by the name of the factory that made it, since its own name may differ
  // from one to the next. An element without a factory is not a decoder.
  static bool is_decoder(gpointer element) {
    TlxElementFactory *factory = tlx_element_get_factory(TLX_ELEMENT(element));
    return factory && g_strcmp0(TLX_OBJECT_NAME(factory), "uridecoder") == 0;
  }

  // Counts the decoders made and finalized: once the player is gone, none
  // may be left.
  static void on_child_added(TlxBin *, TlxElement *child, gpointer data) {
    if (!is_decoder(child)) return;
    auto *test = static_cast<GaplessListTest *>(data);
    ++test->decoders_made_;
    // A weak reference does not keep the decoder alive. GLib calls the function when the object is
    // disposed of, which is the moment to be counted. The lambda captures nothing, so that it can
    // be passed as a C callback, and gets the test through data.
    g_object_weak_ref(
        G_OBJECT(child), [](gpointer d, GObject *) { ++static_cast<GaplessListTest *>(d)->decoders_freed_; }, data);
  }

  static void on_about_to_finish(TlxElement *player, gpointer data) {
    auto *test = static_cast<GaplessListTest *>(data);
    // The number of this call, from 1, is also the index of the entry to set next, as entry 0 was
    // set by make_list_player. With three entries, call 1 sets uris_[1], call 2 sets uris_[2], and
    // call 3 sets nothing, so the list ends.
    const int calls = ++test->finishes_;
    // Taken before the next uri is set, so that the count covers a single entry. It is the measure
    // for the rest of the list.
    if (calls == 1) test->first_ = test->holdings(player);
    if (calls < static_cast<int>(test->uris_.size())) {
      g_object_set(player, "uri", test->uris_[calls].c_str(), nullptr);
    }
    // Posted after the uri was set: a test that sees the count on the bus knows that the next
    // entry has already been handed to the player.
    TlxStructure *count = tlx_structure_new("about-to-finish", "calls", G_TYPE_INT, calls, nullptr);
    tlx_element_post_message(player, tlx_message_new_application(TLX_OBJECT(player), count));
  }

  Holdings holdings(TlxElement *player) {
    Holdings h;
    // The lock keeps the list of children from changing while it is walked, as entries may be
    // added and released by other threads during playback. It is given back before the slower
    // reading of /proc.
    TLX_OBJECT_LOCK(player);
    h.children = TLX_BIN(player)->numchildren;
    for (GList *l = TLX_BIN(player)->children; l; l = l->next) {
      if (g_strcmp0(G_OBJECT_TYPE_NAME(l->data), "TlxStreamSwitch") == 0) {
        // Each input of a stream switch is one of its sink pads, so inputs left over from ended
        // entries show up in this number.
        h.switch_inputs += TLX_ELEMENT(l->data)->numsinkpads;
      }
      if (is_decoder(l->data)) ++h.decoders;
    }
    TLX_OBJECT_UNLOCK(player);
    // The listing itself needs an open descriptor, which is counted too. It is there in every call
    // alike, so comparing two counts still works.
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd")) ++h.open_files;
    return h;
  }
  // Counts over all players of the test. Since drop_after_the_whole_list waits for zero, the next
  // player starts from a level count again.
  int live_decoders() const { return decoders_made_ - decoders_freed_; }

  // Waits (up to a generous bound) until done() holds: ended entries are
  // released beside the playback, and may still be when it ends.
  static void wait_until(const std::function<bool()> &done) {
    // 2000 rounds of 10 ms make about 20 seconds. It does not tell whether the condition came
    // true, so callers check it again afterwards, and a failure is then reported with its values.
    for (int i = 0; i < 2000 && !done(); ++i) g_usleep(10000);
  }

  // Pops messages until the count-th "about-to-finish" is announced, or
  // the end; true for the former.
  static bool wait_for_finish(TlxElement *player, int count) {
    // Messages of other kinds leave calls at 0, so a count from 1 up matches the announcements
    // alone. A count of -1 matches nothing and makes this run until playback ends. End of stream,
    // an error and 20 seconds of silence all give false, so callers also check the calls made or
    // the samples written.
    g_autoptr(TlxBus) bus = tlx_element_get_bus(player);
    while (TlxMessage *m = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_ANY)) {
      const TlxMessageType type = TLX_MESSAGE_TYPE(m);
      int calls = 0;
      if (type == TLX_MESSAGE_APPLICATION) tlx_structure_get_int(tlx_message_get_structure(m), "calls", &calls);
      tlx_message_unref(m);
      if (calls == count) return true;
      if (type == TLX_MESSAGE_EOS || type == TLX_MESSAGE_ERROR) return false;
    }
    return false;
  }

  // Stops and drops a player that played the list to its end: then every
  // decoder it made is gone, and the whole list was written.
  void drop_after_the_whole_list(TlxElement *player) {
    // The order matters: the player is stopped and let go first, since until then it still holds
    // the decoder of its last entry. The wait then covers releases that finish on another thread.
    tlx_element_set_state(player, TLX_STATE_NULL);
    tlx_object_unref(player);
    wait_until([&] { return live_decoders() == 0; });
    EXPECT_EQ(live_decoders(), 0);
    EXPECT_TRUE(tlx::test::BytesEqual(expected_, written("o.wav")));
  }

  std::vector<std::string> uris_;
  std::string expected_;  // the samples of every entry, in order
  // Atomic, as the signal handlers may change these counts on other threads while the test's own
  // thread reads them.
  std::atomic<int> finishes_{0};
  std::atomic<int> decoders_made_{0};
  std::atomic<int> decoders_freed_{0};
  Holdings first_;  // while the first entry plays, at its "about-to-finish"
};

// Without releasing ended entries, every decoder of the list would stay
// (with its file open) until the player stops.
// With "suburi", each entry has a second decoder, for the subtitles.
TEST_F(GaplessListTest, LongListPlaysInOrderAndHoldsOneEntryAtATime) {
  constexpr int kEntries = 50;
  make_entries(kEntries);
  // The cue lies between 10 and 50 ms, well inside an entry of 100 ms.
  tlx::test::write_file(dir_ / "side.srt", "1\n00:00:00,010 --> 00:00:00,050\nSide\n\n");
  const struct {
    const char *factory;
    bool subtitles;
  } cases[] = {{"playbin3", false}, {"playbin", false}, {"playbin3", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.factory) + (c.subtitles ? " with subtitles" : ""));
    // The handler picks the next entry by this count. Left at 50 from the case before, the first
    // call would be number 51, past the end of the list, and the new player would stop after one
    // entry.
    finishes_ = 0;
    TlxElement *player = make_list_player(c.factory);
    if (c.subtitles) {
      TlxElement *text = tlx_element_factory_make("fakesink", nullptr);
      g_object_set(text, "sync", FALSE, nullptr);
      // "suburi" is set once, while the handler sets just "uri" for the entries that follow.
      g_object_set(player, "text-sink", text, "suburi", uri_of((dir_ / "side.srt").string()).c_str(), nullptr);
    }
    ASSERT_NE(tlx_element_set_state(player, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
    EXPECT_FALSE(wait_for_finish(player, -1));  // to the end
    // One call for each entry, the last included, although nothing is left to set by then.
    EXPECT_EQ(finishes_, kEntries);
    EXPECT_EQ(first_.decoders, c.subtitles ? 2 : 1);
    // The player has not been stopped yet, so it still holds the last entry. What it holds must
    // come down to what it held during the first, for children, decoders, switch inputs and open
    // files alike.
    wait_until([&] { return holdings(player) == first_; });
    EXPECT_EQ(holdings(player), first_);
    g_autofree gchar *current = nullptr;
    g_object_get(player, "current-uri", &current, nullptr);
    EXPECT_EQ(current, uris_.back());
    drop_after_the_whole_list(player);
  }
}

// Stopping while an entry hands over to the next (its release may be under
// way) leaves nothing behind, writes a clean start of the list, and the
// player plays the list again from the start afterwards.
TEST_F(GaplessListTest, StoppingDuringASwitchIsClean) {
  make_entries(8);
  // Call 7 is the last that sets an entry in a list of eight, so at each of these stops the next
  // entry has already been set when the player is told to stop.
  for (const int stop_at : {1, 2, 4, 7}) {
    SCOPED_TRACE("stop at switch " + std::to_string(stop_at));
    finishes_ = 0;
    TlxElement *player = make_list_player("playbin3");
    ASSERT_NE(tlx_element_set_state(player, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
    ASSERT_TRUE(wait_for_finish(player, stop_at));
    // Stopping has to be complete when the call returns, which is why the children can be counted
    // right after it.
    EXPECT_EQ(tlx_element_set_state(player, TLX_STATE_NULL), TLX_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(TLX_BIN(player)->numchildren, 0);
    // What reached the sink before the stop, if anything (then with its header).
    const bool wrote = fs::exists(dir_ / "o.wav") && fs::file_size(dir_ / "o.wav") > 0;
    // ffmpeg would fail on a file that is missing or empty, and so fail the test. Nothing written
    // is allowed here and stands as an empty string.
    const std::string part = wrote ? written("o.wav") : "";
    // What was written must be the beginning of the list: 3200 bytes are held against the first
    // 3200 expected. A part longer than the whole list fails too, because substr stops at the end
    // of the expected samples.
    EXPECT_TRUE(tlx::test::BytesEqual(expected_.substr(0, part.size()), part));
    // Again from the first entry, to the end.
    finishes_ = 0;
    // The handler has moved "uri" on: after a stop at 2 it names the third entry. Both the count
    // and the uri have to go back for the list to start again from the first.
    g_object_set(player, "uri", uris_[0].c_str(), nullptr);
    ASSERT_NE(tlx_element_set_state(player, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
    EXPECT_FALSE(wait_for_finish(player, -1));
    drop_after_the_whole_list(player);
  }
}

TEST_F(PlaybinTest, ReverseRateOnAWavGivesTheSamplesBackwards) {
  const std::string in = tone("in.wav", 440, 0.3);
  TlxElement *player = make_player("playbin3", "o.wav");
  g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
  bool refused = false;
  before_playing = [&refused](TlxElement *p) {
    gint64 duration = -1;
    ASSERT_TRUE(tlx_element_query_duration(p, TLX_FORMAT_TIME, &duration));
    // With a negative rate playback runs from the stop position down to the start, so the stop is
    // set to the duration that was asked for above. The answer is kept instead of checked, as a
    // reader may refuse to go backwards.
    refused = !tlx_element_send_event(p, tlx_event_new_seek(-1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH,
                                                            TLX_SEEK_TYPE_SET, 0, TLX_SEEK_TYPE_SET, duration));
    tlx_element_get_state(p, nullptr, nullptr, 10 * TLX_SECOND);
  };
  std::vector<TlxMessage *> messages = play_to_end(player, TLX_STATE_PAUSED);
  // GTEST_SKIP leaves the function at once, so the messages and the player are released before it.
  if (refused) {
    drop(messages);
    tlx_object_unref(player);
    GTEST_SKIP() << "the WAV reader refuses backward rates";
  }
  drop(messages);
  tlx_object_unref(player);
  std::vector<int16_t> forward = as_samples(samples_of(in));
  std::vector<int16_t> backward = as_samples(written("o.wav"));
  // Turning the output around again must give the input sample for sample. It is not enough for
  // the blocks to come in reverse order with their samples still running forwards.
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
}

TEST_F(PlaybinTest, ReverseRateOnAY4mGivesTheFramesBackwards) {
  const std::string in = (dir_ / "in.y4m").string();
  // 0.5 s at 10 frames a second gives 5 frames. Gray has one byte for each pixel, which keeps the
  // arithmetic below simple.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=0.5", "-pix_fmt", "gray", in});
  g_autoptr(TlxElement) player = tlx_element_factory_make("playbin3", nullptr);
  tlx_object_ref_sink(player);
  TlxElement *video = tlx_element_factory_make("videocapturesink", nullptr);
  g_object_set(video, "sync", FALSE, "location", (dir_ / "o.y4m").c_str(), nullptr);
  g_object_set(player, "video-sink", video, "uri", uri_of(in).c_str(), nullptr);
  before_playing = [](TlxElement *p) {
    gint64 position = -1;
    ASSERT_TRUE(tlx_element_query_position(p, TLX_FORMAT_TIME, &position));
    // Plays from 500 ms, the end of the clip, back to 0. The position asked for above is used in
    // the failure message.
    EXPECT_TRUE(tlx_element_send_event(
        p, tlx_event_new_seek(-1.0, TLX_FORMAT_TIME, static_cast<TlxSeekFlags>(TLX_SEEK_FLAG_FLUSH | TLX_SEEK_FLAG_KEY_UNIT),
                              TLX_SEEK_TYPE_SET, 0, TLX_SEEK_TYPE_SET, 500 * TLX_MSECOND)))
        << "position " << position;
    tlx_element_get_state(p, nullptr, nullptr, 10 * TLX_SECOND);
  };
  std::vector<TlxMessage *> messages = play_to_end(player, TLX_STATE_PAUSED);
  drop(messages);
  const std::string frames = ffmpeg({"-i", in, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const std::string written_frames = ffmpeg({"-i", (dir_ / "o.y4m").string(), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  ASSERT_EQ(frames.size(), written_frames.size());
  // 16 * 16 pixels of one byte each.
  const std::size_t frame = 256;
  for (std::size_t i = 0; i < frames.size() / frame; ++i) {
    // Unlike sound, video is turned around by whole frames, and the pixels inside a frame keep
    // their order. With 5 frames of 256 bytes, input frame 0 is held against the output at 1280 -
    // 256 = 1024, its last frame.
    EXPECT_EQ(frames.substr(i * frame, frame), written_frames.substr(frames.size() - (i + 1) * frame, frame)) << i;
  }
}

// One reader feeds both outputs: the audio output must take the dozens of
// small audio buffers that come before the first video frame, while its
// sink waits for the video sink to preroll.
TEST_F(PlaybinTest, VideoThatStartsLateDoesNotHoldUpTheAudio) {
  const std::string in = (dir_ / "late.mkv").string();
  // "-itsoffset" applies to the input that follows it, so the sound starts at 0 and the pictures
  // at 1.5 s.
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3:sample_rate=48000", "-itsoffset", "1.5", "-f", "lavfi",
          "-i", "testsrc=size=16x16:rate=10:duration=1", "-map", "0", "-map", "1", "-c:a", "pcm_s16le", "-c:v",
          "rawvideo", "-pix_fmt", "yuv420p", in});
  TlxElement *player = make_player("playbin3", "o.wav");
  g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
  std::vector<TlxMessage *> messages = play_to_end(player);
  // If the outputs blocked each other, the bus would fall silent and play_to_end would give up
  // after its timeout without an error. The check for end of stream is what catches that; this
  // line keeps back() from being called on an empty vector.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(TLX_MESSAGE_TYPE(messages.back()), TLX_MESSAGE_EOS);
  drop(messages);
  tlx_object_unref(player);
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in), written("o.wav")));
}

TEST_F(PlaybinTest, VideoFlagAloneWritesNoAudio) {
  const std::string in = tone("in.wav", 440, 0.2);
  TlxElement *player = make_player("playbin3", "o.wav");
  GValue flags = G_VALUE_INIT;
  // The type of the flags is taken from the property itself, so the test needs no declaration of
  // it.
  g_value_init(&flags, G_PARAM_SPEC_VALUE_TYPE(g_object_class_find_property(G_OBJECT_GET_CLASS(player), "flags")));
  ASSERT_TRUE(tlx_value_deserialize(&flags, "video"));
  g_object_set_property(G_OBJECT(player), "flags", &flags);
  g_value_unset(&flags);
  g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
  std::vector<TlxMessage *> messages = play_to_end(player);
  drop(messages);
  tlx_object_unref(player);
  // The file must not exist at all. An output that is switched off has to leave its sink unopened,
  // not just without data.
  EXPECT_FALSE(fs::exists(dir_ / "o.wav"));
}

TEST_F(PlaybinTest, FlagsReadFromText) {
  g_autoptr(TlxElement) player = tlx_element_factory_make("playbin", nullptr);
  tlx_object_ref_sink(player);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(player), "flags");
  struct Case {
    const char *text;
    bool ok;
    guint value;
  };
  // The first two cases fix audio and video at 3 together. In the third, text and soft-volume add
  // the remaining 0x14 to make 0x17, and the order of the names does not matter. One unknown name
  // makes the whole text fail, even beside a good one.
  const Case cases[] = {{"audio+video", true, 3}, {"0x3", true, 3}, {"video+audio+text+soft-volume", true, 0x17},
                        {"audio+sparkles", false, 0}, {"", false, 0}};
  for (const Case &c : cases) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(pspec));
    EXPECT_EQ(bool(tlx_value_deserialize(&value, c.text)), c.ok) << c.text;
    // After a failed reading the value is not looked at, so the zeros in those cases are fillers.
    if (c.ok) {
      EXPECT_EQ(g_value_get_flags(&value), c.value) << c.text;
    }
    g_value_unset(&value);
  }
}

// The ids of the audio streams of the last collection among messages.
std::vector<std::string> audio_ids(const std::vector<TlxMessage *> &messages) {
  // A later collection replaces what an earlier one gave, hence the clear for each. Without a
  // collection the result is empty. The ids are copied into strings, so they stay usable after the
  // collection is released.
  std::vector<std::string> ids;
  for (TlxMessage *m : messages) {
    if (TLX_MESSAGE_TYPE(m) != TLX_MESSAGE_STREAM_COLLECTION) continue;
    ids.clear();
    TlxStreamCollection *collection = nullptr;
    tlx_message_parse_stream_collection(m, &collection);
    for (guint i = 0; i < tlx_stream_collection_get_size(collection); ++i) {
      TlxStream *stream = tlx_stream_collection_get_stream(collection, i);
      // Stream types are flags, so the audio bit is tested instead of comparing the whole value.
      // The stream is borrowed from the collection and not released here.
      if (tlx_stream_get_stream_type(stream) & TLX_STREAM_TYPE_AUDIO) ids.push_back(tlx_stream_get_stream_id(stream));
    }
    tlx_object_unref(collection);
  }
  return ids;
}

TEST_F(PlaybinTest, SelectingTheSecondAudioTrackPlaysIt) {
  const std::string in = (dir_ / "two.mkv").string();
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5:sample_rate=8000", "-f", "lavfi", "-i",
          "sine=frequency=1000:duration=0.5:sample_rate=8000", "-map", "0", "-map", "1", "-c:a", "pcm_s16le", in});
  TlxElement *player = make_player("playbin3", "o.wav");
  g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
  // Messages posted during the preroll are taken off the bus by the hook and would be missing from
  // what play_to_end returns. They are kept here because the stream ids are needed again after
  // playback.
  std::vector<TlxMessage *> early;
  before_playing = [&](TlxElement *p) {
    g_autoptr(TlxBus) bus = tlx_element_get_bus(p);
    while (TlxMessage *m = tlx_bus_pop(bus)) early.push_back(m);
    const std::vector<std::string> ids = audio_ids(early);
    ASSERT_EQ(ids.size(), 2u);
    // The list borrows the text of the id, and g_list_free frees just the list cells, so ids must
    // live until the event has been made.
    GList *list = g_list_append(nullptr, const_cast<char *>(ids[1].c_str()));
    EXPECT_TRUE(tlx_element_send_event(p, tlx_event_new_select_streams(list)));
    g_list_free(list);
    // Back to the start, so that the whole of the second track is written.
    tlx_element_send_event(p, tlx_event_new_seek(1.0, TLX_FORMAT_TIME, TLX_SEEK_FLAG_FLUSH, TLX_SEEK_TYPE_SET, 0,
                                                 TLX_SEEK_TYPE_NONE, -1));
    // The flushing seek starts a new preroll, which has to finish before PLAYING.
    tlx_element_get_state(p, nullptr, nullptr, 10 * TLX_SECOND);
  };
  std::vector<TlxMessage *> messages = play_to_end(player, TLX_STATE_PAUSED);
  bool selected = false;
  for (TlxMessage *m : messages) {
    // Looks for a selection of exactly one stream. If several such messages came, the last one
    // decides, as it tells what was being played in the end.
    if (TLX_MESSAGE_TYPE(m) != TLX_MESSAGE_STREAMS_SELECTED || tlx_message_streams_selected_get_size(m) != 1) continue;
    g_autoptr(TlxStream) stream = tlx_message_streams_selected_get_stream(m, 0);
    selected = audio_ids(early).size() == 2 && tlx_stream_get_stream_id(stream) == audio_ids(early)[1];
  }
  EXPECT_TRUE(selected);
  drop(early);
  drop(messages);
  tlx_object_unref(player);
  // "0:a:1" is the 1000 Hz track. A single buffer of the 440 Hz track left over from before the
  // selection would make the comparison fail.
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in, "0:a:1"), written("o.wav")));
}

TEST_F(PlaybinTest, PlaybinTrackPropertiesAndTags) {
  const std::string in = (dir_ / "two.mkv").string();
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2:sample_rate=8000", "-f", "lavfi", "-i",
          "sine=frequency=1000:duration=0.2:sample_rate=8000", "-map", "0", "-map", "1", "-c:a", "pcm_s16le",
          "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=ger", in});
  TlxElement *player = make_player("playbin", "o.wav");
  g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
  before_playing = [](TlxElement *p) {
    // -2 is a starting value the test does not expect from the player, so the 0 checked below must
    // have been written by it.
    gint n = 0, current = -2;
    g_object_get(p, "n-audio", &n, "current-audio", &current, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(current, 0);
    TlxTagList *tags = nullptr;
    // Asks for the tags of track 1, counting from 0, which is the one made with "ger". It need not
    // be the current track. The list returned belongs to the caller and is released below.
    g_signal_emit_by_name(p, "get-audio-tags", 1, &tags);
    ASSERT_NE(tags, nullptr);
    g_autofree gchar *language = nullptr;
    EXPECT_TRUE(tlx_tag_list_get_string(tags, TLX_TAG_LANGUAGE_CODE, &language));
    EXPECT_STREQ(language, "ger");
    tlx_tag_list_unref(tags);
    g_object_set(p, "current-audio", 1, nullptr);
    // The new track must be reported at once, while still in PAUSED, not just after playback has
    // gone on.
    g_object_get(p, "current-audio", &current, nullptr);
    EXPECT_EQ(current, 1);
  };
  std::vector<TlxMessage *> messages = play_to_end(player, TLX_STATE_PAUSED);
  drop(messages);
  tlx_object_unref(player);
}

TEST_F(PlaybinTest, NavigationScriptReachesTheBus) {
  const std::string in = (dir_ / "in.y4m").string();
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x16:rate=10:duration=0.5", "-pix_fmt", "yuv420p", in});
  // Each line of the script gives a time in seconds, the kind of event, and its key or button.
  tlx::test::write_file(dir_ / "nav", "0.1 key-press Right\n0.2 key-release Shift_L\n0.3 button-press 4\n");
  g_autoptr(TlxElement) player = tlx_element_factory_make("playbin3", nullptr);
  tlx_object_ref_sink(player);
  TlxElement *video = tlx_element_factory_make("videocapturesink", nullptr);
  g_object_set(video, "sync", FALSE, "location", (dir_ / "o.y4m").c_str(), "navigation-script",
               (dir_ / "nav").c_str(), nullptr);
  g_object_set(player, "video-sink", video, "uri", uri_of(in).c_str(), nullptr);
  std::vector<TlxMessage *> messages = play_to_end(player);
  std::vector<std::string> seen;
  for (TlxMessage *m : messages) {
    if (tlx_navigation_message_get_type(m) != TLX_NAVIGATION_MESSAGE_EVENT) continue;
    TlxEvent *event = nullptr;
    ASSERT_TRUE(tlx_navigation_message_parse_event(m, &event));
    const gchar *key = nullptr;
    gint button = 0;
    // A key press and a key release both parse as key events, so the test compares names and order
    // and does not tell the two apart.
    if (tlx_navigation_event_parse_key_event(event, &key)) seen.push_back(key);
    if (tlx_navigation_event_parse_mouse_button_event(event, &button, nullptr, nullptr)) {
      seen.push_back("button " + std::to_string(button));
    }
    tlx_event_unref(event);
  }
  drop(messages);
  EXPECT_EQ(seen, (std::vector<std::string>{"Right", "Shift_L", "button 4"}));
  // Video alone: the seeking question is still answered, by the video output.
  ASSERT_NE(tlx_element_set_state(player, TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  tlx_element_get_state(player, nullptr, nullptr, 10 * TLX_SECOND);
  // play_to_end left the player in NULL, so it was brought back to PAUSED first. The end it must
  // report is that of the clip: 5 frames at 10 a second, or 500 ms.
  g_autoptr(TlxQuery) query = tlx_query_new_seeking(TLX_FORMAT_TIME);
  ASSERT_TRUE(tlx_element_query(player, query));
  gboolean seekable = FALSE;
  gint64 end = -1;
  tlx_query_parse_seeking(query, nullptr, &seekable, nullptr, &end);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(end, 500 * TLX_MSECOND);
  // Stopped by hand, because g_autoptr drops the reference at the end of the test without changing
  // the state.
  tlx_element_set_state(player, TLX_STATE_NULL);
}

TEST_F(PlaybinTest, UnknownCodecIsReportedAndTheRestPlays) {
  const std::string in = (dir_ / "mixed.mkv").string();
  // The same tone is mapped twice, first as FLAC and then as PCM. No plugin loaded by the fixture
  // decodes FLAC, so the first track cannot be played and the second can.
  ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3:sample_rate=8000", "-map", "0", "-map", "0",
          "-c:a:0", "flac", "-c:a:1", "pcm_s16le", in});
  TlxElement *player = make_player("playbin3", "o.wav");
  g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
  std::vector<TlxMessage *> messages = play_to_end(player);
  std::vector<std::string> details;
  for (TlxMessage *m : messages) {
    if (!tlx_is_missing_plugin_message(m)) continue;
    g_autofree gchar *detail = tlx_missing_plugin_message_get_installer_detail(m);
    details.push_back(detail);
  }
  drop(messages);
  tlx_object_unref(player);
  // One report for one missing decoder. The ASSERT also guards the access to details[0] below.
  ASSERT_EQ(details.size(), 1u);
  EXPECT_NE(details[0].find("|decoder-audio/x-flac"), std::string::npos) << details[0];
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in, "0:a:1"), written("o.wav")));
}

// The messages a network source posts reach the application through the
// playback element, and a live source plays without preroll.
TEST_F(PlaybinTest, SourceMessagesReachTheApplication) {
  const std::string in = tone("in.wav", 440, 0.2);
  tlx::test::write_file(dir_ / "script", "file " + in +
                                            "\nblocksize 800\nat 0 buffering 50\nat 0 buffering 100\n"
                                            "at 1 clock-lost\nat 2 latency\nat 3 request-state PLAYING\n"
                                            "at 4 warning slow network\n");
  TlxElement *player = make_player("playbin3", "o.wav");
  g_object_set(player, "uri", ("tlxtest://" + (dir_ / "script").string()).c_str(), nullptr);
  std::vector<TlxMessage *> messages = play_to_end(player);
  std::vector<std::string> seen;
  for (TlxMessage *m : messages) {
    const TlxMessageType type = TLX_MESSAGE_TYPE(m);
    // Playback posts many other messages, such as changes of state. Just the kinds that the script
    // asks for are kept, so that their order can be compared with it.
    if (type == TLX_MESSAGE_BUFFERING || type == TLX_MESSAGE_CLOCK_LOST || type == TLX_MESSAGE_LATENCY ||
        type == TLX_MESSAGE_REQUEST_STATE || type == TLX_MESSAGE_WARNING) {
      seen.push_back(TLX_MESSAGE_TYPE_NAME(m));
    }
  }
  drop(messages);
  tlx_object_unref(player);
  // Same kinds, same number and same order as in the script. The two buffering messages must both
  // arrive and not be merged into one.
  EXPECT_EQ(seen, (std::vector<std::string>{"buffering", "buffering", "clock-lost", "latency", "request-state",
                                            "warning"}));
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in), written("o.wav")));
}

// An entry whose preroll an error ended leaves nothing behind once the
// element is back in NULL: the next entry plays alone, and the old one's
// missing decoder is not reported again.
TEST_F(PlaybinTest, AnEntryThatFailedToPrerollIsNotPlayedAgain) {
  // 4000 equal letters under a WAV name: the contents have no header that a reader could
  // recognise, whatever the extension says.
  tlx::test::write_file(dir_ / "junk.wav", std::string(4000, 'j'));
  const std::string in = tone("in.wav", 440, 0.2);
  for (const char *factory : {"playbin", "playbin3"}) {
    SCOPED_TRACE(factory);
    // Each factory gets an output file of its own, so the second round cannot pass on what the
    // first one wrote.
    TlxElement *player = make_player(factory, std::string(factory) + ".wav");
    g_object_set(player, "uri", uri_of((dir_ / "junk.wav").string()).c_str(), nullptr);
    // The failure may show at once or while the change of state is still going on, so any answer
    // but success is accepted. The error on the bus is the proof.
    EXPECT_NE(tlx_element_set_state(player, TLX_STATE_PAUSED), TLX_STATE_CHANGE_SUCCESS);
    g_autoptr(TlxBus) bus = tlx_element_get_bus(player);
    TlxMessage *error = tlx_bus_timed_pop_filtered(bus, 20 * TLX_SECOND, TLX_MESSAGE_ERROR);
    ASSERT_NE(error, nullptr);
    tlx_message_unref(error);
    tlx_element_set_state(player, TLX_STATE_NULL);
    g_object_set(player, "uri", uri_of(in).c_str(), nullptr);
    std::vector<TlxMessage *> messages = play_to_end(player);
    // Counts reports of missing decoders made while the good entry played. There must be none, as
    // a WAV file of PCM needs nothing that is not loaded.
    const auto missing = std::count_if(messages.begin(), messages.end(), tlx_is_missing_plugin_message);
    drop(messages);
    tlx_object_unref(player);
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in), written(std::string(factory) + ".wav")));
  }
}

TEST_F(PlaybinTest, LiveSourcePlaysWithoutPreroll) {
  const std::string in = tone("in.wav", 440, 0.2);
  tlx::test::write_file(dir_ / "script", "live\nfile " + in + "\n");
  TlxElement *player = make_player("playbin3", "o.wav");
  g_object_set(player, "uri", ("tlxtest://" + (dir_ / "script").string()).c_str(), nullptr);
  // A live source gives no data in PAUSED, so the element must say so instead of leaving the
  // caller to wait for a preroll. play_to_end then goes on to PLAYING from there.
  EXPECT_EQ(tlx_element_set_state(player, TLX_STATE_PAUSED), TLX_STATE_CHANGE_NO_PREROLL);
  std::vector<TlxMessage *> messages = play_to_end(player);
  drop(messages);
  tlx_object_unref(player);
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(in), written("o.wav")));
}

TEST_F(PlaybinTest, InstantUriSwitchesWhilePlaying) {
  const std::string a = tone("a.wav", 440, 3.0), b = tone("b.wav", 660, 0.2);
  // Built by hand because make_player turns sync off. Here the sink must keep time: the first
  // entry then lasts 3 seconds, and the change of uri falls in the middle of it instead of after
  // it has been written out.
  g_autoptr(TlxElement) player = tlx_element_factory_make("playbin3", nullptr);
  tlx_object_ref_sink(player);
  TlxElement *sink = tlx_element_factory_make("audiocapturesink", nullptr);
  g_object_set(sink, "location", (dir_ / "o.wav").c_str(), nullptr);  // in time: the switch comes early
  g_object_set(player, "audio-sink", sink, "instant-uri", TRUE, "uri", uri_of(a).c_str(), nullptr);
  ASSERT_NE(tlx_element_set_state(player, TLX_STATE_PLAYING), TLX_STATE_CHANGE_FAILURE);
  // Waits until the first entry is really playing, so that the change below interrupts it and does
  // not just replace an entry that had not begun.
  ASSERT_EQ(tlx_element_get_state(player, nullptr, nullptr, 10 * TLX_SECOND), TLX_STATE_CHANGE_SUCCESS);
  g_object_set(player, "uri", uri_of(b).c_str(), nullptr);
  g_autoptr(TlxBus) bus = tlx_element_get_bus(player);
  g_autoptr(TlxMessage) end = tlx_bus_timed_pop_filtered(
      bus, 10 * TLX_SECOND, static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
  ASSERT_NE(end, nullptr);
  if (TLX_MESSAGE_TYPE(end) == TLX_MESSAGE_ERROR) {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar *debug = nullptr;
    tlx_message_parse_error(end, &error, &debug);
    ADD_FAILURE() << error->message << " " << (debug ? debug : "");
  }
  g_autofree gchar *current = nullptr;
  g_object_get(player, "current-uri", &current, nullptr);
  // End of stream alone does not tell which entry ended. This shows that it was the second.
  EXPECT_EQ(current, uri_of(b));
  tlx_element_set_state(player, TLX_STATE_NULL);
  // The new entry was written from its start into the new file.
  EXPECT_TRUE(tlx::test::BytesEqual(samples_of(b), written("o.wav")));
}

}  // namespace
