// Running the built checker in a scratch directory of its own, with small
// documents written there first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace xmlcheck::test {

using tlx::test::RunOptions;
using tlx::test::RunResult;

class CheckerTest : public testing::Test {
 protected:
  // Writes `content` as `name` in the scratch directory; returns its path.
  std::string write(std::string_view name, std::string_view content);
  std::string path(std::string_view name) const { return (dir / name).string(); }

  // Runs the checker with `args` (after argv[0]) in the scratch directory.
  RunResult run(const std::vector<std::string> &args, const RunOptions &options = {});
  RunResult run_with_input(const std::vector<std::string> &args, std::string input);

  static std::string program();

  tlx::test::TempDir dir;
};

// A small well-formed document with an attribute, a comment and an empty element.
inline constexpr std::string_view kSimpleDoc =
    "<?xml version=\"1.0\"?>\n<doc a=\"x\">\n  <b>hello</b><!-- c --><c/>\n</doc>\n";

// A document with an internal DTD that it follows, and one that it breaks.
inline constexpr std::string_view kValidDoc =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE doc [\n<!ELEMENT doc (b)>\n<!ELEMENT b (#PCDATA)>\n]>\n<doc><b>x</b></doc>\n";
inline constexpr std::string_view kInvalidDoc =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE doc [\n<!ELEMENT doc (b)>\n<!ELEMENT b (#PCDATA)>\n]>\n<doc><c/></doc>\n";

inline constexpr std::string_view kMalformedDoc = "<doc><b></doc>\n";

}  // namespace xmlcheck::test
