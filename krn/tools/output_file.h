// An output file that appears under its name only when it was written
// completely: the text goes to a temporary file beside it, which replaces the
// named file on commit and is removed otherwise.
#pragma once

#include <cstdio>
#include <string>

namespace krnc {

class OutputFile {
 public:
  OutputFile(std::string path, bool binary) : path_(std::move(path)), binary_(binary) {}
  ~OutputFile();
  OutputFile(const OutputFile &) = delete;
  OutputFile &operator=(const OutputFile &) = delete;

  bool open();               // false when the temporary file can't be created
  std::FILE *stream() const { return stream_; }
  bool commit();             // false (and nothing written) on any write error

 private:
  void discard();

  std::string path_;
  bool binary_;
  std::string temp_path_;
  std::FILE *stream_ = nullptr;
};

}  // namespace krnc
