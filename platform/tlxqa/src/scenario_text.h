// The text format shared by scenarios and test files.
#pragma once

#include <string>
#include <vector>

// The logical lines of a text: "\" continuations joined, blank lines and
// "#" comment lines dropped.
std::vector<std::string> qa_logical_lines(const char *text);
