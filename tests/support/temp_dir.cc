/*
 * Creates uniquely named directories and removes them when their object goes. make_temp_directory
 * does the naming for TempDir and for the test main, which sets the TMPDIR that TempDir reads.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace tlx::test {

std::filesystem::path make_temp_directory(const std::filesystem::path &parent,
                                          std::string_view stem) {
  // mkdtemp overwrites the six X in place, so pattern has to be a writable string and holds the
  // real name afterwards.
  std::string pattern = (parent / (std::string(stem) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

TempDir::TempDir() {
  const char *base = std::getenv("TMPDIR");
  path_ = make_temp_directory(base != nullptr ? base : "/tmp", "case");
}

TempDir::~TempDir() {
  // Takes the errors of the calls below, since an exception must not leave a destructor.
  std::error_code ignored;
  // Make every folder writable first, so a test that removed write bits
  // still cleans up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped because permissions follows them and would change a target outside this
    // directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tlx::test
