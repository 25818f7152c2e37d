#include "replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace xmlcheck {

namespace {

// The file a path names, through any symbolic links; the path itself when
// it is no link or the link cannot be resolved.
std::string resolved(const std::string &path) {
  struct stat link;
  if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char *real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string result = real;
  std::free(real);
  return result;
}

// The permissions a file created by a plain open with 0666 would get.
mode_t default_permissions() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open() {
  struct stat info;
  const bool exists = stat(path_.c_str(), &info) == 0;
  // Nothing to replace at once: a device or a pipe takes the bytes as they come.
  if (exists && !S_ISREG(info.st_mode)) return open_in_place();
  target_ = resolved(path_);
  if (exists && access(target_.c_str(), W_OK) != 0) return false;
  if (!open_temporary()) return false;
  // mkstemp makes the file for its owner alone; the replacement gets the
  // owner and permissions of the file it replaces (as far as this process
  // may give them), or those of a plainly created file.
  if (exists && fchown(fd_, info.st_uid, info.st_gid) != 0) {
    errno = 0;  // not allowed to give the file away: it stays this process's own
  }
  (void)fchmod(fd_, exists ? info.st_mode & 07777 : default_permissions());
  return true;
}

bool ReplacingFile::open_in_place() {
  do {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool ReplacingFile::open_temporary() {
  std::vector<char> name(target_.begin(), target_.end());
  const char suffix[] = ".tmpXXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  temp_path_ = name.data();
  return true;
}

bool ReplacingFile::commit() {
  if (fd_ < 0) return false;
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (temp_path_.empty()) return closed;
  if (!closed || std::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    int error = errno;
    discard();
    errno = error;
    return false;
  }
  temp_path_.clear();
  return true;
}

void ReplacingFile::discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) std::remove(temp_path_.c_str());
  temp_path_.clear();
}

}  // namespace xmlcheck
