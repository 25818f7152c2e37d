#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace krnc {

namespace {

// The regular file a path names, through any symbolic links; the path
// itself when it does not exist yet or cannot be resolved.
std::string resolved(const std::string &path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result = real;
  std::free(real);
  return result;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open() {
  const char *mode = binary_ ? "wb" : "w";
  struct stat info;
  const bool exists = stat(path_.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    // Nothing to replace atomically: a device or pipe takes the bytes as
    // they come.
    stream_ = std::fopen(path_.c_str(), mode);
    return stream_ != nullptr;
  }
  target_ = resolved(path_);
  if (exists && access(target_.c_str(), W_OK) != 0) return false;
  std::vector<char> name(target_.begin(), target_.end());
  const char suffix[] = ".tmpXXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  temp_path_ = name.data();
  // mkstemp creates the file for the owner alone; give it the permissions of
  // the file it replaces, or those a plainly created file would have.
  mode_t permissions = info.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    permissions = 0666 & ~mask;
  }
  fchmod(fd, permissions);
  stream_ = fdopen(fd, mode);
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
  if (temp_path_.empty()) return written && closed;
  if (!written || !closed || std::rename(temp_path_.c_str(), target_.c_str()) != 0) {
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

void OutputFile::remove_earlier(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
}

}  // namespace krnc
