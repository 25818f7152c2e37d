// rvl-run's keys in a real terminal, under tmux: the help, trick modes,
// rate steps, seeks with the arrows, quitting, the end of the timeline
// reached by seeking, and the terminal in line mode again afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "rvl_run_support.h"
#include "support/temp_dir.h"
#include "tmux_session.h"

namespace {

using tlx::test::TmuxSession;

// Drives rvl-run through a tmux session by sending keys and polling the captured screen for
// expected text. The tests generate a tone of known length in the fixture's own directory, start a
// shell command there, and wait for output before sending keys that depend on it. The command
// prints the exit status and then the terminal settings, so the closing checks read both from the
// same screen as the player's output. Position checks go through two helpers, one parsing the
// screen and one polling it until a target is met.
class RvlRunInTmux : public testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running.
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
  }

  // rvl-run with the test's environment, then its status and stty's listing.
  std::string rvl_then_modes(const std::string &args) const {
    std::string command = "env -u TLX_DEBUG -u TLX_QA_SCENARIO ";
    for (const auto &[name, value] : rvl::test::run_environment(temp_.path())) {
      // Entries without a value add no assignment. The single quotes keep spaces in a value from
      // splitting it into separate shell words.
      if (value) command += name + "='" + *value + "' ";
    }
    // Semicolons, not &&, so the status and modes are printed after a failing run too. The echo
    // must come first, since $? would otherwise hold stty's result.
    return command + PROGRAM_RVL_RUN " " + args + "; echo \"status $?\"; stty -a";
  }

  tlx::test::TempDir temp_;
};

// The last position the position line shows, in seconds; -1 without one.
double last_position(const std::string &screen) {
  static const std::regex kPosition("<position: ([0-9]+):([0-9]{2}):([0-9]{2})\\.([0-9]{9})");
  double seconds = -1;
  // Each match overwrites the one before, so older position lines still on the screen lose to the
  // newest. For example, 0:00:01.600000000 gives 1 + 600000000 / 1e9 = 1.6.
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), kPosition); it != std::sregex_iterator(); ++it) {
    const std::smatch &m = *it;
    seconds = std::stoi(m[1]) * 3600.0 + std::stoi(m[2]) * 60.0 + std::stoi(m[3]) + std::stoi(m[4]) / 1e9;
  }
  return seconds;
}

