// The scripted test source through tlx-run: each scripted message reaches
// the bus in its place, a live script makes a live pipeline, and a bad
// script line fails the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs tlx-run as a separate process on a scripted tlxtestsrc feeding a nullsink, and judges it by
// exit status and printed text. SetUp lays out a temporary directory holding links to two plugin
// modules and a 10000-byte data file; run() adds the script and starts the program there, so
// "location=script" and "file data" resolve as relative paths. GoogleTest builds a new fixture for
// each test, so no script or registry carries over to the next.
class TestSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "plugins");
    for (const char *module : {PROGRAM_TLXCOREELEMENTS, PROGRAM_TLXTEST}) {
      fs::create_symlink(module, dir_ / "plugins" / fs::path(module).filename());
    }
    tlx::test::write_file(dir_ / "data", std::string(10000, 'x'));
  }
  tlx::test::RunResult run(const std::string &script, std::vector<std::string> extra = {}) {
    tlx::test::write_file(dir_ / "script", script);
    tlx::test::RunOptions o;
    o.env["TLX_PLUGIN_PATH"] = (dir_ / "plugins").string();
    o.env["TLX_REGISTRY"] = (dir_ / "registry.bin").string();
    o.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    o.env["TLX_DEBUG"] = std::nullopt;
    // Extra options go ahead of the pipeline words, so "-m" gives "-m tlxtestsrc location=script !
    // nullsink".
    std::vector<std::string> args = extra;
    for (const char *w : {"tlxtestsrc", "location=script", "!", "nullsink"}) args.emplace_back(w);
    o.cwd = dir_.path();
    return tlx::test::run_program(PROGRAM_TLX_RUN, args, o);
  }
  tlx::test::TempDir dir_;
};

// The message type names of the "-m" lines from the source, in order.
std::vector<std::string> source_messages(const std::string &out) {
  std::vector<std::string> names;
  const std::string from = "from element \"tlxtestsrc0\" (";
  for (std::size_t pos = 0; (pos = out.find(from, pos)) != std::string::npos;) {
    pos += from.size();
    const std::string name = out.substr(pos, out.find(')', pos) - pos);
    // The element's own state changes are mixed in with the scripted messages, so they are dropped
    // before the order is compared.
    if (name != "state-changed") names.push_back(name);
  }
  return names;
}

TEST_F(TestSourceTest, ScriptedMessagesReachTheBusInOrder) {
  tlx::test::RunResult r = run(
      "# every message the source can post\n"
      "file data\nblocksize 1000\n"
      "at 0 buffering 40\nat 0 buffering 100 live\n"
      "at 2 clock-lost\nat 3 latency\nat 4 request-state PLAYING\nat eos warning nearly done\n",
      {"-m"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Comparing the whole list catches a missing, extra or misplaced message. The two "at 0" actions
  // keep their script order because a multimap keeps equal keys in insertion order.
  EXPECT_EQ(source_messages(r.out),
            (std::vector<std::string>{"buffering", "buffering", "clock-lost", "latency", "request-state", "warning"}));
  EXPECT_NE(r.out.find("buffer-percent=(int)40, buffering-mode=(int)0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("buffer-percent=(int)100, buffering-mode=(int)3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("new-state=(TlxState)playing"), std::string::npos);
  EXPECT_NE(r.out.find("nearly done"), std::string::npos);
  EXPECT_NE(r.out.find("Got EOS"), std::string::npos);
}

TEST_F(TestSourceTest, LiveScriptNeedsNoPreroll) {
  tlx::test::RunResult r = run("live\nfile data\nat 3 error lost the feed\n");
  EXPECT_NE(r.out.find("Pipeline is live and does not need PREROLL"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("lost the feed"), std::string::npos) << r.err;
}

TEST_F(TestSourceTest, BadScriptLineFailsTheStart) {
  tlx::test::RunResult r = run("file data\nat 1 buffering 101\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Could not read the test script."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
}

}  // namespace
