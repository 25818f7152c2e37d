// Comparison of version texts, and the operators that requirements use.
#pragma once

#include <optional>
#include <string_view>

namespace tlx::libquery {

// The operators, with the codes they are known by.
enum class Comparison {
  kLess = 0,          // "<"
  kGreater = 1,       // ">"
  kLessEqual = 2,     // "<="
  kGreaterEqual = 3,  // ">="
  kEqual = 4,         // "="
  kNotEqual = 5,      // "!="
  kAny = 6,           // "(any)": no version asked for
};

// -1, 0 or 1 as a is older than, equal to or newer than b. Runs of digits
// compare as numbers and runs of letters as text; a digit run is newer than a
// letter run; every other byte separates runs.
int compare_version_strings(std::string_view a, std::string_view b);

// Whether actual satisfies the comparison with wanted (kAny always does).
bool version_test(Comparison comparison, std::string_view actual, std::string_view wanted);

// The operator text ("(any)" for kAny).
const char *comparison_to_str(Comparison comparison);

// The comparison an operator text names, or nothing for an unknown one.
std::optional<Comparison> comparison_from_str(std::string_view text);

}  // namespace tlx::libquery
