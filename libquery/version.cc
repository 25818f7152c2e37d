/*
 * Orders version texts and evaluates operators on the result. Both texts are consumed in step:
 * separators are dropped, a run of one kind is cut from each, and the first difference decides.
 * Operator texts and codes are converted through one table.
 */
#include "version.h"

#include <cstring>

namespace tlx::libquery {

namespace {

// The C locale's classes; bytes from 0x80 up are separators.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_letter(c); }

// Shortens the caller's view. The result is empty when text starts with the other kind.
std::string_view take_run(std::string_view &text, bool digits) {
  std::size_t n = 0;
  while (n < text.size() && (digits ? is_digit(text[n]) : is_letter(text[n]))) ++n;
  std::string_view run = text.substr(0, n);
  text.remove_prefix(n);
  return run;
}

void skip_separators(std::string_view &text) {
  while (!text.empty() && !is_alnum(text.front())) text.remove_prefix(1);
}

int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

}  // namespace

int compare_version_strings(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  // Settled before separators are skipped, so "" is older than "." although "." equals "-".
  if (a.empty()) return -1;
  if (b.empty()) return 1;
  while (true) {
    skip_separators(a);
    skip_separators(b);
    if (a.empty()) return b.empty() ? 0 : -1;
    if (b.empty()) return 1;
    bool digits = is_digit(a.front());
    std::string_view run_a = take_run(a, digits);
    std::string_view run_b = take_run(b, digits);
    // a starts with an alphanumeric here, so only run_b can be empty: the kinds differ, and digits
    // win.
    if (run_b.empty()) return digits ? 1 : -1;
    if (digits) {
      while (!run_a.empty() && run_a.front() == '0') run_a.remove_prefix(1);
      while (!run_b.empty() && run_b.front() == '0') run_b.remove_prefix(1);
      // Without leading zeros the longer number is larger, so 10 beats 9 with no conversion that
      // could overflow.
      if (run_a.size() != run_b.size()) return run_a.size() > run_b.size() ? 1 : -1;
    }
    int order = run_a.compare(run_b);
    if (order != 0) return sign(order);
    // Tested before the next skip, so a trailing separator counts: "1.0." is newer than "1.0".
    if (a.empty()) return b.empty() ? 0 : -1;
    if (b.empty()) return 1;
  }
}

bool version_test(Comparison comparison, std::string_view actual, std::string_view wanted) {
  if (comparison == Comparison::kAny) return true;
  int order = compare_version_strings(actual, wanted);
  switch (comparison) {
    case Comparison::kLess: return order < 0;
    case Comparison::kGreater: return order > 0;
    case Comparison::kLessEqual: return order <= 0;
    case Comparison::kGreaterEqual: return order >= 0;
    case Comparison::kEqual: return order == 0;
    case Comparison::kNotEqual: return order != 0;
    case Comparison::kAny: break;
  }
  return true;
}

namespace {
// Indexed by the enum's value, so the order must match; "(any)" stays last because parsing stops
// before it.
constexpr const char *kOperatorTexts[] = {"<", ">", "<=", ">=", "=", "!=", "(any)"};
}  // namespace

const char *comparison_to_str(Comparison comparison) { return kOperatorTexts[static_cast<int>(comparison)]; }

std::optional<Comparison> comparison_from_str(std::string_view text) {
  for (int code = 0; code < static_cast<int>(Comparison::kAny); ++code) {
    if (text == kOperatorTexts[code]) return static_cast<Comparison>(code);
  }
  return std::nullopt;
}

}  // namespace tlx::libquery