// Waits until the position line shows a position within 0.3 s of seconds.
testing::AssertionResult position_reaches(const TmuxSession &session, double seconds) {
  // Up to 200 tries with 50 ms sleeps, so about ten seconds plus the time the captures take.
  for (int i = 0; i < 200; ++i) {
    const double at = last_position(session.screen());
    // The -1 for a missing position lies outside the window even for a target of 0, which starts
    // at -0.3.
    if (at >= seconds - 0.3 && at <= seconds + 0.3) return testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return testing::AssertionFailure() << "position " << last_position(session.screen()) << " not near " << seconds
                                     << "\n" << session.screen();
}

TEST_F(RvlRunInTmux, HelpTrickModesRatesSeeksAndQuit) {
  rvl::test::make_tone(temp_.path(), "long.wav", 20, 440);
  TmuxSession session(rvl_then_modes("--mute -t audio +clip long.wav"), temp_.path(), 160, 50);
  ASSERT_TRUE(session.wait_for("Press 'k' to see a list of keyboard shortcuts.")) << session.screen();
  ASSERT_TRUE(session.wait_for("duration: 0:00:20.000000000/>")) << session.screen();
  // Order matters: the second "t" moves on from the mode the first one set, and "-" undoes the
  // step made by "+". The closing parenthesis in the first "t" text keeps it from matching the "no
  // audio" variant.
  const std::pair<const char *, const char *> steps[] = {
      {"k", "Interactive mode - keyboard controls:"},
      {"t", "Rate: 1.00 (trick mode: default)"},
      {"t", "Rate: 1.00 (trick mode: default, no audio)"},
      {"+", "Playback rate: 1.10"},
      {"-", "Playback rate: 1.00"},
  };
  for (const auto &[key, shown] : steps) {
    session.send_keys({key});
    ASSERT_TRUE(session.wait_for(shown)) << key << "\n" << session.screen();
  }
  const std::string screen = session.screen();
  for (const char *row : {"        space    : pause/unpause", "        q or ESC : quit",
                          "        \u2192        : seek forward", "        \u2190        : seek backward",
                          "        s        : change subtitle track", "        k        : show keyboard shortcuts"}) {
    EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
  }
  // Paused, the seeks show in the position line: back to 0, forward by
  // 8 % of 20 s, back by the one-second minimum.
  session.send_keys({"Space"});
  session.send_keys({"0"});
  // Arrow seeks are relative, so each target must be reached before the next key. The windows
  // around 0, 1.6 and 0.6 do not overlap, so a stale position cannot pass for the new one.
  ASSERT_TRUE(position_reaches(session, 0));
  session.send_keys({"Right"});
  ASSERT_TRUE(position_reaches(session, 1.6));
  session.send_keys({"Left"});
  ASSERT_TRUE(position_reaches(session, 0.6));
  session.send_keys({"q"});
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  ASSERT_TRUE(session.wait_for("status 0")) << session.screen();
  tlx::test::expect_line_mode_after_status(session.screen());
}

TEST_F(RvlRunInTmux, SeekingPastTheEndEndsTheRun) {
  rvl::test::make_tone(temp_.path(), "short.wav", 3, 440);
  TmuxSession session(rvl_then_modes("--mute -t audio +clip short.wav"), temp_.path(), 160, 50);
  ASSERT_TRUE(session.wait_for("duration: 0:00:03.000000000/>")) << session.screen();
  session.send_keys({"Space"});
  // The wait runs before each key press, so no further key is sent once the message has appeared.
  // After a fourth press the loop ends without looking again, leaving that to the checks below.
  for (int i = 0; i < 4 && !session.wait_for("Reached end of self list.", std::chrono::seconds(2)); ++i) {
    session.send_keys({"Right"});
  }
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  // The newlines on both sides require the message to stand on a line of its own, not run on from
  // the position line.
  EXPECT_NE(session.screen().find("\nReached end of self list.\n"), std::string::npos) << session.screen();
  ASSERT_TRUE(session.wait_for("status 0")) << session.screen();
  tlx::test::expect_line_mode_after_status(session.screen());
}

TEST_F(RvlRunInTmux, UpperCaseQuitsAndAFatalErrorRestoresTheTerminal) {
  rvl::test::make_tone(temp_.path(), "a.wav", 20, 440);
  {
    // The inner scope destroys this session before the second one starts.
    TmuxSession session(rvl_then_modes("--mute -t audio +clip a.wav"), temp_.path());
    ASSERT_TRUE(session.wait_for("duration: 0:00:20.000000000/>")) << session.screen();
    session.send_keys({"Q"});
    ASSERT_TRUE(session.wait_until_ended()) << session.screen();
    ASSERT_TRUE(session.wait_for("status 0")) << session.screen();
    tlx::test::expect_line_mode_after_status(session.screen());
  }
  // Writes the p.rvlp file that the next session loads, so a failure here must stop the test.
  ASSERT_EQ(rvl::test::run_rvl(temp_.path(), {"-t", "audio", "+clip", "a.wav", "--save-only", "p.rvlp"}).status, 0);
  // The single quotes pass the space and the open parenthesis to rvl-run as part of one argument;
  // unquoted, the shell would reject the parenthesis as a syntax error.
  TmuxSession session(rvl_then_modes("--mute --load p.rvlp --audio-caps 'not caps ('"), temp_.path());
  ASSERT_TRUE(session.wait_until_ended()) << session.screen();
  ASSERT_TRUE(session.wait_for("Could not create caps for audio from: not caps (")) << session.screen();
  ASSERT_TRUE(session.wait_for("status 1")) << session.screen();
  tlx::test::expect_line_mode_after_status(session.screen());
}

}  // namespace
