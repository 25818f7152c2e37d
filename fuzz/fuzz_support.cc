#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fuzz {

std::string as_c_string(const std::uint8_t *data, std::size_t size) {
  const void *nul = std::memchr(data, 0, size);
  std::size_t length = nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(nul) - data) : size;
  return std::string(reinterpret_cast<const char *>(data), length);
}

namespace {

// FUZZ_SCRATCH_DIR names the directory instead (made here, and relative
// to the working folder when it is a relative name): scripts/fuzz gives
// one so that a fixed run hands the parsers the same paths every time.
std::string make_scratch_dir() {
  if (const char *fixed = std::getenv("FUZZ_SCRATCH_DIR"); fixed != nullptr && *fixed != '\0') {
    if (mkdir(fixed, 0700) != 0) {
      std::perror("cannot make the scratch directory FUZZ_SCRATCH_DIR");
      std::abort();
    }
    return fixed;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "tlx-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("cannot make a scratch directory");
    std::abort();
  }
  return pattern;
}

// Removes the scratch directory when the process ends normally.
struct ScratchDir {
  std::string path = make_scratch_dir();
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string &scratch_dir() {
  static ScratchDir dir;
  return dir.path;
}

std::string write_scratch_file(const std::string &name, std::string_view data) {
  std::string path = scratch_dir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

bool verbose() { return std::getenv("FUZZ_VERBOSE") != nullptr; }

void silence_stdout() {
  if (verbose()) return;
  std::fflush(stdout);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
}

}  // namespace fuzz
