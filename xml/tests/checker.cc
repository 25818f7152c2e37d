/*
 * Puts documents into a test's scratch directory and runs the checker there: write returns the
 * path to pass as an argument, and run, which runWithInput also goes through, fills in a working
 * directory and an empty catalog list where the caller set none.
 */
#include "checker.h"

#include "support/files.h"

namespace xmlcheck::test {

std::string CheckerTest::write(std::string_view name, std::string_view content) {
  tlx::test::write_file(dir_ / name, content);
  return path(name);
}

RunResult CheckerTest::run(const std::vector<std::string> &args, const RunOptions &options) {
  RunOptions withCwd = options;
  // A directory set by the caller wins; otherwise bare names such as g.xml resolve in the scratch
  // directory.
  if (withCwd.cwd.empty()) withCwd.cwd = dir_.path();
  // No catalog outside the test's control, unless the test names one.
  if (withCwd.env.find("XML_CATALOG_FILES") == withCwd.env.end()) withCwd.env["XML_CATALOG_FILES"] = "";
  return tlx::test::run_program(program(), args, withCwd);
}

RunResult CheckerTest::runWithInput(const std::vector<std::string> &args, std::string input) {
  RunOptions options;
  options.stdin_data = std::move(input);
  return run(args, options);
}

std::string CheckerTest::program() { return PROGRAM_XMLCHECK; }

}  // namespace xmlcheck::test
