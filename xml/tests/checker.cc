/*
 * Writes documents into the scratch directory and runs the built checker there. Both ways to start
 * it end in run(), which fills in the directory and the catalog variable where a test has not set
 * them.
 */
#include "checker.h"

#include "support/files.h"

namespace xmlcheck::test {

std::string CheckerTest::write(std::string_view name, std::string_view content) {
  tlx::test::write_file(dir / name, content);
  return path(name);
}

RunResult CheckerTest::run(const std::vector<std::string> &args, const RunOptions &options) {
  RunOptions with_cwd = options;
  // Lets tests pass bare file names for what write() created.
  if (with_cwd.cwd.empty()) with_cwd.cwd = dir.path();
  // No catalog outside the test's control, unless the test names one.
  if (with_cwd.env.find("XML_CATALOG_FILES") == with_cwd.env.end()) with_cwd.env["XML_CATALOG_FILES"] = "";
  return tlx::test::run_program(program(), args, with_cwd);
}

RunResult CheckerTest::run_with_input(const std::vector<std::string> &args, std::string input) {
  RunOptions options;
  options.stdin_data = std::move(input);
  return run(args, options);
}

std::string CheckerTest::program() { return PROGRAM_XMLCHECK; }

}  // namespace xmlcheck::test
