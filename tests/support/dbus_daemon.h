// A private D-Bus message bus for one test, and programs run in the
// background (a service, a monitor) whose output a test reads line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tlx::test {

// A program started in the background with its standard output and error
// captured. Stopped (SIGTERM, then waited for) when the object goes.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::filesystem::path &program, const std::vector<std::string> &args,
                    const std::map<std::string, std::optional<std::string>> &env = {});
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram &) = delete;
  BackgroundProgram &operator=(const BackgroundProgram &) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of standard output without its line end, or nothing when
  // the program closed its output or the time ran out.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Stops the program and returns what it wrote (the lines already read
  // excepted) and its status.
  RunResult stop();

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  void drain_outputs();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<RunResult> result_;
};

// A session message bus of its own: dbus-daemon with a configuration that
// listens on a socket in a private directory and can activate the services
// it is given.
class DBusDaemon {
 public:
  // An activatable service: the bus runs exec (a command line) when name is
  // asked for.
  struct Service {
    std::string name;
    std::string exec;
  };

  explicit DBusDaemon(const std::vector<Service> &services = {});
  ~DBusDaemon();

  bool running() const { return !address_.empty(); }
  const std::string &address() const { return address_; }

 private:
  TempDir dir_;
  std::filesystem::path service_dir_;
  std::optional<BackgroundProgram> daemon_;
  std::string address_;
};

}  // namespace tlx::test
