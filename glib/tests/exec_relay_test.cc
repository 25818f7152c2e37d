// The spawn relay driven as its parent drives it: the fixed argument list,
// a report pipe and a sync pipe, then the report read, the sync byte
// written, and a probe child that shows what it was given.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

// Both lie above the descriptors the tests hand over themselves (0 to 7), so the pipes never
// displace one of those.
constexpr int kReportFd = 20;  // the numbers the relay is given for its two pipes
constexpr int kSyncFd = 21;
// Applies to each wait on its own: once for the report, then again for each process waited for.
constexpr auto kDeadline = std::chrono::seconds(10);

// One start of the relay: the positions of its argument list.
struct Request {
  bool hash_form = false;  // "#" after the report descriptor: program and argument 0 differ
  std::string in = "-", out = "-", err = "-", directory = "-";
  std::string close_others = "y", search = "n", wait = "w", map = "-";
  std::string program = PROGRAM_EXEC_RELAY_PROBE;
  std::string argv0 = "probe";          // the child's argument 0 in the "#" form; else it is the program
  std::vector<std::string> child_args;  // the child's arguments after argument 0
  std::map<int, int> fds;             // descriptor number in the relay -> our descriptor
  // When set, it replaces the list built from the fields above, but fds, env and probe_exit still
  // apply, and wait still tells run() whether there is a child to reap.
  std::optional<std::vector<std::string>> arguments;  // the whole list after the relay's path, as given
  std::map<std::string, std::string> env;
  int probe_exit = 0;
  bool without_stderr = false;  // the relay starts with descriptor 2 closed
};

// The probe's text report read back. It is filled only by read_probe(), from the file the child
// wrote.
struct Probe {
  std::vector<std::string> args;
  std::string cwd;
  std::map<int, std::string> fds;  // what each open descriptor refers to
};

struct Outcome {
  std::string report;         // the bytes on the report pipe before end of file
  bool waited_for_sync = false;
  int relay_status = -1;
  int child_status = -1;      // no-wait mode: the child's status, reaped here
  std::optional<Probe> probe;

  // Reads the little-endian word from its last byte down, so word(1) takes bytes 15 to 8. The cast
  // to unsigned char keeps a byte such as 0xFF from spreading its sign over the value. The report
  // must hold the whole word, so callers check for 16 bytes first.
  int64_t word(int index) const {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(report[index * 8 + i]);
    return static_cast<int64_t>(value);
  }
};

// Undoes the probe's hex(): "6120" becomes "a ". The escape keeps an argument with a line break or
// a blank on one line of the report.
std::string unhex(const std::string &text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

// No file means that no probe ran, which is how the tests recognise a child that was never
// started. That holds because run() removes the file of the previous start.
std::optional<Probe> read_probe(const std::filesystem::path &path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  Probe probe;
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("arg ", 0) == 0) probe.args.push_back(unhex(line.substr(4)));
    if (line.rfind("cwd ", 0) == 0) probe.cwd = line.substr(4);
    if (line.rfind("fd ", 0) == 0) {
      // In "fd 7 pipe:[123]" the search from position 3 finds the blank at 4, so the number is "7"
      // and the rest, blanks included, is the target.
      size_t blank = line.find(' ', 3);
      probe.fds[std::stoi(line.substr(3, blank - 3))] = line.substr(blank + 1);
    }
  }
  return probe;
}

// The text Linux shows for a pipe under /proc/self/fd. Both ends of a pipe share the inode, so a
// match proves which pipe a descriptor belongs to, not which end it is.
std::string pipe_name(int fd) {
  struct stat info{};
  fstat(fd, &info);
  return "pipe:[" + std::to_string(info.st_ino) + "]";
}

