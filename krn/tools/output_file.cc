#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace krnc {

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open() {
  std::vector<char> name(path_.begin(), path_.end());
  const char suffix[] = ".tmpXXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  temp_path_ = name.data();
  // mkstemp creates the file for the owner alone; give it the permissions a
  // plainly created file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  stream_ = fdopen(fd, binary_ ? "wb" : "w");
  if (stream_ == nullptr) {
    close(fd);
    discard();
    return false;
  }
  return true;
}

bool OutputFile::commit() {
  if (stream_ == nullptr) return false;
  const bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!written || !closed || std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    discard();
    return false;
  }
  temp_path_.clear();
  return true;
}

void OutputFile::discard() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
  if (!temp_path_.empty()) std::remove(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace krnc
