// The --output file, which holds either its old content or the whole new
// result: a regular file (or one that does not exist yet) is written under a
// temporary name beside it, which replaces it on commit and is removed
// otherwise, so a full disk or a failed write never leaves a cut document
// behind. A name that leads to something other than a regular file (a
// device, a pipe) is written in place and never removed; a symbolic link to
// a regular file is followed, so the file it points to is the one replaced.
//
// The rule is the one the other tools' shared output files follow; this one
// also gives the temporary's name, since some of the library's writers (its
// compressed and HTML savers) open their file by name.
#pragma once

#include <cstring>
#include <string>

namespace xmlcheck {

// Whether the library's writers take the name as something other than a
// file: "-" (standard output) or a URL. Such names are handed to them as
// they are.
inline bool is_library_stream_name(const char *name) {
  return strcmp(name, "-") == 0 || strstr(name, "://") != nullptr;
}

class ReplacingFile {
 public:
  explicit ReplacingFile(std::string path) : path_(std::move(path)) {}
  ~ReplacingFile();  // an uncommitted temporary is removed
  ReplacingFile(const ReplacingFile &) = delete;
  ReplacingFile &operator=(const ReplacingFile &) = delete;

  // Opens the file for writing. False, with errno set, when it cannot be
  // written; nothing is created or changed then.
  bool open();

  // The open descriptor that the content goes to.
  int fd() const { return fd_; }

  // The name the content is written under, for writers that open files by
  // name: the temporary, or the path itself when it is written in place.
  const std::string &write_path() const { return temp_path_.empty() ? path_ : temp_path_; }

  // Closes the file and lets the temporary replace the named file. False,
  // with errno set, when closing or renaming failed: the temporary is then
  // removed and the named file left as it was.
  bool commit();

  // Drops what was written: the temporary is removed (a file written in place
  // keeps what reached it).
  void discard();

 private:
  bool open_in_place();
  bool open_temporary();

  std::string path_;
  std::string target_;     // the regular file that commit replaces
  std::string temp_path_;  // empty when writing in place
  int fd_ = -1;
};

}  // namespace xmlcheck
