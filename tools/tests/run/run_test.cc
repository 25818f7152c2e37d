// tlx-run end to end: the built launcher runs real pipelines of the core
// elements and the scripted test element, which posts messages, fails state
// changes and interrupts its own process at chosen points. Whole standard
// output, standard error and exit status are compared; the only varying
// text, the elapsed time, is masked.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "timeapi.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::BytesEqual;
using tlx::test::RunOptions;
using tlx::test::RunResult;

// An exit status keeps the low eight bits of the value, so a launcher that returns -1 is seen by
// its parent as 255.
constexpr int kStateFailureStatus = 255;  // -1
// SIGINT is 2, so this is 130. It fits run_on_terminal, which reports death by a signal as 128
// plus the signal's number.
constexpr int kInterruptedStatus = 128 + SIGINT;

// The lines every run of a pipeline of several elements prints.
std::string clock_line() {
  TIMECAPS caps{};
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps)), static_cast<MMRESULT>(TIMERR_NOERROR));
  // The precision in the text depends on the machine's timer, so it is asked for at run time. A
  // smallest period of 0 or 1 gives "1 ms", and one of 5 would give "5 ms".
  const UINT period = caps.wPeriodMin <= 1 ? 1 : caps.wPeriodMin;
  return "Use Windows high-resolution clock, precision: " + std::to_string(period) + " ms\n";
}
// These strings are built at run time from top to bottom, and several join earlier ones. A string
// must stay below those it uses, or it would read one that is not constructed yet.
const std::string kPausing = clock_line() + "Setting pipeline to PAUSED ...\n";
const std::string kPrerolling = kPausing + "Pipeline is PREROLLING ...\n";
// Kept apart from kPrerolling because whatever a test element reports during preroll is expected
// between the two. The progress, tag and table of contents tests insert their text there.
const std::string kPrerolledPlaying = "Pipeline is PREROLLED ...\nSetting pipeline to PLAYING ...\n";
const std::string kPlaying = kPrerolling + kPrerolledPlaying + "New clock: TlxSystemClock\n";
// Used without kEnded's elapsed line by runs that fail or are interrupted before they play, since
// no execution time is expected for those.
const std::string kTeardown = "Setting pipeline to NULL ...\nFreeing pipeline ...\n";
// The placeholder must be spelled exactly as mask_elapsed writes it, otherwise no run that played
// would match.
const std::string kEnded = "Execution ended after <elapsed>\n" + kTeardown;
// The number stays 0 because every run is a new process that makes its first pipeline.
const std::string kEos = "Got EOS from element \"pipeline0\".\n";
const std::string kInterrupted = "Interrupt: Stopping pipeline ...\n";
const std::string kHandlingInterrupt = "handling interrupt.\n";

std::string mask_elapsed(const std::string &out) {
  // The pattern also checks the format: "0:00:00.312345678" is masked, while a time with fewer
  // than nine decimals stays in the text and fails the comparison that follows.
  static const std::regex kElapsed("Execution ended after \\d+:\\d\\d:\\d\\d\\.\\d{9}\n");
  return std::regex_replace(out, kElapsed, "Execution ended after <elapsed>\n");
}

// The console handler prints its line on its own thread, so where it falls
// among the main thread's lines varies. Takes it out; false when it was not
// there exactly once, ahead of the interrupt message's line.
bool take_handler_line(std::string &out) {
  const size_t at = out.find(kHandlingInterrupt);
  // The second search starts one character after the first hit, so a repeated line is found and
  // refused. On false the text is left as it was, and callers print it.
  if (at == std::string::npos || out.find(kHandlingInterrupt, at + 1) != std::string::npos) return false;
  // When the interrupt message is missing, find gives npos, which is not below `at`, so this check
  // passes. The caller's comparison of the whole output then reports the missing line.
  if (out.find(kInterrupted) < at) return false;
  out.erase(at, kHandlingInterrupt.size());
  return true;
}

// Makes one command line word that sets the test element's `script` property. Actions are
// separated by semicolons and their fields by commas, and `at` names the moment an action belongs
// to.
std::string script(const std::string &actions) { return "script=" + actions; }

// Gives every test its own temporary directory with a plugin directory and a registry path, so a
// test can remove a plugin without touching the next one. Tests that end by themselves go through
// expect_run. Those with an interrupt call run or run_on_terminal, take the handler's line out and
// then compare.
class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    // The directory has to exist before the links are made in it, as create_symlink does not
    // create parent directories and throws on failure.
    fs::create_directories(plugins_);
    link_plugin(PROGRAM_TLXCOREELEMENTS);
    link_plugin(PROGRAM_TLXSCRIPTED);
  }

  // The link keeps the module's file name, which is how a test finds it again to remove it.
  // Removing the link leaves the built module in place.
  void link_plugin(const fs::path &module) { fs::create_symlink(module, plugins_ / module.filename()); }

  RunOptions options() const {
    RunOptions o;
    o.env["TLX_PLUGIN_PATH"] = plugins_.string();
    o.env["TLX_REGISTRY"] = (temp_ / "registry.bin").string();
    o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    // An empty optional stands for a variable that must be absent, as environment_with shows.
    // Without these two entries, a setting in the shell that starts the tests could change what
    // the launcher prints or writes.
    o.env["TLX_DEBUG"] = std::nullopt;
    o.env["TLX_DEBUG_DUMP_DOT_DIR"] = std::nullopt;
    o.timeout = std::chrono::milliseconds(30000);
    return o;
  }

  RunResult run(const std::vector<std::string> &words, const RunOptions &o) {
    RunResult result = tlx::test::run_program(PROGRAM_TLX_RUN, words, o);
    // A timeout is recorded without ending the test, so the caller still compares what was printed
    // and the log shows how far the run came.
    EXPECT_FALSE(result.timed_out);
    result.out = mask_elapsed(result.out);
    return result;
  }
  RunResult run(std::vector<std::string> words) { return run(std::move(words), options()); }

  // Compares everything exactly, so it does not suit runs with an interrupt: the handler's line
  // may fall at different places, and take_handler_line has to remove it first.
  void expect_run(const std::vector<std::string> &words, const std::string &out, const std::string &err,
                  int status) {
    RunResult result = run(words);
    EXPECT_TRUE(BytesEqual(out, result.out));
    EXPECT_TRUE(BytesEqual(err, result.err));
    EXPECT_EQ(result.status, status);
  }

  tlx::test::TempDir temp_;
  // The initializer reads temp_, and members are initialized in the order they are declared, so
  // temp_ must stay above this one.
  fs::path plugins_ = temp_ / "plugins";
};

