// An internal defect is reported as an ERROR record and ends the process at
// once with an abort.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

#include "defect.h"
#include "log.h"
#include "support/temp_dir.h"

namespace ptp {
namespace {

// A listening local socket: the dying process connects to it as its log
// pipe, and what it wrote stays readable here after it is gone.
class LogPipe {
 public:
  LogPipe() : path_((dir_ / "log").string()) {
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
  }
  ~LogPipe() { close(listener_); }
  const std::string &path() const { return path_; }

  // Everything written on the one connection.
  std::string written() const {
    int connection = accept(listener_, nullptr, nullptr);
    std::string bytes;
    char buffer[4096];
    for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(got));
    close(connection);
    return bytes;
  }

 private:
  tlx::test::TempDir dir_;
  std::string path_;
  int listener_;
};

// The level and text of a single log record.
std::pair<int, std::string> only_record(const std::string &bytes) {
  if (bytes.size() < 3) return {0, ""};
  size_t size = static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes[1]);
  EXPECT_EQ(bytes.size(), size + 2);
  size_t file = static_cast<unsigned char>(bytes[3]) << 8 | static_cast<unsigned char>(bytes[4]);
  size_t module = static_cast<unsigned char>(bytes[5 + file]) << 8 | static_cast<unsigned char>(bytes[6 + file]);
  EXPECT_EQ(bytes.substr(7 + file, module), "tlx_time_relay");
  return {bytes[2], bytes.substr(11 + file + module)};
}

TEST(PtpDefectDeathTest, ReportsPanickedAndAborts) {
  LogPipe log;
  EXPECT_EXIT(
      {
        if (!set_stderr_pipe(log.path()).ok()) _exit(1);
        report_defect("frequency is 0");
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(only_record(log.written()), (std::pair<int, std::string>{1, "Panicked. frequency is 0"}));
}

TEST(PtpDefectDeathTest, UncaughtFailuresGoThroughTheHook) {
  LogPipe log;
  EXPECT_EXIT(
      {
        if (!set_stderr_pipe(log.path()).ok()) _exit(1);
        install_defect_hook();
        std::terminate();
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(only_record(log.written()), (std::pair<int, std::string>{1, "Panicked. terminate called"}));
}

}  // namespace
}  // namespace ptp