// Polls so that a process that hangs fails the test instead of blocking it. An exit status is
// returned as it is and a signal as 128 plus its number, so SIGKILL gives 137; -1 is left for a
// failed wait.
int wait_with_deadline(pid_t pid) {
  auto end = std::chrono::steady_clock::now() + kDeadline;
  int status = 0;
  for (;;) {
    pid_t result = waitpid(pid, &status, WNOHANG);
    if (result == pid) break;
    if (result < 0) {
      ADD_FAILURE() << "process " << pid << " cannot be waited for";
      return -1;
    }
    if (std::chrono::steady_clock::now() > end) {
      // The blocking wait after the kill reaps the process, so that it does not stay behind as a
      // zombie.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "process " << pid << " did not end";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Collects up to 16 bytes, since the relay writes its two words separately and one read may return
// only the first. End of file stops it early without a test failure: an empty report is the
// expected result of an invalid invocation.
std::string read_report(int fd) {
  std::string report;
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (report.size() < 16) {
    pollfd ready{fd, POLLIN, 0};
    // Worked out again in each round, so that the deadline covers the whole report and not each
    // poll.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0 || poll(&ready, 1, left) <= 0) {
      ADD_FAILURE() << "no report before the deadline";
      break;
    }
    char buffer[16];
    ssize_t got = read(fd, buffer, 16 - report.size());
    if (got <= 0) break;
    report.append(buffer, static_cast<size_t>(got));
  }
  return report;
}

// Runs every test against the relay whose path is the parameter. A test fills in a Request, run()
// forks and exec_relay() becomes the relay, and the Outcome joins what the relay reported with
// what the probe saw.
class SpawnRelay : public testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    // A child started without waiting is reparented to this process, which
    // can then reap it and see its status.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A relay that failed has gone before the sync byte is written. The
    // relays inherit this; their children must not (see the signal test).
    signal(SIGPIPE, SIG_IGN);
  }

  // Element 0 of the list is position 1 of the relay, whose own path is added in exec_relay().
  // Without "#" the program at position 11 is also the child's argument 0; with it, argv0 follows
  // at position 12.
  std::vector<std::string> argument_list(const Request &request) const {
    if (request.arguments) return *request.arguments;
    std::vector<std::string> list = {std::to_string(kReportFd) + (request.hash_form ? "#" : ""),
                                     std::to_string(kSyncFd), request.in, request.out, request.err,
                                     request.directory, request.close_others, request.search, request.wait,
                                     request.map, request.program};
    if (request.hash_form) list.push_back(request.argv0);
    list.insert(list.end(), request.child_args.begin(), request.child_args.end());
    return list;
  }

  // Starts the relay with exactly the descriptors the request names.
  [[noreturn]] void exec_relay(const Request &request, const std::vector<std::string> &list) {
    // Copies every source to 500 or above before any target is written. If a[1] were itself
    // descriptor 4, placing it on 3 and another one on 4 directly could overwrite a source still
    // needed. The copies also lose the close-on-exec flag that the pipes were opened with, so they
    // survive execv.
    std::map<int, int> moved;
    for (auto [number, ours] : request.fds) moved[number] = fcntl(ours, F_DUPFD, 500);
    for (auto [number, copy] : moved) dup2(copy, number);
    // Also closes the temporary copies from 500 up. Descriptors 0 to 2 are left alone, so a stream
    // the request does not name is the test's own.
    for (int fd = 3; fd < 1024; ++fd) {
      if (!request.fds.contains(fd)) close(fd);
    }
    if (request.without_stderr) close(2);
    setenv("EXEC_RELAY_PROBE_REPORT", probe_path_.c_str(), 1);
    setenv("EXEC_RELAY_PROBE_EXIT", std::to_string(request.probe_exit).c_str(), 1);
    for (const auto &[name, value] : request.env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char *> argv = {const_cast<char *>(GetParam())};
    for (const std::string &argument : list) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    execv(GetParam(), argv.data());
    // Leaves without running the test program's exit handlers in the forked copy; 127 then shows
    // up as the relay's status.
    _exit(127);
  }

  // Takes the request by value because it adds the two pipe ends to fds. The order matters: read
  // the report, look whether the relay still runs, release it with the sync byte, reap it, and
  // only then reap a child that was not waited for.
  Outcome run(Request request) {
    int report[2], sync[2];
    EXPECT_EQ(pipe2(report, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(sync, O_CLOEXEC), 0);
    request.fds[kReportFd] = report[1];
    request.fds[kSyncFd] = sync[0];
    std::vector<std::string> list = argument_list(request);
    // Before the fork: the relay and its child may have run to the end
    // before this process is scheduled again.
    std::filesystem::remove(probe_path_);
    pid_t relay = fork();
    if (relay == 0) exec_relay(request, list);
    // While this process held the write end too, a relay that ends without a report would never
    // give end of file.
    close(report[1]);
    close(sync[0]);

    Outcome outcome;
    outcome.report = read_report(report[0]);
    // Zeroed, and si_pid stays 0 when the relay has not ended, which is what the next check relies
    // on.
    siginfo_t info{};
    // Looked at without reaping it.
    waitid(P_PID, static_cast<id_t>(relay), &info, WEXITED | WNOHANG | WNOWAIT);
    outcome.waited_for_sync = outcome.report.size() == 16 && info.si_pid == 0;
    (void)!write(sync[1], "x", 1);
    close(sync[1]);
    close(report[0]);
    outcome.relay_status = wait_with_deadline(relay);
    // The child passes to this process only when the relay has ended, so it is reaped after it.
    // Word 0 must be 0, because after a failure word 1 is an errno and not a process.
    if (request.wait != "w" && outcome.report.size() == 16 && outcome.word(0) == 0) {
      outcome.child_status = wait_with_deadline(static_cast<pid_t>(outcome.word(1)));
    }
    // By now the child has ended in both modes, so its file is complete.
    outcome.probe = read_probe(probe_path_);
    return outcome;
  }

  // For runs of the probe in wait mode, where word 1 is the child's exit status. The size is
  // asserted first because word() indexes the bytes directly.
  void expect_started(const Outcome &outcome, int64_t result) {
    ASSERT_EQ(outcome.report.size(), 16u);
    EXPECT_EQ(outcome.word(0), 0);
    EXPECT_EQ(outcome.word(1), result);
    EXPECT_TRUE(outcome.waited_for_sync) << "the relay ended before the sync byte";
    EXPECT_EQ(outcome.relay_status, 0);
    ASSERT_TRUE(outcome.probe) << "the child did not run";
  }

  // The status 1 is shared with invalid invocations; the full 16-byte report is what tells a
  // reported failure from those.
  void expect_failure(const Outcome &outcome, int64_t code, int64_t error) {
    ASSERT_EQ(outcome.report.size(), 16u);
    EXPECT_EQ(outcome.word(0), code);
    EXPECT_EQ(outcome.word(1), error);
    EXPECT_EQ(outcome.relay_status, 1);
    EXPECT_FALSE(outcome.probe) << "the child ran";
  }

  tlx::test::TempDir dir_;
  // Initialised from dir_, so it has to stay declared after it.
  std::filesystem::path probe_path_ = dir_ / "probe.txt";
};

TEST_P(SpawnRelay, ArgumentsReachTheChildExactly) {
  Request request;
  request.child_args = {"a b",   "",   "tab\there",  "quo\"te",           "back\\\"quote", "ends\\ in\\",
                        "\\\\", "\\", "\xc3\xbc", "\xf0\x9f\x98\x80 x", "last"};
  request.probe_exit = 7;
  Outcome outcome = run(request);
  expect_started(outcome, 7);  // wait mode: the child's exit status
  // Without "#" the relay passes the program itself as argument 0, so it leads the expected list.
  std::vector<std::string> expected = {request.program};
  expected.insert(expected.end(), request.child_args.begin(), request.child_args.end());
  EXPECT_EQ(outcome.probe->args, expected);
  EXPECT_EQ(outcome.probe->cwd, std::filesystem::current_path().string());
}

TEST_P(SpawnRelay, HashFormGivesTheChildItsOwnArgumentZero) {
  Request request;
  request.hash_form = true;
  request.argv0 = "shown name";
  request.child_args = {"x"};
  Outcome outcome = run(request);
  expect_started(outcome, 0);
  EXPECT_EQ(outcome.probe->args, (std::vector<std::string>{"shown name", "x"}));
}

// Word 1 is a process number here, so only its sign can be checked; the exit status 5 comes from
// reaping the child in run().
TEST_P(SpawnRelay, NoWaitModeReportsTheChildAndWaitsForTheSyncByte) {
  Request request;
  request.wait = "n";
  request.probe_exit = 5;
  Outcome outcome = run(request);
  ASSERT_EQ(outcome.report.size(), 16u);
  EXPECT_EQ(outcome.word(0), 0);
  EXPECT_GT(outcome.word(1), 0);
  EXPECT_TRUE(outcome.waited_for_sync);
  EXPECT_EQ(outcome.relay_status, 0);
  EXPECT_EQ(outcome.child_status, 5);
  EXPECT_TRUE(outcome.probe);
}

TEST_P(SpawnRelay, WorkingDirectory) {
  std::filesystem::create_directories(dir_ / "work dir");
  Request request;
  request.directory = (dir_ / "work dir").string();
  Outcome outcome = run(request);
  expect_started(outcome, 0);
  EXPECT_EQ(outcome.probe->cwd, (dir_ / "work dir").string());

  // The same request with only the directory changed: the relay must report code 1 and start
  // nothing, rather than run the probe in the old directory.
  request.directory = (dir_ / "missing").string();
  expect_failure(run(request), 1, ENOENT);
}

TEST_P(SpawnRelay, StandardStreamsKeptRedirectedOrNull) {
  int in[2], out[2], err[2], other[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
  Request keep;
  // Gives the relay pipes as its standard streams, so that "-" can be told apart from a stream
  // that was replaced.
  keep.fds = {{0, in[0]}, {1, out[1]}, {2, err[1]}};
  Outcome kept = run(keep);
  expect_started(kept, 0);
  EXPECT_EQ(kept.probe->fds[0], pipe_name(in[0]));
  EXPECT_EQ(kept.probe->fds[1], pipe_name(out[1]));
  EXPECT_EQ(kept.probe->fds[2], pipe_name(err[1]));

  Request null_devices = keep;
  null_devices.in = null_devices.out = null_devices.err = "z";
  Outcome nulled = run(null_devices);
  expect_started(nulled, 0);
  for (int fd : {0, 1, 2}) EXPECT_EQ(nulled.probe->fds[fd], "/dev/null") << fd;

  Request redirected = keep;
  // One descriptor serves two streams, so setting up standard output must not use it up before
  // standard error is set up.
  redirected.fds[7] = other[1];
  redirected.out = "7";
  redirected.err = "7";
  Outcome moved = run(redirected);
  expect_started(moved, 0);
  EXPECT_EQ(moved.probe->fds[1], pipe_name(other[1]));
  EXPECT_EQ(moved.probe->fds[2], pipe_name(other[1]));
  EXPECT_EQ(moved.probe->fds[0], pipe_name(in[0]));
  for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], other[0], other[1]}) close(fd);
}