// --- command line and construction

TEST_F(LauncherTest, VersionEndsBeforeAnyPipelineIsBuilt) {
  // The rest of the text is shared because --prog-name changes the first word alone. The unknown
  // element in the first run shows that the description is not looked at: it would otherwise give
  // an error and status 1.
  const std::string rest = " version 1.28.8\nTelixa 1.28.8\nUnknown package origin\n";
  expect_run({"--version", "nosuchelement"}, "tlx-run" + rest, "", 0);
  expect_run({"--prog-name=mylauncher", "--version"}, "mylauncher" + rest, "", 0);
}

TEST_F(LauncherTest, HelpListsTheOptionsInTableOrder) {
  RunResult result = run({"--help"});
  EXPECT_EQ(result.status, 0);
  // Searched for as one piece, so the order, the wording and the column of each description are
  // fixed, while text before and after the block may differ.
  const std::string options =
      "Application Options:\n"
      "  -t, --tags                        Output tags (also known as metadata)\n"
      "  -c, --toc                         Output TOC (chapters and editions)\n"
      "  -v, --verbose                     Output status information and property notifications\n"
      "  -q, --quiet                       Do not print any progress information\n"
      "  -m, --messages                    Output messages\n"
      "  -X, --exclude=PROPERTY-NAME       Do not output status information for the specified property if verbose "
      "output is enabled (can be used multiple times)\n"
      "  -p, --prog-name=PROGRAM-NAME      Set the name of the program\n"
      "  -f, --no-fault                    Do not install a fault handler\n"
      "  -e, --eos-on-shutdown             Force EOS on sources before shutting the pipeline down\n"
      "  --version                         Print version information and exit\n"
      "  --no-position                     Do not print current position of pipeline. If this option is unspecified, "
      "the position will be printed when stdout is a TTY. To enable printing position when stdout is not a TTY, use "
      "\"force-position\" option\n"
      "  --force-position                  Allow printing current position of pipeline even if stdout is not a TTY. "
      "This option has no effect if the \"no-position\" option is specified\n";
  // rfind with position 0 can match at the very start alone, which makes this a test for a prefix.
  // The escape is the one-character ellipsis, not three dots.
  EXPECT_EQ(result.out.rfind("Usage:\n  tlx-run [OPTION\u2026] PIPELINE-DESCRIPTION\n", 0), 0u) << result.out;
  EXPECT_NE(result.out.find(options), std::string::npos) << result.out;
}

TEST_F(LauncherTest, ConstructionFailuresEndWithStatusOneAndRunNothing) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  // The wording depends on where the mistake lies. An unknown element on its own gives "could not
  // be constructed", while the same name inside a longer pipeline gives "erroneous pipeline" as a
  // warning. Both end with status 1.
  const Case cases[] = {
      {{}, "ERROR: pipeline could not be constructed: empty pipeline not allowed.\n"},
      {{"nosuchelement"}, "ERROR: pipeline could not be constructed: no element \"nosuchelement\".\n"},
      {{"testsrc", "!", "!", "nullsink"}, "ERROR: pipeline could not be constructed: syntax error.\n"},
      {{"testsrc", "!", "nosuchelement", "!", "nullsink"}, "WARNING: erroneous pipeline: no element \"nosuchelement\"\n"},
      {{"testsrc", "num-buffers=many", "!", "nullsink"},
       "WARNING: erroneous pipeline: could not set property \"num-buffers\" in element \"testsrc0\" to \"many\"\n"},
      {{"--no-such-option", "testsrc", "!", "nullsink"}, "Error initializing: Unknown option --no-such-option\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.err);
    // Standard output is expected to be empty, without even the clock line, so these runs must
    // stop before the launcher reports its clock.
    expect_run(c.words, "", c.err, 1);
  }
}

TEST_F(LauncherTest, SingleElementNeedsThePipelineFactory) {
  // The scripted element comes from the other module and can still be found, so the error concerns
  // the pipeline around it and not the element that was named.
  fs::remove(plugins_ / fs::path(PROGRAM_TLXCOREELEMENTS).filename());
  expect_run({"scripted"}, "", "ERROR: the 'pipeline' element wasn't found.\n", 1);
}

