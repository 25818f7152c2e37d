/*
 * Runs a child process with its two output streams held in pipes, and builds a private message bus
 * on top of it. The constructor forks and keeps the read ends; read_line asks fill to move bytes
 * from the pipes into out_ and err_ and then cuts one line off out_. stop signals the child, reaps
 * it and empties the pipes, in that order, and keeps the result for later calls. The bus writes
 * its service files and configuration first, then starts the daemon and takes the first line it
 * prints as the address.
 */
#include "support/dbus_daemon.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tlx::test {

namespace {

// Folds both ways of ending into one number, as a shell does: exit(3) gives 3, death by SIGTERM
// gives 128 + 15 = 143. A wait interrupted by a signal handler is started again.
int wait_status(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::filesystem::path &program,
                                     const std::vector<std::string> &args,
                                     const std::map<std::string, std::optional<std::string>> &env) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original descriptors out of the new program. The copies dup2 makes on
  // 0, 1 and 2 don't inherit the flag and stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::vector<std::string> argv_strings{program.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // argv borrows the buffers of argv_strings, so that vector must not change between here and
  // execv.
  for (auto &word : argv_strings) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return;
  }
  if (pid_ == 0) {
    // Runs in the child, so the test process keeps its own environment.
    for (const auto &[name, value] : env) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    // A program that reads its input gets end of file at once and can't take the test's own
    // standard input.
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // An ignored signal stays ignored across exec, and run_program ignores SIGPIPE in the test
    // process. The program gets the default action back.
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, which would otherwise run or be written twice.
    _exit(127);
  }
  // The parent has to drop its write ends: while it held one, a read would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

BackgroundProgram::~BackgroundProgram() { stop(); }

// Reads what is there of both outputs until a line is complete in out_, the
// output closes or the deadline passes. False when no line can come.
bool BackgroundProgram::fill(std::chrono::steady_clock::time_point deadline) {
  char buffer[4096];
  while (out_.find('\n') == std::string::npos) {
    if (out_fd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Standard error is polled too, though fill waits for a line of standard output. A program
    // that filled an unread error pipe would block and never print that line.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    const int n = err_fd_ >= 0 ? 2 : 1;
    const int ready = poll(fds, n, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A time-out or a poll error goes back to the top, where the deadline check ends the loop.
    if (ready <= 0) continue;
    // Tests for any event, not just POLLIN: a hang-up is reported as POLLHUP, and the read that
    // follows returns 0 and closes the descriptor.
    if (fds[0].revents != 0) {
      const ssize_t r = read(out_fd_, buffer, sizeof buffer);
      if (r > 0) out_.append(buffer, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR) { close(out_fd_); out_fd_ = -1; }
    }
    if (n == 2 && fds[1].revents != 0) {
      const ssize_t r = read(err_fd_, buffer, sizeof buffer);
      if (r > 0) err_.append(buffer, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR) { close(err_fd_); err_fd_ = -1; }
    }
  }
  return true;
}

std::optional<std::string> BackgroundProgram::read_line(std::chrono::milliseconds timeout) {
  // fill looks at out_ before the clock, so a line that is already buffered is returned even with
  // a timeout of zero.
  if (!fill(std::chrono::steady_clock::now() + timeout)) return std::nullopt;
  const size_t end = out_.find('\n');
  std::string line = out_.substr(0, end);
  // With "a\nb\n" buffered, this call returns "a" and leaves "b\n" for the next. Text without a
  // line end stays in out_ until stop returns it.
  out_.erase(0, end + 1);
  return line;
}

void BackgroundProgram::drain_outputs() {
  char buffer[4096];
  for (int *fd : {&out_fd_, &err_fd_}) {
    if (*fd < 0) continue;
    // Children of the program (services a bus started) may still hold the
    // pipe open: take what is there without waiting for them.
    fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL) | O_NONBLOCK);
    // The address tells which descriptor this is, so comparing pointers still works when both hold
    // the same number.
    std::string &sink = fd == &out_fd_ ? out_ : err_;
    ssize_t r;
    while ((r = read(*fd, buffer, sizeof buffer)) > 0) sink.append(buffer, static_cast<size_t>(r));
    close(*fd);
    *fd = -1;
  }
}

RunResult BackgroundProgram::stop() {
  // A second call, such as the destructor's after an explicit stop, must not signal again: the
  // process is reaped and its id may belong to another by then.
  if (result_) return *result_;
  RunResult result;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // The program is gone: the pipes give end of file once drained.
    result.status = wait_status(pid_);
    drain_outputs();
  }
  result.out = out_;
  result.err = err_;
  result_ = result;
  return result;
}

// service_dir_ is built from dir_, which works because the class declares dir_ first.
DBusDaemon::DBusDaemon(const std::vector<Service> &services) : service_dir_(dir_ / "services") {
  std::filesystem::create_directories(service_dir_);
  // Written before the bus starts, which reads them at once.
  for (const auto &service : services)
    std::ofstream(service_dir_ / (service.name + ".service"))
        << "[D-BUS Service]\nName=" << service.name << "\nExec=" << service.exec << "\n";
  const auto socket_dir = dir_ / "socket";
  std::filesystem::create_directories(socket_dir);
  const auto config = dir_ / "bus.conf";
  // The stream is a temporary and closes at the end of this statement, so the whole configuration
  // is on disk before the daemon is started.
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" << socket_dir.string() << "</listen>\n"
         "  <servicedir>" << service_dir_.string() << "</servicedir>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
  // --nofork keeps the daemon as the direct child, so pid_ is the process that stop signals and
  // waits for. --print-address=1 sends the address to descriptor 1, the pipe read_line reads.
  daemon_.emplace("/usr/bin/dbus-daemon",
                  std::vector<std::string>{"--config-file=" + config.string(), "--nofork",
                                           "--print-address=1"});
  if (auto line = daemon_->read_line()) address_ = *line;
  // address_ stays empty here, which makes running() false. Stopping the daemon collects its error
  // output for the message.
  if (address_.empty()) ADD_FAILURE() << "dbus-daemon gave no address: " << daemon_->stop().err;
}

// Stops the daemon while its directory still exists; dir_ removes the socket and the configuration
// afterwards.
DBusDaemon::~DBusDaemon() { daemon_.reset(); }

}  // namespace tlx::test
