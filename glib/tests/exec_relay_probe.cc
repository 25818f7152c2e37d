// A child for the spawn relay tests: writes what it was given to the file
// named by EXEC_RELAY_PROBE_REPORT (one line per argument, hex-escaped, its
// working directory, and each open descriptor with what it refers to), then
// exits with the status in EXEC_RELAY_PROBE_EXIT.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string hex(const char *text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
    out += kDigits[*p >> 4];
    out += kDigits[*p & 0xF];
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string report;
  for (int i = 0; i < argc; ++i) report += "arg " + hex(argv[i]) + "\n";
  char directory[PATH_MAX];
  report += std::string("cwd ") + (getcwd(directory, sizeof directory) ? directory : "?") + "\n";
  // Before the report file is opened, so that it is not among them.
  for (int fd = 0; fd < 1024; ++fd) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    if (!error) report += "fd " + std::to_string(fd) + " " + target.string() + "\n";
  }
  if (const char *path = std::getenv("EXEC_RELAY_PROBE_REPORT")) std::ofstream(path) << report;
  const char *status = std::getenv("EXEC_RELAY_PROBE_EXIT");
  return status != nullptr ? std::atoi(status) : 0;
}
