// tlx-viewer in a real terminal, under tmux: the help table, pausing,
// seeking, volume and track keys, quitting with q and Escape, and the
// terminal in line mode again afterwards, also after kill -TERM. What the
// keys did is read back from the audio capture sink's WAV file.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "support/temp_dir.h"
#include "tmux_session.h"
#include "viewer_keys.h"
#include "viewer_media.h"

namespace {

using tlx::test::TmuxSession;

class ViewerInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }

  // tlx-viewer with the test's environment, then its status and stty's listing.
  std::string viewer_then_modes(const std::string &args) const {
    std::string command;
    for (const auto &[name, value] : tlx::test::viewer_environment(temp_.path())) {
      command += value ? name + "='" + *value + "' " : "";
    }
    return "env -u TLX_DEBUG " + command + PROGRAM_TLX_VIEWER " " + args + "; echo \"status $?\"; stty -a";
  }
  std::string path(const std::string &name) const { return (temp_.path() / name).string(); }

  tlx::test::TempDir temp_;
};

// Presses each key and waits for what it shows.
testing::AssertionResult press_each(TmuxSession &session, std::span<const std::pair<const char *, const char *>> steps) {
  for (const auto &[key, shown] : steps) {
    session.send_keys({key});
    if (!session.wait_for(shown)) return testing::AssertionFailure() << key << "\n" << session.screen();
  }
  return testing::AssertionSuccess();
}

