#include "file_reader.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <new>

namespace krn_tools {

namespace {
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
}  // namespace

std::optional<std::string> read_whole_file(const char *path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return std::nullopt;
  // Only a regular file has a length to take; a directory opens but
  // reports nonsense sizes.
  struct stat info;
  if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return std::nullopt;
  const long length = std::ftell(file.get());
  if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;
  std::string text;
  try {
    text.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
  // A short read (a file that shrank, an I/O error) is a failure, never a
  // shorter text.
  if (length > 0 && std::fread(text.data(), 1, text.size(), file.get()) != text.size())
    return std::nullopt;
  return text;
}

}  // namespace krn_tools
