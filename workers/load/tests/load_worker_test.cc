// tlx-load-worker: its command line, and a whole conversation with the real
// worker over a socket pair, driven from the test as the framework would.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <tlx/init.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "load_worker.h"
#include "loader/loader_protocol.h"
#include "registry/plugin_record.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using tlx::loader::Frame;
using tlx::loader::FrameType;
using tlx::loader::ReadStatus;

// The first two cases have the wrong number of arguments and the third the wrong flag, which
// load_worker_main refuses itself. The others have the right shape, so their channel text is left
// to the loader client to refuse.
TEST(LoadWorkerCommandLine, WrongArgumentsEndWithStatusOneAndNoOutput) {
  const std::vector<std::vector<std::string>> cases = {
      {"-l", "/bin/parent"},
      {"-l", "/bin/parent", "3", "extra"},
      {"-x", "/bin/parent", "3"},
      {"-l", "/bin/parent", "abc"},
      {"-l", "/bin/parent", "1"},     // standard output is no channel
      {"-l", "/bin/parent", "77"},    // not open
      {"-l", "/bin/parent", "-4"},
      {"-l", "/bin/parent", "99999999999"},
  };
  // The program path is the first argument run_program passes.
  for (const auto &args : cases) {
    // Names the failing argument list in the report, since all cases share the same expectations.
    SCOPED_TRACE(testing::PrintToString(args));
    tlx::test::RunResult result = tlx::test::run_program(PROGRAM_TLX_LOAD_WORKER, args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

// Runs in the test's own process, where the stored path is a global that stays set. The call with
// three arguments must therefore come first. The wrong flag makes both calls return before the
// framework is initialised.
TEST(LoadWorkerMain, StoresThePathOnlyWithFourArguments) {
  char program[] = "tlx-load-worker";
  char flag[] = "-x";
  char path[] = "/opt/parent";
  char channel[] = "3";
  // The terminating null is not counted, as in a real argument vector.
  char *three[] = {program, flag, path, nullptr};
  EXPECT_EQ(tlx::load_worker::load_worker_main(3, three), 1);
  EXPECT_EQ(_tlx_executable_path, nullptr);
  char *four[] = {program, flag, path, channel, nullptr};
  EXPECT_EQ(tlx::load_worker::load_worker_main(4, four), 1);
  EXPECT_STREQ(_tlx_executable_path, "/opt/parent");
}

// The worker started with one end of a socket pair at descriptor 3.
class WorkerConversation : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    // Close-on-exec keeps the original descriptors out of the worker. If it inherited the test's
    // end, closing that end here would never give it an end of stream.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const gchar *argv[] = {PROGRAM_TLX_LOAD_WORKER, "-l", "/opt/parent", "3", nullptr};
    g_auto(GStrv) envp = g_get_environ();
    // Set on purpose, to show that the worker removes the variable before it initialises the
    // framework.
    envp = g_environ_setenv(envp, "TLX_TRACERS", "fxalphatracer", TRUE);
    envp = g_environ_setenv(envp, "TLX_DEBUG", "*:2", TRUE);  // a tracer the worker can't find would warn
    // The worker's end appears as descriptor 3 in the child, matching the channel argument "3".
    const gint source[] = {fds[1]};
    const gint target[] = {3};
    GError *error = nullptr;
    // The child is not reaped automatically, so that wait_worker can collect its exit status.
    ASSERT_TRUE(g_spawn_async_with_pipes_and_fds(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                                 -1, -1, -1, source, target, 1, &pid_, nullptr, nullptr, &stderr_fd_,
                                                 &error))
        << error->message;
    // With this copy closed only the worker holds its end, so a worker that dies shows up as end
    // of stream on fd_.
    close(fds[1]);
    fd_ = fds[0];
  }

  void TearDown() override {
    // A test that closed the channel itself sets fd_ to -1, which avoids closing the number twice.
    if (fd_ >= 0) close(fd_);
    if (stderr_fd_ >= 0) close(stderr_fd_);
  }

  // Uses EXPECT because the fatal ASSERT macros work only in functions returning void. After a
  // mismatch the test goes on with whatever frame was read.
  Frame expect_frame(FrameType type, std::uint32_t sequence) {
    Frame frame;
    EXPECT_EQ(tlx::loader::read_frame(fd_, 20000, &frame, nullptr), ReadStatus::kFrame);
    EXPECT_EQ(static_cast<int>(frame.type), static_cast<int>(type));
    EXPECT_EQ(frame.sequence, sequence);
    return frame;
  }

  void send(FrameType type, std::uint32_t sequence, std::string_view payload) {
    ASSERT_TRUE(tlx::loader::write_frame(fd_, type, sequence, payload, nullptr));
  }

  // The worker's exit status and everything it wrote on standard error.
  int wait_worker(std::string *err) {
    // Standard error is drained to its end before waiting. In the other order, a worker with more
    // output than the pipe holds would block on writing and never exit.
    char buffer[4096];
    ssize_t n;
    while ((n = read(stderr_fd_, buffer, sizeof buffer)) > 0) err->append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid_, &status, 0);
    // Death by a signal is reported as 128 plus its number, so signal 11 gives 139 and can't be
    // mistaken for status 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  int fd_ = -1;
  int stderr_fd_ = -1;
  GPid pid_ = 0;
};

// Each load is answered by a starting frame and then a details or failed frame, all under the
// request's sequence number.
TEST_F(WorkerConversation, LoadsModulesReportsFailuresAndEndsOnExit) {
  Frame hello = expect_frame(FrameType::kHello, 0);
  // The explicit length is needed because the literal begins with zero bytes, where a plain C
  // string would end.
  EXPECT_EQ(hello.payload, std::string("\0\0\0\1", 4));

  send(FrameType::kLoad, 1, PROGRAM_FIXTURE_ALPHA);
  expect_frame(FrameType::kStarting, 1);
  Frame details = expect_frame(FrameType::kDetails, 1);
  g_autoptr(GBytes) bytes = g_bytes_new(details.payload.data(), details.payload.size());
  g_autoptr(GVariant) record =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(TLX_PLUGIN_RECORD_TYPE), bytes, FALSE));
  const gchar *name = nullptr;
  // The name is borrowed from the record and is valid only as long as the record lives.
  g_variant_get_child(record, 0, "&s", &name);
  EXPECT_STREQ(name, "fixture-alpha");
  g_autoptr(GVariant) features = g_variant_get_child_value(record, 15);
  EXPECT_EQ(g_variant_n_children(features), 5u);

  // A failed load must not end the worker: it still answers in full and then accepts the exit
  // request.
  send(FrameType::kLoad, 2, "/nonexistent/module.so");
  expect_frame(FrameType::kStarting, 2);
  Frame failed = expect_frame(FrameType::kFailed, 2);
  EXPECT_NE(failed.payload.find("Opening module failed"), std::string::npos);

  send(FrameType::kExit, 0, {});
  std::string err;
  EXPECT_EQ(wait_worker(&err), 0);
  EXPECT_EQ(err, "");  // the tracer list never reached the worker's framework
}

