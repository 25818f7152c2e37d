// Reading and writing whole files, and comparing bytes with a readable diff.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tlx::test {

// The whole file; fails the current test (and returns "") if it can't be read.
std::string read_file(const std::filesystem::path &path);

// Writes bytes to path, replacing it; fails the current test on error.
void write_file(const std::filesystem::path &path, std::string_view bytes);

// Success when the two are byte for byte equal; otherwise the message shows
// the first differing line of each, with its number and the byte offset.
testing::AssertionResult BytesEqual(std::string_view expected, std::string_view actual);

}  // namespace tlx::test
