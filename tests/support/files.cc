/*
 * Moves whole files in and out as raw bytes and explains the first difference between two byte
 * strings. Failures to read or write are recorded in the running test, which then goes on.
 */
#include "support/files.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace tlx::test {

std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path &path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A failed open leaves the stream in a failed state, so the single check below covers opening
  // and writing.
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

namespace {

// The line around offset, without its line end. In "one\ntwo\n" at offset 4 the backward search
// from 3 finds the break at 3, so the line starts at 4 and ends at 7: "two". Searching from offset
// - 1 makes a break at offset itself end its line.
std::string_view line_at(std::string_view text, size_t offset) {
  size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  start = (start == std::string_view::npos || offset == 0) ? 0 : start + 1;
  size_t end = text.find('\n', offset);
  if (end == std::string_view::npos) end = text.size();
  return text.substr(start, end - start);
}

}  // namespace

testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual) {
  if (expected == actual) return testing::AssertionSuccess();
  size_t offset = 0;
  // Stops at the shorter length too: "ab" against "abc" gives offset 2.
  while (offset < expected.size() && offset < actual.size() && expected[offset] == actual[offset])
    ++offset;
  size_t line = 1;
  // Both texts are the same before offset, so counting the breaks of one is enough.
  for (size_t i = 0; i < offset; ++i)
    if (expected[i] == '\n') ++line;
  std::ostringstream message;
  message << "bytes differ at offset " << offset << " (line " << line << "; expected "
          << expected.size() << " bytes, got " << actual.size() << ")\n"
          << "  expected: \"" << line_at(expected, std::min(offset, expected.size())) << "\"\n"
          << "  actual:   \"" << line_at(actual, std::min(offset, actual.size())) << "\"\n"
          << "--- whole expected ---\n" << expected << "\n--- whole actual ---\n" << actual;
  return testing::AssertionFailure() << message.str();
}

}  // namespace tlx::test