// Closing the channel at a frame boundary counts as a normal end with status 0, even without an
// exit frame.
TEST_F(WorkerConversation, EndOfStreamBetweenRequestsIsAnOrderlyEnd) {
  expect_frame(FrameType::kHello, 0);
  close(fd_);
  fd_ = -1;
  std::string err;
  EXPECT_EQ(wait_worker(&err), 0);
}

TEST_F(WorkerConversation, MalformedFramesEndTheWorkerWithStatusOne) {
  expect_frame(FrameType::kHello, 0);
  // A header announcing more than the largest payload: refused before any allocation.
  std::uint8_t header[tlx::loader::kHeaderSize];
  // Only the header is sent and the channel stays open, so status 1 must come from the announced
  // length and not from an end of stream.
  tlx::loader::put_header(header, FrameType::kLoad, 1, tlx::loader::kMaxPayload + 1);
  ASSERT_EQ(write(fd_, header, sizeof header), static_cast<ssize_t>(sizeof header));
  std::string err;
  EXPECT_EQ(wait_worker(&err), 1);
}

// The eight bytes are the type, three bytes of sequence and four of length, both with the high
// byte first. The last invalid header has length 0x00100001, which is 1048577.
TEST(LoaderFrames, HeadersRoundTripAndInvalidOnesAreRefused) {
  std::uint8_t header[tlx::loader::kHeaderSize];
  tlx::loader::put_header(header, FrameType::kLoad, 2, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(header), sizeof header), std::string("\x02\x00\x00\x02\x00\x00\x00\x07", 8));
  FrameType type;
  std::uint32_t sequence = 0, length = 0;
  ASSERT_TRUE(tlx::loader::parse_header(header, &type, &sequence, &length, nullptr));
  EXPECT_EQ(type, FrameType::kLoad);
  EXPECT_EQ(sequence, 2u);
  EXPECT_EQ(length, 7u);

  const std::string invalid[] = {
      std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8),  // type 0
      std::string("\x08\x00\x00\x00\x00\x00\x00\x00", 8),  // type beyond the last
      std::string("\x02\x00\x00\x01\x00\x10\x00\x01", 8),  // 1 MiB + 1
  };
  for (const std::string &bytes : invalid) {
    // A fresh error for each round, since a GError pointer must be null before it is passed in
    // again.
    g_autoptr(GError) error = nullptr;
    EXPECT_FALSE(tlx::loader::parse_header(reinterpret_cast<const std::uint8_t *>(bytes.data()), &type, &sequence,
                                           &length, &error));
    EXPECT_NE(error, nullptr);
  }
}

// Of the 11 bytes, sizes 1 to 7 cut the header, 8 stops right after it, and 9 and 10 cut the
// payload. Size 0 is left out because an end before any byte is not a truncated frame.
TEST(LoaderFrames, TruncatedFramesAreErrorsAtEveryLength) {
  int fds[2];
  // The literal is split because a, b and c are hex digits and would otherwise be read as part of
  // the \x03 escape.
  std::string frame("\x04\x00\x00\x05\x00\x00\x00\x03" "abc", 11);
  for (std::size_t size = 1; size < frame.size(); ++size) {
    SCOPED_TRACE(size);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(write(fds[1], frame.data(), size), static_cast<ssize_t>(size));
    // Closing the writing end makes the reader meet the end of the stream instead of waiting for
    // the rest.
    close(fds[1]);
    Frame read_back;
    EXPECT_EQ(tlx::loader::read_frame(fds[0], 1000, &read_back, nullptr), ReadStatus::kError);
    close(fds[0]);
  }
}

}  // namespace
