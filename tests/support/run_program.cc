/*
 * Runs a program to its end with its three standard streams on pipes. run_program prepares
 * arguments and environment, forks, and hands the parent's pipe ends to pump, which feeds input
 * and collects both outputs in one poll loop under a deadline. The child is reaped after pump
 * returns, having been killed first if time ran out.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace tlx::test {

namespace {

// The map holds one entry for a name, so an option replaces an inherited value instead of adding a
// second one. Splitting at the first '=' keeps later ones in the value: "A=b=c" is A with "b=c".
std::vector<std::string> merged_environment(const RunOptions &options) {
  std::map<std::string, std::string> vars;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    std::string item(*entry);
    size_t eq = item.find('=');
    if (eq != std::string::npos) vars[item.substr(0, eq)] = item.substr(eq + 1);
  }
  for (const auto &[name, value] : options.env) {
    if (value) vars[name] = *value;
    else vars.erase(name);
  }
  std::vector<std::string> result;
  for (const auto &[name, value] : vars) result.push_back(name + "=" + value);
  return result;
}

// The result points into strings, which must outlive it and stay unchanged. exec needs the null
// pointer at the end to find the length.
std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> result;
  for (auto &s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Moves the three pipes' data until the program closes its outputs or the
// deadline passes. Returns false on time-out.
bool pump(int in_fd, int out_fd, int err_fd, const std::string &input, RunResult &result,
          std::chrono::steady_clock::time_point deadline) {
  size_t written = 0;
  // With nothing to send, the pipe is closed at once so a program that reads its input sees end of
  // file.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  char buffer[65536];
  // Runs until both outputs are closed, even if some input is still unsent. pump closes the
  // descriptors it was given on either way out.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    // Closed streams leave the poll set, so positions shift: once input is done, output is entry 0
    // and errors entry 1. An index of -1 marks a stream not polled this round.
    int idx_in = -1, idx_out = -1, idx_err = -1;
    if (in_fd >= 0) { idx_in = n; fds[n++] = {in_fd, POLLOUT, 0}; }
    if (out_fd >= 0) { idx_out = n; fds[n++] = {out_fd, POLLIN, 0}; }
    if (err_fd >= 0) { idx_err = n; fds[n++] = {err_fd, POLLIN, 0}; }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      for (int fd : {in_fd, out_fd, err_fd})
        if (fd >= 0) close(fd);
      return false;
    }
    int ready = poll(fds, n, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    if (idx_in >= 0 && fds[idx_in].revents != 0) {
      ssize_t w = write(in_fd, input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<size_t>(w);
      // A failed write, as when the program has gone, ends the input just as sending the last byte
      // does.
      if (w < 0 || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    // fd is taken by reference: setting it to -1 drops the stream from the next round and lets the
    // loop end.
    auto drain = [&](int idx, int &fd, std::string &sink) {
      if (idx < 0 || fds[idx].revents == 0) return;
      ssize_t r = read(fd, buffer, sizeof buffer);
      if (r > 0) sink.append(buffer, static_cast<size_t>(r));
      else if (r == 0 || errno != EINTR) { close(fd); fd = -1; }
    };
    drain(idx_out, out_fd, result.out);
    drain(idx_err, err_fd, result.err);
  }
  if (in_fd >= 0) close(in_fd);
  return true;
}

}  // namespace

RunResult run_program(const std::filesystem::path &program, const std::vector<std::string> &args,
                      const RunOptions &options) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Each descriptor closes on exec, so the program keeps just the dup2 copies on 0, 1 and 2.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 ||
      pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  std::vector<std::string> argv_strings;
  argv_strings.push_back(program.string());
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<std::string> env_strings = merged_environment(options);
  std::vector<char *> argv = pointers(argv_strings);
  std::vector<char *> envp = pointers(env_strings);

  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The SIG_IGN that an earlier call left in this process would pass through exec; the program
    // starts with the default.
    signal(SIGPIPE, SIG_DFL);
    // Comes before execve, so a relative program path is looked up from cwd. Status 126 marks a
    // failed change of directory, 127 a failed exec.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent's copies of the child's ends must go, or the outputs would never reach end of file
  // and pump would run to the deadline.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // The child may exit before reading its input: don't die of SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  auto deadline = std::chrono::steady_clock::now() + options.timeout;
  if (!pump(in_pipe[1], out_pipe[0], err_pipe[0], options.stdin_data, result, deadline)) {
    result.timed_out = true;
    // SIGKILL can't be caught, so the wait below ends; the status becomes 128 + 9 = 137.
    kill(pid, SIGKILL);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus)) result.status = 128 + WTERMSIG(wstatus);
  if (result.timed_out) ADD_FAILURE() << program << " timed out";
  return result;
}

}  // namespace tlx::test