// With descriptor 2 closed there is nothing to save for the relay's later output. The child must
// find 2 still closed, and not holding something the relay opened in the meantime.
TEST_P(SpawnRelay, RunsWithoutAStandardErrorOfItsOwn) {
  Request request;
  request.without_stderr = true;
  Outcome outcome = run(request);
  expect_started(outcome, 0);
  EXPECT_FALSE(outcome.probe->fds.contains(2));
}

TEST_P(SpawnRelay, MapExchangesDescriptorsAndTheRestIsClosedOrKept) {
  int a[2], b[2], c[2];
  ASSERT_EQ(pipe2(a, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(b, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(c, O_CLOEXEC), 0);
  for (const char *close_others : {"y", "n"}) {
    Request request;
    request.fds = {{3, a[1]}, {4, b[1]}, {5, c[1]}};
    // Copying in order would go wrong: 3 onto 4 destroys b, and 4 onto 3 then gives a twice. After
    // a true exchange 3 is b and 4 is a, while 5 is in no entry and depends on close_others alone.
    request.map = "3:4,4:3";
    request.close_others = close_others;
    Outcome outcome = run(request);
    expect_started(outcome, 0);
    std::map<int, std::string> &fds = outcome.probe->fds;
    EXPECT_EQ(fds[3], pipe_name(b[1])) << close_others;
    EXPECT_EQ(fds[4], pipe_name(a[1])) << close_others;
    EXPECT_EQ(fds.contains(5), close_others[0] == 'n') << close_others;
    // The relay's own pipes never reach the child, whatever was asked.
    for (const auto &[fd, target] : fds) {
      EXPECT_TRUE(fd <= 5) << "descriptor " << fd << " " << target << " leaked with close-others " << close_others;
    }
  }
  for (int fd : {a[0], a[1], b[0], b[1], c[0], c[1]}) close(fd);
}

TEST_P(SpawnRelay, ProgramSearchUsesThePathOnly) {
  // The same name in the child's working directory (status 3), in a PATH
  // directory (status 4), and not executable in another (status 9).
  for (auto [folder, status] : {std::pair{"work", 3}, {"bin", 4}, {"blocked", 9}}) {
    std::filesystem::create_directories(dir_ / folder);
    // The exit status names the file that ran, so a wrong choice by the search shows up as a
    // number.
    std::ofstream(dir_ / folder / "tool") << "#!/bin/sh\nexit " << status << "\n";
    std::filesystem::permissions(dir_ / folder / "tool", folder == std::string("blocked")
                                                             ? std::filesystem::perms::owner_read
                                                             : std::filesystem::perms::owner_all);
  }
  // As a PATH entry this cannot contain a program; the search is expected to pass over it and
  // still reach bin.
  tlx::test::write_file(dir_ / "plain-file", "");
  std::string bin = (dir_ / "bin").string();
  struct Case {
    const char *what;
    std::string path;
    std::string program;
    std::string wait;
    int64_t code;
    int64_t value;  // the exit status when started, else errno
  } cases[] = {
      {"after a missing directory", "/nonexistent:" + bin, "tool", "w", 0, 4},
      {"empty entries are not the working directory", "::" + bin + ":", "tool", "w", 0, 4},
      {"after a file in place of a directory", (dir_ / "plain-file").string() + ":" + bin, "tool", "w", 0, 4},
      {"without waiting", bin, "tool", "n", 0, 4},
      {"a name with a directory part is not searched", bin, "./tool", "w", 0, 3},
      {"not executable where first found", (dir_ / "blocked").string() + ":" + bin, "tool", "w", 2, EACCES},
      {"found nowhere", "/nonexistent", "tool", "w", 3, ENOENT},
      {"no search path", "", "tool", "w", 3, ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Request request;
    request.search = "y";
    request.program = c.program;
    request.wait = c.wait;
    // This directory holds a "tool" as well, so a search that looked in the current directory
    // would end with 3 instead of 4. It is also where "./tool" is found. In the blocked case the
    // search must stop with EACCES although bin comes next.
    request.directory = (dir_ / "work").string();
    request.env["PATH"] = c.path;
    Outcome outcome = run(request);
    // The scripts write no probe file, so expect_started() and expect_failure() do not fit and the
    // words are checked here.
    ASSERT_EQ(outcome.report.size(), 16u);
    EXPECT_EQ(outcome.word(0), c.code);
    if (c.code != 0) {
      EXPECT_EQ(outcome.word(1), c.value);
      EXPECT_EQ(outcome.relay_status, 1);
    } else {
      EXPECT_EQ(c.wait == "w" ? outcome.word(1) : outcome.child_status, c.value)
          << (c.value == 4 ? "not the program on the search path" : "not the program named");
      EXPECT_EQ(outcome.relay_status, 0);
    }
  }
}

// Descriptors 57 and 58 are well-formed numbers, so they pass the argument parser and fail only
// when copied. They are sure to be closed, since exec_relay() closes everything from 3 up that the
// request does not name.
TEST_P(SpawnRelay, FailuresAreReportedWithTheirCodes) {
  tlx::test::write_file(dir_ / "not-executable", "#!/bin/sh\n");
  struct Case {
    const char *name;
    Request request;
    int64_t code;
    int64_t error;
  } cases[] = {
      {"missing program", [] { Request r; r.program = "/nonexistent/program"; return r; }(), 3, ENOENT},
      {"not executable", [&] { Request r; r.program = (dir_ / "not-executable").string(); return r; }(), 2, EACCES},
      {"stdin descriptor not open", [] { Request r; r.in = "57"; return r; }(), 4, EBADF},
      {"map source not open", [] { Request r; r.map = "58:3"; return r; }(), 4, EBADF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_failure(run(c.request), c.code, c.error);
  }
}

TEST_P(SpawnRelay, InvalidInvocationsStartNothingAndWriteNothing) {
  Request valid;
  std::vector<std::string> base = argument_list(valid);
  // Positions count from 1 as in the relay's argument list, hence the - 1.
  auto with = [&](size_t position, std::string value) {
    std::vector<std::string> list = base;
    list[position - 1] = std::move(value);
    return list;
  };
  // Nine arguments and the relay's path make 10, one below the minimum of 11. In the maps, "3:4,"
  // promises an entry that is empty, 2147483648 is one above the 32-bit maximum, and 99999999 fits
  // an int but is refused by the descriptor limit.
  std::vector<std::vector<std::string>> lists = {
      std::vector<std::string>(base.begin(), base.begin() + 9),  // positions 1 to 9 only
      with(1, ""), with(1, "x"), with(1, "20x"), with(2, "-1"), with(3, "abc"), with(3, ""),
      with(10, "3-4"), with(10, "3:"), with(10, ":4"), with(10, "3:4x"), with(10, "3:4,"),
      with(10, "2147483648:3"), with(10, "3:99999999"), with(10, "+3:4"), with(10, ""),
  };
  for (const std::vector<std::string> &list : lists) {
    Request request;
    request.arguments = list;
    Outcome outcome = run(request);
    std::string shown;
    // The brackets make an empty argument visible in a failure message.
    for (const std::string &argument : list) shown += "[" + argument + "]";
    EXPECT_EQ(outcome.report, "") << shown;
    EXPECT_EQ(outcome.relay_status, 1) << shown;
    EXPECT_FALSE(outcome.probe) << shown;
  }
}

// An ignored signal stays ignored across exec, so the SIGPIPE setting from SetUp() reaches the
// relay and would reach the child unless it is reset. The grep in the script reads its own status,
// which it inherits from the shell the relay started.
TEST_P(SpawnRelay, ChildGetsDefaultSignalDispositions) {
  std::ofstream(dir_ / "signals") << "#!/bin/sh\ngrep -E '^Sig(Ign|Blk)' /proc/self/status > \"$1\"\n";
  std::filesystem::permissions(dir_ / "signals", std::filesystem::perms::owner_all);
  Request request;
  request.program = (dir_ / "signals").string();
  request.child_args = {(dir_ / "dispositions").string()};
  Outcome outcome = run(request);
  ASSERT_EQ(outcome.report.size(), 16u);
  EXPECT_EQ(outcome.word(0), 0);
  // Signals 1 to 31; the C library keeps the ones above for itself.
  std::istringstream lines(tlx::test::read_file(dir_ / "dispositions"));
  // Bit n - 1 stands for signal n: an ignored SIGPIPE (13) would show as the mask 1000 in
  // hexadecimal. 0x7FFFFFFF keeps the bits of signals 1 to 31.
  std::string name, mask;
  while (lines >> name >> mask) EXPECT_EQ(std::stoull(mask, nullptr, 16) & 0x7FFFFFFF, 0u) << name << " " << mask;
}

INSTANTIATE_TEST_SUITE_P(ExecRelay, SpawnRelay, testing::Values(PROGRAM_EXEC_RELAY, PROGRAM_EXEC_RELAY_CONSOLE),
                         [](const testing::TestParamInfo<const char *> &info) {
                           // The index follows the order of the values above, so changing that
                           // order would swap the names.
                           return info.index == 0 ? std::string("Gui") : std::string("Console");
                         });

}  // namespace