// Two audio tracks, English and French.
void make_two_tracks(const std::filesystem::path &dir) {
  tlx::test::make_media(dir, "two.mkv",
                        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=30", "-f", "lavfi", "-i",
                         "sine=frequency=880:sample_rate=8000:duration=30", "-map", "0", "-map", "1", "-c:a",
                         "pcm_s16le", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre"});
}

TEST_F(ViewerInTmux, HelpVolumeTracksPauseAndQuit) {
  make_two_tracks(temp_.path());
  TmuxSession session(viewer_then_modes("--no-position --audiosink 'audiocapturesink location=o.wav' two.mkv"),
                      temp_.path(), 120, 60);
  ASSERT_TRUE(session.wait_for("Prerolled.")) << session.screen();
  const std::pair<const char *, const char *> steps[] = {
      {"k", "show keyboard shortcuts"},
      {"Up", "Volume: 105%"},
      {"a", "Switching to audio track 2 of 2 (French)."},
      {"a", "Can't disable all streams !"},
      {"A", "Switching to audio track 1 of 2 (English)."},
  };
  ASSERT_TRUE(press_each(session, steps));
  session.send_keys({"Space"});
  session.send_keys({"q"});
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  const std::string screen = session.screen();
  EXPECT_EQ(tlx::test::up_to_status(screen),
            "Use Windows high-resolution clock, precision: 1 ms\n"
            "\n"
            "Press 'k' to see a list of keyboard shortcuts.\n"
            "Now playing " + path("two.mkv") + "\n"
            "Prerolled....\n" +  // "Prerolled.\r" over "Prerolling...\r"
                tlx::test::viewer_help_text("        ").substr(1) +
                "Volume: 105%\n"
                "Switching to audio track 2 of 2 (French).\n"
                "Disabling audio.\n"
                "Can't disable all streams !\n"
                "Switching to audio track 1 of 2 (English).\n"
                "\n"
                "status 0\n");
  tlx::test::expect_line_mode_after_status(screen);
}

TEST_F(ViewerInTmux, TrackKeysThroughTheTrackPropertiesOfPlaybin) {
  make_two_tracks(temp_.path());
  TmuxSession session(viewer_then_modes("--use-playbin2 --no-position --audiosink fakeaudiosink two.mkv"), temp_.path());
  ASSERT_TRUE(session.wait_for("Prerolled.")) << session.screen();
  // "a" from the first: the second, then off, then the first again; "A" from the first: off.
  const std::pair<const char *, const char *> steps[] = {
      {"a", "Switching to audio track 2 of 2 (French)."},
      {"a", "Disabling audio."},
      {"a", "Switching to audio track 1 of 2 (English)."},
      {"A", "English).\nDisabling audio."},
  };
  ASSERT_TRUE(press_each(session, steps));
  session.send_keys({"q"});
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  EXPECT_EQ(tlx::test::up_to_status(session.screen()),
            "Use Windows high-resolution clock, precision: 1 ms\n"
            "\n"
            "Press 'k' to see a list of keyboard shortcuts.\n"
            "Now playing " + path("two.mkv") + "\n"
            "Switching to audio track 2 of 2 (French).\n"  // over "Prerolled.\r"
            "Disabling audio.\n"
            "Switching to audio track 1 of 2 (English).\n"
            "Disabling audio.\n"
            "\n"
            "status 0\n");
}

TEST_F(ViewerInTmux, EscapeEndsTheRunAndKillLeavesLineMode) {
  tlx::test::make_media(temp_.path(), "a.wav", tlx::test::pcm16(tlx::test::tone(30)));
  {
    TmuxSession session(viewer_then_modes("--no-position --audiosink fakeaudiosink a.wav"), temp_.path());
    ASSERT_TRUE(session.wait_for("Press 'k'")) << session.screen();
    session.send_keys({"Escape"});
    ASSERT_TRUE(session.wait_until_ended()) << session.screen();
    EXPECT_NE(session.screen().find("status 0"), std::string::npos) << session.screen();
    tlx::test::expect_line_mode_after_status(session.screen());
  }
  TmuxSession session(viewer_then_modes("--no-position --audiosink fakeaudiosink a.wav"), temp_.path());
  ASSERT_TRUE(session.wait_for("Press 'k'")) << session.screen();
  const pid_t viewer = session.child_of_pane();
  ASSERT_GT(viewer, 0);
  ASSERT_EQ(kill(viewer, SIGTERM), 0);
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  EXPECT_NE(session.screen().find("status 143"), std::string::npos) << session.screen();
  tlx::test::expect_line_mode_after_status(session.screen());
}

TEST_F(ViewerInTmux, WaitOnEosStaysUntilTheNextKey) {
  tlx::test::make_media(temp_.path(), "a.wav", tlx::test::pcm16(tlx::test::tone(0.3)));
  tlx::test::make_media(temp_.path(), "b.wav", tlx::test::pcm16(tlx::test::tone(0.3)));
  TmuxSession session(viewer_then_modes("--wait-on-eos --gapless --no-position --audiosink fakeaudiosink a.wav b.wav"),
                      temp_.path());
  const std::string end_line = "0:00:00.3 / 0:00:00.3\n";
  ASSERT_TRUE(session.wait_for(end_line)) << session.screen();
  session.send_keys({"n"});
  ASSERT_TRUE(session.wait_for("b.wav\n" + end_line)) << session.screen();
  session.send_keys({"n"});
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  EXPECT_EQ(tlx::test::up_to_status(session.screen()),
            "Use Windows high-resolution clock, precision: 1 ms\n"
            "\n"
            "Press 'k' to see a list of keyboard shortcuts.\n"
            "Now playing " + path("a.wav") + "\n" + end_line +
                "Now playing " + path("b.wav") + "\n" + end_line +
                "\n"
                "Reached end of play list.\n"
                "\n"
                "status 0\n");
}

// The biggest step between neighbouring samples, as seconds of the ramp,
// and how many samples at the end are silent.
const char *const kRampJumpAndSilence =
    "import sys, wave, array\n"
    "with wave.open(sys.argv[1]) as w: a = array.array('h', w.readframes(w.getnframes()))\n"
    "jump = max(a[i + 1] - a[i] for i in range(len(a) - 1))\n"
    "silent = len(a) - len(array.array('h', bytes(a.tobytes()).rstrip(b'\\0')))\n"
    "print(round(jump / 32768 * 100, 1), silent)\n";

// The position of the last position line, in tenths of a second; -1
// before the first.
int shown_position(const std::string &screen) {
  const size_t slash = screen.rfind(" / ");
  if (slash == std::string::npos) return -1;
  const size_t line = screen.rfind('\n', slash);
  const size_t start = line == std::string::npos ? 0 : line + 1;
  unsigned hours = 0, minutes = 0, seconds = 0, tenths = 0;
  if (sscanf(screen.c_str() + start, "%u:%u:%u.%1u", &hours, &minutes, &seconds, &tenths) != 4) return -1;
  return static_cast<int>(((hours * 60 + minutes) * 60 + seconds) * 10 + tenths);
}

// Waits until the position line shows at least tenths. The player rewrites
// that line in place every tenth of a second or a little more, so a
// particular tenth may never be shown, and one that is may be gone before
// the next look at the screen.
testing::AssertionResult wait_for_position(const TmuxSession &session, int tenths) {
  if (session.wait_until([tenths](const std::string &screen) { return shown_position(screen) >= tenths; })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "never at " << tenths / 10.0 << " s\n" << session.screen();
}

std::string position_text(int tenths) {
  char text[32];
  snprintf(text, sizeof text, "%d:%02d:%02d.%d / ", tenths / 36000, tenths / 600 % 60, tenths / 10 % 60, tenths % 10);
  return text;
}

struct RampResult {
  double jump_seconds = 0;  // the biggest step forward in the ramp
  int silent_samples = -1;  // at the end
};

RampResult read_ramp(const std::string &wav) {
  std::istringstream result(tlx::test::python(kRampJumpAndSilence, {wav}));
  RampResult ramp;
  result >> ramp.jump_seconds >> ramp.silent_samples;
  return ramp;
}

TEST_F(ViewerInTmux, RightArrowWhilePausedSkipsEightSecondsOfAHundred) {
  tlx::test::make_media(temp_.path(), "ramp.wav", tlx::test::pcm16(tlx::test::time_ramp(100)));
  TmuxSession session(viewer_then_modes("--audiosink 'audiocapturesink location=o.wav' ramp.wav"), temp_.path());
  // Playing: some of the ramp was written before the pause.
  ASSERT_TRUE(wait_for_position(session, 1));
  session.send_keys({"Space"});
  ASSERT_TRUE(session.wait_for(" Paused")) << session.screen();
  const int paused_at = shown_position(session.screen());
  session.send_keys({"Right"});
  ASSERT_TRUE(session.wait_for(position_text(paused_at + 80))) << session.screen();
  session.send_keys({"Space"});
  ASSERT_TRUE(wait_for_position(session, paused_at + 90));
  session.send_keys({"q"});
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  EXPECT_NEAR(read_ramp(path("o.wav")).jump_seconds, 8.0, 0.1);
}

TEST_F(ViewerInTmux, MuteWritesSilence) {
  tlx::test::make_media(temp_.path(), "ramp.wav", tlx::test::pcm16(tlx::test::time_ramp(100)));
  TmuxSession session(viewer_then_modes("--audiosink 'audiocapturesink location=o.wav' ramp.wav"), temp_.path());
  ASSERT_TRUE(wait_for_position(session, 1));
  session.send_keys({"m"});
  ASSERT_TRUE(session.wait_for("Mute: on")) << session.screen();
  // From the start again, so that no sample taken before the key is still on its way.
  session.send_keys({"0"});
  ASSERT_TRUE(wait_for_position(session, 20));
  session.send_keys({"q"});
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  EXPECT_GT(read_ramp(path("o.wav")).silent_samples, 8000);
}

}  // namespace