TEST_F(LauncherTest, SingleElementIsWrappedInAPipeline) {
  // No source ends this run, so the script interrupts it after the warning. The expected text
  // starts from kPausing and not from kPlaying because a lone element gets no "PREROLLING" line.
  RunResult result = run({"scripted", script("warning, at=playing, text=wrapped; interrupt, at=playing")});
  ASSERT_TRUE(take_handler_line(result.out)) << result.out;
  // The warning's source path shows the element inside the first pipeline
  // made.
  EXPECT_TRUE(BytesEqual(kPausing + kPrerolledPlaying + "New clock: TlxSystemClock\n" +
                             "WARNING: from element /pipeline0/scripted0: wrapped\n" + kInterrupted + kEnded,
                         result.out));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// --- runs that end by themselves

TEST_F(LauncherTest, PipelineRunsThroughPrerollToEndOfStream) {
  expect_run({"testsrc", "num-buffers=3", "!", "nullsink"}, kPlaying + kEos + kEnded, "", 0);
}

TEST_F(LauncherTest, QuietRunPrintsNothing) {
  // The tag and the warning would each have a line of their own without -q. Both outputs are
  // expected to be empty, so quiet also holds back the warning.
  expect_run({"-q", "testsrc", "num-buffers=3", "!", "scripted", script("tag, title=T; warning, at=playing"), "!",
              "nullsink"},
             "", "", 0);
  // Quiet wins over the options that ask for more output, including --force-position, wherever
  // they stand after it.
  expect_run({"-q", "-m", "-t", "-v", "--force-position", "testsrc", "num-buffers=3", "!", "nullsink"}, "", "", 0);
}

TEST_F(LauncherTest, FileIsCopiedThroughThePipeline) {
  std::string bytes;
  // Since 7 and 256 have no common factor, the pattern goes through all 256 byte values, zero and
  // line ends included, before it repeats. The 70000 bytes are more than 64 KiB and no multiple of
  // 4096, so the copy also has an uneven end.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
  tlx::test::write_file(temp_ / "in.bin", bytes);
  expect_run({"-q", "filesrc", "location=" + (temp_ / "in.bin").string(), "!", "filesink",
              "location=" + (temp_ / "out.bin").string()},
             "", "", 0);
  EXPECT_TRUE(BytesEqual(bytes, tlx::test::read_file(temp_ / "out.bin")));
}

// --- errors and failed state changes

TEST_F(LauncherTest, ErrorWhilePrerollingEndsWithStatusOne) {
  struct Case {
    std::string actions;
    std::string err;
  };
  // The extra lines depend on what the message carries: debug text and details appear when given,
  // a pad adds ":src" to the path, and a message without a source loses the whole "from element"
  // part.
  const Case cases[] = {
      {"error, at=paused, text=broken, debug=more, details=true",
       "ERROR: from element /pipeline0/scripted0: broken\nAdditional debug info:\nmore\n"
       "Details:\ndetails, reason=(string)scripted\n"},
      {"error, at=paused, from=pad, text=broken", "ERROR: from element /pipeline0/scripted0:src: broken\n"},
      {"error, at=paused, from=none, text=broken", "ERROR: broken\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.actions);
    // Standard output is the same for every case. The pipeline gets as far as prerolling and is
    // then torn down, with no elapsed line because it did not play.
    expect_run({"testsrc", "!", "scripted", script(c.actions), "!", "nullsink"}, kPrerolling + kTeardown,
               c.err + "ERROR: pipeline doesn't want to preroll.\n", 1);
  }
}

TEST_F(LauncherTest, FailedPauseEndsWithStatusMinusOne) {
  // The state change itself fails here, so "PREROLLING" is missing and the status is 255. An error
  // posted during preroll, as in the test above, gives that line and status 1.
  expect_run({"testsrc", "!", "scripted", script("fail, at=paused"), "!", "nullsink"}, kPausing + kTeardown,
             "Failed to set pipeline to PAUSED.\n", kStateFailureStatus);
}

TEST_F(LauncherTest, FailedPlayKeepsRunningUntilInterruptedAndEndsWithStatusMinusOne) {
  // The source has no buffer limit, so the interrupt is what ends the run. The failed change is
  // reported but does not stop the launcher, and the final status is 255 although an interrupt
  // alone would give 0.
  RunResult result = run({"testsrc", "!", "scripted", script("fail, at=playing; interrupt, at=playing"), "!", "nullsink"});
  ASSERT_TRUE(take_handler_line(result.out)) << result.out;
  EXPECT_TRUE(BytesEqual(kPlaying + kInterrupted + kEnded, result.out));
  EXPECT_TRUE(BytesEqual("ERROR: pipeline doesn't want to play.\n", result.err));
  EXPECT_EQ(result.status, kStateFailureStatus);
}

TEST_F(LauncherTest, ErrorAfterAFailedPlayEndsWithStatusOne) {
  // The interrupt forces an end of stream, at which the element fails; the
  // launcher still aims for paused, so the error reads as a failed preroll.
  RunResult result = run({"-e", "testsrc", "!", "scripted",
                          script("fail, at=playing; interrupt, at=playing; error, at=eos, text=late"), "!", "nullsink"});
  ASSERT_TRUE(take_handler_line(result.out)) << result.out;
  EXPECT_TRUE(BytesEqual(kPlaying + kInterrupted + "EOS on shutdown enabled -- Forcing EOS on the pipeline\n" +
                             "Waiting for EOS...\n" + kEnded,
                         result.out));
  EXPECT_TRUE(BytesEqual("ERROR: pipeline doesn't want to play.\nERROR: from element /pipeline0/scripted0: late\n"
                         "ERROR: pipeline doesn't want to preroll.\n",
                         result.err));
  // The later error decides the status: 1 replaces the 255 that a failed play gives when just an
  // interrupt follows it.
  EXPECT_EQ(result.status, 1);
}

// --- messages the watch reacts to

TEST_F(LauncherTest, MessagesWhilePlayingArePrintedInTheirOwnWords) {
  struct Case {
    std::string actions;
    std::string out;  // what follows the new clock's line
  };
  // An empty text means that the message is taken without a word. Information is printed for its
  // debug text alone, so "hidden" does not appear in either case. A warning without a source says
  // "(NULL)", whereas an error leaves that part out.
  const Case cases[] = {
      {"warning, at=playing, text=careful, debug=why",
       "WARNING: from element /pipeline0/scripted0: careful\nAdditional debug info:\nwhy\n"},
      {"warning, at=playing, from=none, text=careful", "WARNING: from element (NULL): careful\n"},
      {"info, at=playing, text=hidden", ""},
      {"info, at=playing, text=hidden, debug=because", "INFO:\nbecause\n"},
      {"missing-plugin, at=playing, name=decoder; missing-plugin, at=playing",
       "Missing element: decoder\nMissing element: (no description)\n"},
      {"latency, at=playing", "Redistribute latency...\n"},
      {"have-context, at=playing", "Got context from element 'scripted0': scripted.context=TlxContext, value=(int)42\n"},
      {"clock-lost, at=buffer, n=2", "Clock lost, selecting a new one\n"},
      {"element, at=playing; application, at=playing", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.actions);
    RunResult result = run({"testsrc", "num-buffers=3", "!", "scripted", script(c.actions), "!", "nullsink"});
    // Playing again after a lost clock selects a new one, unless the end of
    // stream came first.
    const std::string reselected = "Clock lost, selecting a new one\nNew clock: TlxSystemClock\n";
    if (const size_t at = result.out.find(reselected); at != std::string::npos) {
      result.out.erase(at + reselected.size() - std::strlen("New clock: TlxSystemClock\n"),
                       std::strlen("New clock: TlxSystemClock\n"));
    }
    EXPECT_TRUE(BytesEqual(kPlaying + c.out + kEos + kEnded, result.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(LauncherTest, ProgressIsReportedAndPrerollPlaysOnceItIsComplete) {
  // The start message holds the pipeline in preroll and the complete message for the same code
  // lets it go on. Both progress lines are therefore expected before "PREROLLED".
  // PrerollWaitsForBufferingAndProgressToFinish covers a start that is not completed.
  expect_run({"testsrc", "num-buffers=2", "!", "scripted",
              script("progress, kind=start, code=open, text=opening; progress, kind=complete, code=open, text=opened"),
              "!", "nullsink"},
             kPrerolling + "Progress: (open) opening\nProgress: (open) opened\n" + kPrerolledPlaying +
                 "New clock: TlxSystemClock\n" + kEos + kEnded,
             "", 0);
}

TEST_F(LauncherTest, StateRequestIsFollowed) {
  // The source is endless and the pipeline is paused on request, so the interrupt has to end the
  // run. Stopping from the requested pause still prints the elapsed line and gives status 0.
  RunResult result = run({"testsrc", "!", "scripted",
                          script("request-state, at=playing, state=paused; interrupt, at=playing"), "!", "nullsink"});
  ASSERT_TRUE(take_handler_line(result.out)) << result.out;
  EXPECT_TRUE(BytesEqual(kPlaying + "Setting state to PAUSED as requested by /pipeline0/scripted0...\n" +
                             kInterrupted + kEnded,
                         result.out));
  EXPECT_EQ(result.status, 0);
}

// --- buffering

TEST_F(LauncherTest, BufferingWhilePrerollingPlaysAtOneHundredPercent) {
  // Reaching 100 percent starts playing directly, without the "PREROLLED" line, which is why
  // kPrerolledPlaying is not used here. The reports end in a carriage return so that each
  // overwrites the one before.
  expect_run({"testsrc", "num-buffers=3", "!", "scripted", script("buffering, percent={30,100}"), "!", "nullsink"},
             kPrerolling + "buffering... 30%  \rbuffering... 100%  \rSetting pipeline to PLAYING ...\n" +
                 "New clock: TlxSystemClock\n" + kEos + kEnded,
             "", 0);
}

TEST_F(LauncherTest, BufferingWhilePlayingPausesAndResumes) {
  // The messages come at the second of three buffers, while the stream is still under way. No
  // second "New clock" line is expected after the pause, unlike after a lost clock.
  expect_run({"testsrc", "num-buffers=3", "!", "scripted", script("buffering, at=buffer, n=2, percent={50,100}"), "!",
              "nullsink"},
             kPlaying + "buffering... 50%  \rBuffering, setting pipeline to PAUSED ...\n" +
                 "buffering... 100%  \rDone buffering, setting pipeline to PLAYING ...\n" + kEos + kEnded,
             "", 0);
}

TEST_F(LauncherTest, LivePipelineNeverChangesStateForBuffering) {
  // The 30 percent is not followed by 100. The test above shows that a pipeline that is not live
  // would pause for this, but a live one must run on to its end of stream.
  expect_run({"testsrc", "num-buffers=3", "is-live=true", "!", "scripted", script("buffering, at=playing, percent=30"),
              "!", "nullsink"},
             kPausing + "Pipeline is live and does not need PREROLL ...\n" + kPrerolledPlaying +
                 "New clock: TlxSystemClock\nbuffering... 30%  \r" + kEos + kEnded,
             "", 0);
}

// --- tags and tables of contents

TEST_F(LauncherTest, TagsArePrintedByKindAndSource) {
  const std::vector<std::string> words = {
      "testsrc", "num-buffers=1", "!", "scripted",
      script("tag, title={\"A\",\"B\",\"C\"}, image=caps; "
             "tag, from=pad, image=nocaps, datetime=\"2024-05-06T10:11:12+0530\"; "
             "tag, from=object, image=null, datetime=\"2024-05-06T10:11:12-0300\"; "
             "tag, from=none, datetime=\"2024-05-06T10:11:12Z\", bitrate=64000; "
             "tag, from=lonely-pad, datetime=\"2024-05-06\""),
      "!", "nullsink"};
  // Tag names are set right in a column of 16 characters, and further values of a list get 16
  // blanks in place of the name. The offset is printed in hours: +0530 becomes 5 + 30/60 = 5.5,
  // -0300 becomes -3, and Z has no number. A date without a time prints as a date alone. A pad
  // without a parent shows '' before its name.
  const std::string tags =
      "FOUND TAG      : found by element \"scripted0\".\n"
      "           title: A\n"
      "                : B\n"
      "                : C\n"
      "           image: buffer of 16 bytes, type: image/png, width=(int)4\n"
      "FOUND TAG      : found by pad \"scripted0:src\".\n"
      "           image: buffer of 10 bytes\n"
      "        datetime: 2024-05-06 10:11:12 (UTC +5.5h)\n"
      "FOUND TAG      : found by object \"helper\".\n"
      "           image: NULL buffer\n"
      "        datetime: 2024-05-06 10:11:12 (UTC -3h)\n"
      "FOUND TAG\n"
      "        datetime: 2024-05-06 10:11:12 (UTC)\n"
      "         bitrate: 64000\n"
      "FOUND TAG      : found by pad \"'':lonely\".\n"
      "        datetime: 2024-05-06\n";
  std::vector<std::string> with_tags = words;
  with_tags.insert(with_tags.begin(), "--tags");
  expect_run(with_tags, kPrerolling + tags + kPrerolledPlaying + "New clock: TlxSystemClock\n" + kEos + kEnded, "",
             0);
  // The same script without --tags must print nothing about the tags, which shows that the option
  // and not the message causes the output.
  expect_run(words, kPlaying + kEos + kEnded, "", 0);
}

TEST_F(LauncherTest, TableOfContentsIsIndentedByDepthUpToALimit) {
  std::string deep;
  for (int depth = 1; depth <= 22; ++depth) {
    // The indent grows by two for each level and stops at 40: depth 1 gives 4, depth 19 gives 2 +
    // 38 = 40, and depths 20 to 22 stay there, where 22 would otherwise give 46.
    deep += std::string(std::min(2 + 2 * depth, 40), ' ') + "chapter:\n";
  }
  // A tag line is indented by twice its entry's indent plus 4. The edition at 0 has its title at
  // 4, a chapter at 2 has it at 8, and the deepest entry at 40 has it at 84. The second chapter
  // has no stop time, so that part is left out.
  const std::string entries = "edition:\n"
                              "    title: Edition\n"
                              "  chapter: start: 0:00:00.000000000 stop: 0:00:01.000000000\n"
                              "        title: Chapter 1\n"
                              "  chapter: start: 0:00:01.000000000\n";
  // The deepest entry is indented 40 blanks and its tag line 84.
  const std::string toc = "FOUND TOC      : found by element \"scripted0\".\n" + entries + deep +
                          std::string(84, ' ') + "title: Deepest\n";
  const std::string by_object = "FOUND TOC      : found by object \"helper\".\n" + entries;
  // A pad is called an object here, while a tag from the same pad is printed as "found by pad".
  const std::string by_pad = "FOUND TOC      : found by object \"src\".\n" + entries;
  const std::string by_none = "FOUND TOC\n" + entries;
  const std::vector<std::string> words = {
      "testsrc", "num-buffers=1", "!", "scripted",
      script("toc, depth=22; toc, from=object; toc, from=pad; toc, from=none"), "!", "nullsink"};
  std::vector<std::string> with_toc = words;
  with_toc.insert(with_toc.begin(), "--toc");
  expect_run(with_toc,
             kPrerolling + toc + by_object + by_pad + by_none + kPrerolledPlaying + "New clock: TlxSystemClock\n" +
                 kEos + kEnded,
             "", 0);

  // Quiet leaves only the tag lines of the entries.
  std::string tag_lines = "    title: Edition\n        title: Chapter 1\n";
  std::vector<std::string> quiet = with_toc;
  quiet.insert(quiet.begin(), "-q");
  // Four tables arrive and each one repeats the two titles. Just the first has the deep chapters,
  // so "Deepest" comes after the first pair of titles and before the other three.
  expect_run(quiet, tag_lines + std::string(84, ' ') + "title: Deepest\n" + tag_lines + tag_lines + tag_lines, "",
             0);
}

TEST_F(LauncherTest, GraphIsDumpedAtEachStateChangeAndAtWarningsAndErrors) {
  // The dump's file name is the stem after a time stamp.
  auto dumped_stems = [](const fs::path &dir) {
    std::vector<std::string> stems;
    for (const auto &entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      // Cuts at the first dash because "tlx-run" has one of its own: "0.01-tlx-run.error.dot"
      // gives "tlx-run.error.dot". For a name without a dash, npos + 1 wraps to 0 and the whole
      // name is kept.
      stems.push_back(name.substr(name.find('-') + 1));
    }
    return stems;
  };
  auto contains = [](const std::vector<std::string> &stems, const std::string &stem) {
    return std::find(stems.begin(), stems.end(), stem) != stems.end();
  };
  RunOptions o = options();
  // Each run gets its own directory, so a dump of the first run cannot satisfy the check of the
  // second.
  fs::create_directories(temp_ / "warning");
  o.env["TLX_DEBUG_DUMP_DOT_DIR"] = (temp_ / "warning").string();
  EXPECT_EQ(run({"-q", "testsrc", "num-buffers=2", "!", "scripted", script("warning, at=playing"), "!", "nullsink"}, o)
                .status,
            0);
  const std::vector<std::string> stems = dumped_stems(temp_ / "warning");
  // The list includes the changes down to READY at shutdown, so the dumps must cover both
  // directions. They are looked for by name, without regard to order, number or other files.
  for (const char *stem : {"tlx-run.NULL_READY.dot", "tlx-run.READY_PAUSED.dot", "tlx-run.PAUSED_PLAYING.dot",
                           "tlx-run.PLAYING_PAUSED.dot", "tlx-run.PAUSED_READY.dot", "tlx-run.warning.dot"}) {
    EXPECT_TRUE(contains(stems, stem)) << stem;
  }
  EXPECT_FALSE(contains(stems, "tlx-run.error.dot"));

  fs::create_directories(temp_ / "error");
  o.env["TLX_DEBUG_DUMP_DOT_DIR"] = (temp_ / "error").string();
  EXPECT_EQ(run({"-q", "testsrc", "!", "scripted", script("error, at=paused"), "!", "nullsink"}, o).status, 1);
  EXPECT_TRUE(contains(dumped_stems(temp_ / "error"), "tlx-run.error.dot"));
}

// --- message trace and property changes

TEST_F(LauncherTest, MessageTraceNamesEachKindOfSource) {
  RunResult result = run({"-m", "testsrc", "num-buffers=1", "!", "scripted",
                          script("element, at=playing, from=pad; element, at=playing, from=lonely-pad; "
                                 "application, at=playing, from=object; element, at=playing, from=none; "
                                 "element, at=playing"),
                          "!", "nullsink"});
  EXPECT_EQ(result.status, 0);
  // Sequence numbers depend on how many messages came before.
  static const std::regex kSeqnum("#\\d+ ");
  const std::string out = std::regex_replace(result.out, kSeqnum, "#N ");
  // Searched for as one block, so the five lines must follow each other with no other message
  // between them. The whole output is not compared because -m also traces the messages of the
  // pipeline and the other elements.
  const std::string trace =
      "Got message #N from pad \"scripted0:src\" (element): scripted\n"
      "Got message #N from pad \"'':lonely\" (element): scripted\n"
      "Got message #N from object \"helper\" (application): scripted\n"
      "Got message #N (element): scripted\n"
      "Got message #N from element \"scripted0\" (element): scripted\n";
  EXPECT_NE(out.find(trace), std::string::npos) << out;
  // With kEos directly behind it, this also fixes the order: a message is traced before the
  // launcher reacts to it.
  EXPECT_NE(out.find("Got message #N from element \"pipeline0\" (eos): no message details\n" + kEos),
            std::string::npos)
      << out;
}

// A warning's trace line carries its error (domain, code and message) and
// its debug text, not an empty error.
TEST_F(LauncherTest, MessageTraceShowsAWarningsErrorAndDebugTexts) {
  RunResult result = run({"-m", "testsrc", "num-buffers=1", "!", "scripted",
                          script("warning, at=playing, text=\"it, broke\", debug=\"where it broke\""), "!",
                          "nullsink"});
  EXPECT_EQ(result.status, 0);
  static const std::regex kSeqnum("#\\d+ ");
  const std::string out = std::regex_replace(result.out, kSeqnum, "#N ");
  // The error is a structure written as a string inside another structure, so its inner quotes are
  // escaped once. The text has a comma in it, which is why it needs quotes both in the script and
  // here.
  EXPECT_NE(out.find("Got message #N from element \"scripted0\" (warning): TlxMessageWarning, "
                     "gerror=(GError)\"GError, domain=(string)tlx-stream-error-quark, code=(int)1, "
                     "message=(string)\\\"it, broke\\\"\", debug=(string)\"where it broke\"\n"),
            std::string::npos)
      << out;
}

// Standard output that does not take the reports is a failure.
TEST_F(LauncherTest, AFailedWriteOfTheReportsIsAFailure) {
  // Writing to /dev/full fails with "no space left". The shell takes the launcher as $0 and the
  // other words as "$@", and exec replaces the shell, so the status is the launcher's own. The
  // redirection needs this shell, hence the direct call to run_program.
  RunResult result = tlx::test::run_program(
      "/bin/sh", {"-c", "exec \"$0\" \"$@\" > /dev/full", PROGRAM_TLX_RUN, "-v", "testsrc", "num-buffers=1", "!",
                  "nullsink"},
      options());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error writing output\n");
}

TEST_F(LauncherTest, VerboseReportsPropertyChangesExceptExcludedOnes) {
  const std::string actions =
      "set, at=playing, property=str, value=hello; set, at=playing, property=num, value=(int)7; "
      "set, at=playing, property=caps, value=video/x-raw";
  const std::vector<std::string> pipeline = {"testsrc", "num-buffers=1", "!", "scripted", script(actions), "!",
                                             "nullsink"};
  const std::string str = "/pipeline0/scripted0: str = hello\n";
  const std::string num = "/pipeline0/scripted0: num = 7\n";
  const std::string caps = "/pipeline0/scripted0: caps = video/x-raw\n";
  // Takes the options by value and adds the pipeline behind them, so every run below shares the
  // same description and differs in its options alone.
  auto with = [&](std::vector<std::string> options) {
    options.insert(options.end(), pipeline.begin(), pipeline.end());
    return options;
  };
  expect_run(with({"-v"}), kPlaying + str + num + caps + kEos + kEnded, "", 0);
  // Gives the exclusion once in its short and once in its long form. Both must take effect, so a
  // second one adds to the first and does not replace it.
  expect_run(with({"-v", "-X", "num", "--exclude=caps"}), kPlaying + str + kEos + kEnded, "", 0);
  // The names are compared whole.
  expect_run(with({"-v", "-X", "nu", "-X", "caps2"}), kPlaying + str + num + caps + kEos + kEnded, "", 0);
  // Without -v the same property changes leave no trace in the output.
  expect_run(pipeline, kPlaying + kEos + kEnded, "", 0);
  // A change message that carries no value.
  expect_run({"-v", "testsrc", "num-buffers=1", "!", "scripted", script("property-notify, at=playing, property=foo"),
              "!", "nullsink"},
             kPlaying + "/pipeline0/scripted0: foo = (no value)\n" + kEos + kEnded, "", 0);
}

// --- interrupts

TEST_F(LauncherTest, InterruptStopsThePipeline) {
  // The source has no end, so the interrupt alone can stop it. No end of stream is reported
  // because -e is not given and nothing drains the pipeline.
  RunResult result = run({"testsrc", "!", "scripted", script("interrupt, at=playing"), "!", "nullsink"});
  ASSERT_TRUE(take_handler_line(result.out)) << result.out;
  EXPECT_TRUE(BytesEqual(kPlaying + kInterrupted + kEnded, result.out));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(LauncherTest, EosOnShutdownWaitsForTheForcedEndOfStream) {
  const std::string forcing = kInterrupted + "EOS on shutdown enabled -- Forcing EOS on the pipeline\nWaiting for EOS...\n";
  struct Case {
    std::string actions;
    std::string out;  // after the forced end of stream was sent
    std::string err;
    int status;
  };
  // The status follows what ends the wait: 0 for the end of stream, 1 for an error and 0 for
  // another interrupt. The last case posts the launcher's interrupt message itself, because a real
  // second SIGINT would end the process, as SecondInterruptInARowEndsTheProcess shows.
  const Case cases[] = {
      {"interrupt, at=playing", kEos + "EOS received - stopping pipeline...\n", "", 0},
      {"interrupt, at=playing; error, at=eos, text=late", "An error happened while waiting for EOS\n",
       "ERROR: from element /pipeline0/scripted0: late\n", 1},
      // A second interrupt message while waiting stops at once.
      {"interrupt, at=playing; application, at=eos, structure=TlxRunInterrupt",
       kInterrupted + "Interrupt while waiting for EOS - stopping pipeline...\n", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.actions);
    RunResult result = run({"-e", "testsrc", "!", "scripted", script(c.actions), "!", "nullsink"});
    ASSERT_TRUE(take_handler_line(result.out)) << result.out;
    EXPECT_TRUE(BytesEqual(kPlaying + forcing + c.out + kEnded, result.out));
    EXPECT_TRUE(BytesEqual(c.err, result.err));
    EXPECT_EQ(result.status, c.status);
  }
}

// --- position lines and runs on a terminal

// A run with standard output on a pseudo-terminal (raw, so bytes pass
// unchanged) and standard error on a pipe.
struct TerminalRun {
  std::string out;
  std::string err;
  // Stays -1 when the program could not be started, which matches no status a test expects.
  int status = -1;
};

std::vector<std::string> environment_with(const RunOptions &o) {
  std::vector<std::string> env;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Every name found in o.env is dropped here, whether it has a value or not. The loop below
    // adds back those with a value, so a variable appears once and an empty optional removes it.
    if (o.env.count(name) == 0) env.push_back(text);
  }
  for (const auto &[name, value] : o.env) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// Sends SIGINT each time the next text of `interrupt_after` has appeared on
// the terminal, and collects everything until the program ends.
TerminalRun run_on_terminal(std::vector<std::string> words, const RunOptions &o,
                            const std::vector<std::string> &interrupt_after = {}) {
  words.insert(words.begin(), PROGRAM_TLX_RUN);
  std::vector<char *> argv;
  // The pointers lead into the strings of `words`, so the program name is inserted first and the
  // vector must not change afterwards. The same holds for env_text, which therefore has a name and
  // lives until the exec.
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment_with(o);
  std::vector<char *> envp;
  for (auto &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int err_pipe[2];
  EXPECT_EQ(pipe(err_pipe), 0);
  struct termios raw {};
  // Raw mode turns off output processing. Otherwise the terminal would turn "\n" into "\r\n" and
  // the exact comparisons and the checks for '\r' would fail.
  cfmakeraw(&raw);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, &raw, nullptr);
  if (pid == 0) {
    // As from an interactive shell, whatever this process inherited.
    signal(SIGINT, SIG_DFL);
    // forkpty has put the terminal on all three standard descriptors, so standard error is moved
    // to the pipe after it. That keeps the two outputs apart.
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    close(err_pipe[1]);
    execve(argv[0], argv.data(), envp.data());
    // Reached when execve fails. _exit leaves without running exit handlers or writing out buffers
    // the child copied from the test process.
    _exit(127);
  }
  // The parent must give up its copy of the write end, or reading the pipe would not report an end
  // when the program exits and the loop would run until the deadline.
  close(err_pipe[1]);
  TerminalRun run;
  // An ASSERT would need a function that returns void, so the failure is recorded here and the
  // next line returns by hand.
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
  size_t interrupts_sent = 0;
  struct pollfd fds[2] = {{terminal, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  const auto deadline = std::chrono::steady_clock::now() + o.timeout;
  while (open_fds > 0 && std::chrono::steady_clock::now() < deadline) {
    // The wait is limited to one second so that the deadline is checked again even while the
    // program prints nothing.
    if (poll(fds, 2, 1000) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n <= 0) {  // a terminal whose other side is closed reads EIO
        // poll skips negative descriptors, so an ended stream is not read again while the other
        // one goes on. The loop ends when both are closed.
        fds[i].fd = -1;
        --open_fds;
        continue;
      }
      (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
    }
    // The whole output is searched, so a text split over two reads is still found. One interrupt
    // at most is sent per pass, in the order of the list, and the texts should differ because one
    // occurrence could match twice.
    if (interrupts_sent < interrupt_after.size() &&
        run.out.find(interrupt_after[interrupts_sent]) != std::string::npos) {
      kill(pid, SIGINT);
      ++interrupts_sent;
    }
  }
  if (open_fds > 0) {
    ADD_FAILURE() << "timed out; output so far:\n" << run.out;
    // Without the kill, the waitpid below could block for as long as the program hangs.
    kill(pid, SIGKILL);
  }
  close(terminal);
  close(err_pipe[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  // An ordinary exit gives its own status. Death by SIGINT gives 128 + 2 = 130, the value of
  // kInterruptedStatus.
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.out = mask_elapsed(run.out);
  return run;
}

// A run long enough for several reports: 30 buffers of 10 ms, played in time.
const std::vector<std::string> kTimedPipeline = {"testsrc", "num-buffers=30", "buffer-duration=10000000", "!",
                                                 "nullsink", "sync=true"};

std::vector<std::string> with_options(std::vector<std::string> options) {
  options.insert(options.end(), kTimedPipeline.begin(), kTimedPipeline.end());
  return options;
}

// The position lines in out, each with its line end.
std::vector<std::string> position_lines(const std::string &out) {
  // Takes either line end, so that the test can check which one was used. A match needs a known
  // duration and a percentage, as in "0:00:00.1 / 0:00:00.3 (33.3 %)".
  static const std::regex kPositionLine("\\d:\\d\\d:\\d\\d\\.\\d / \\d:\\d\\d:\\d\\d\\.\\d \\(\\d+\\.\\d %\\)[\r\n]");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), kPositionLine); it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

TEST_F(LauncherTest, PositionLinesOnlyOnATerminalOrWhenForced) {
  RunResult plain = run(kTimedPipeline);
  EXPECT_TRUE(BytesEqual(kPlaying + kEos + kEnded, plain.out));

  RunResult forced = run(with_options({"--force-position"}));
  const std::vector<std::string> lines = position_lines(forced.out);
  ASSERT_FALSE(lines.empty()) << forced.out;
  // Away from a terminal each report is a line of its own, so it ends in a line feed. The terminal
  // run below expects a carriage return, with which the next report overwrites the last.
  for (const std::string &l : lines) EXPECT_EQ(l.back(), '\n') << l;
  std::string rest = forced.out;
  // With the position lines taken out, the rest must equal a plain run. This shows that the
  // reports neither split nor replace another line.
  for (const std::string &l : lines) rest.erase(rest.find(l), l.size());
  EXPECT_TRUE(BytesEqual(kPlaying + kEos + kEnded, rest));
  EXPECT_EQ(forced.status, 0);

  // Given together, --no-position wins over --force-position.
  RunResult both = run(with_options({"--no-position", "--force-position"}));
  EXPECT_TRUE(BytesEqual(kPlaying + kEos + kEnded, both.out));

  TerminalRun terminal = run_on_terminal(kTimedPipeline, options());
  const std::vector<std::string> rewritten = position_lines(terminal.out);
  ASSERT_FALSE(rewritten.empty()) << terminal.out;
  for (const std::string &l : rewritten) EXPECT_EQ(l.back(), '\r') << l;
  EXPECT_EQ(terminal.status, 0);

  TerminalRun no_position = run_on_terminal(with_options({"--no-position"}), options());
  EXPECT_TRUE(BytesEqual(kPlaying + kEos + kEnded, no_position.out));
}

TEST_F(LauncherTest, PositionWithoutAKnownDurationHasNoPercentage) {
  // An endless source has no duration; the interrupt comes after 300 ms of
  // played buffers.
  RunResult result = run({"--force-position", "testsrc", "buffer-duration=10000000", "!", "scripted",
                          script("interrupt, at=buffer, n=30"), "!", "nullsink", "sync=true"});
  ASSERT_TRUE(take_handler_line(result.out)) << result.out;
  // An unknown duration is printed as 99:99:99 with nothing behind the dot and no percentage, so
  // the pattern of position_lines would not match it.
  static const std::regex kPositionLine("\\d:\\d\\d:\\d\\d\\.\\d / 99:99:99\\.\n");
  std::string rest = std::regex_replace(result.out, kPositionLine, "");
  // The exact comparison below would also pass if no position had been printed, so this first
  // makes sure that something was removed.
  EXPECT_NE(rest, result.out) << "no position line";
  EXPECT_TRUE(BytesEqual(kPlaying + kInterrupted + kEnded, rest));
  EXPECT_EQ(result.status, 0);
}

TEST_F(LauncherTest, PrerollWaitsForBufferingAndProgressToFinish) {
  struct Case {
    std::string actions;
    std::string reported;  // what the held message printed while prerolling
    std::string waiting;
  };
  // Both messages start something that does not finish: buffering stops at 30 percent and the
  // progress has no complete message. The pipeline therefore prerolls but must not go on to play.
  const Case cases[] = {
      {"buffering, percent=30", "buffering... 30%  \r", "Prerolled, waiting for buffering to finish...\n"},
      {"progress, kind=start, code=open, text=opening", "Progress: (open) opening\n",
       "Prerolled, waiting for progress to finish...\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.actions);
    // Nothing plays the pipeline; the interrupt ends the run.
    TerminalRun run = run_on_terminal({"--no-position", "testsrc", "!", "scripted", script(c.actions), "!", "nullsink"},
                                      options(), {c.waiting});
    ASSERT_TRUE(take_handler_line(run.out)) << run.out;
    EXPECT_TRUE(BytesEqual(kPrerolling + c.reported + "Pipeline is PREROLLED ...\n" + c.waiting + kInterrupted +
                               kTeardown,
                           run.out));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST_F(LauncherTest, SecondInterruptInARowEndsTheProcess) {
  // The requested pause holds back the forced end of stream, so the run
  // waits until the second interrupt, which finds no handler any more.
  const std::string waiting = "Waiting for EOS...\n";
  TerminalRun run = run_on_terminal(
      {"--no-position", "-e", "testsrc", "!", "scripted", script("request-state, at=playing, state=paused"), "!",
       "nullsink"},
      options(), {"Setting state to PAUSED as requested by /pipeline0/scripted0...\n", waiting});
  // Succeeds with exactly one handler line, which also shows that the second interrupt did not
  // reach the handler.
  ASSERT_TRUE(take_handler_line(run.out)) << run.out;
  // The expected text stops at the waiting line. The signal ends the process at once, so there is
  // no elapsed line and no teardown.
  EXPECT_TRUE(BytesEqual(kPlaying + "Setting state to PAUSED as requested by /pipeline0/scripted0...\n" +
                             kInterrupted + "EOS on shutdown enabled -- Forcing EOS on the pipeline\n" + waiting,
                         run.out));
  EXPECT_EQ(run.status, kInterruptedStatus);
}

}  // namespace
