#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tool_output {

namespace {

#ifdef _WIN32
// Links are not followed on Windows: the name itself is replaced.
std::string resolved(const std::string &path) { return path; }

// The temporary file takes the text or binary mode the output asked for, as
// a plain fopen would; Windows keeps file permissions in the directory's
// inherited access list, so there is nothing to copy.
void prepare_temp(int fd, bool binary, const struct stat &, bool) { _setmode(fd, binary ? _O_BINARY : _O_TEXT); }

// rename refuses an existing target on Windows.
bool replace_file(const std::string &from, const std::string &to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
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

// mkstemp creates the file for the owner alone; give it the permissions of
// the file it replaces, or those a plainly created file would have.
void prepare_temp(int fd, bool, const struct stat &replaced, bool exists) {
  mode_t permissions = replaced.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    permissions = 0666 & ~mask;
  }
  fchmod(fd, permissions);
}

bool replace_file(const std::string &from, const std::string &to) { return std::rename(from.c_str(), to.c_str()) == 0; }
#endif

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
  prepare_temp(fd, binary_, info, exists);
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
  if (!written || !closed || !replace_file(temp_path_, target_)) {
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

bool write_output_file(const std::string &path, std::string_view bytes, bool binary) {
  OutputFile file(path, binary);
  if (!file.open()) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
  return file.commit();
}

bool is_special_file(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace tool_output
