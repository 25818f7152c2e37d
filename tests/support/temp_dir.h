// Temporary directories that remove themselves.
#pragma once

#include <filesystem>
#include <string_view>

namespace tlx::test {

// Creates a new, empty directory below parent; aborts the test run if it can't.
std::filesystem::path make_temp_directory(const std::filesystem::path &parent,
                                          std::string_view stem);

// A fresh directory under TMPDIR for one test, removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tlx::test
