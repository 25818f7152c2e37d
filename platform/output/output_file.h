// An output file that appears under its name only when it was written
// completely: the text goes to a temporary file beside it, which replaces the
// named file on commit and is removed otherwise. A name that leads to
// something other than a regular file (a device, a pipe) is written in place,
// and a symbolic link is written through, as a plain open would.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tool_output {

class OutputFile {
 public:
  OutputFile(std::string path, bool binary) : path_(std::move(path)), binary_(binary) {}
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  bool open();               // false when the file can't be written
  std::FILE *stream() const { return stream_; }
  bool commit();             // false (and nothing written) on any write error

  // Removes an earlier output at path when it is a regular file; devices and
  // pipes are left alone.
  static void remove_earlier(const std::string &path);

 private:
  void discard();

  std::string path_;
  bool binary_;
  std::string target_;     // the regular file that commit replaces
  std::string temp_path_;  // empty when writing in place
  std::FILE *stream_ = nullptr;
};

// Writes bytes as one OutputFile; false on any failure (errno tells why).
bool write_output_file(const std::string &path, std::string_view bytes, bool binary);

// Whether path leads, through any links, to an existing file that is not a
// regular one (a device, a pipe). A writer that renames a new file into
// place would replace such a file instead of writing to it.
bool is_special_file(const std::string &path);

}  // namespace tool_output
