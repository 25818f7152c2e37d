// Checks that keep the JSON tools safe on top of json-glib's parser and
// generator: a strict JSON (RFC 8259) scanner, a nesting limit that stops
// json-glib's recursion before it exhausts the stack, a check for values that
// json-glib would silently change, and a repair of the number tokens its
// generator writes wrongly.
//
// Every check reads the bytes once, front to back, keeping only a stack of
// open containers; a failure is returned as a GError in
// tlx_json_guard_error_quark() whose message names the line and column
// (both counted from 1, columns in bytes) and the fault.
#pragma once

#include <glib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tlx::json {

// Deepest nesting of arrays and objects accepted. json-glib recurses once per
// level in both its parser and its generator; on a 1 MiB main-thread stack it
// crashes at a few ten thousand levels, so this stays far below that.
inline constexpr std::size_t kMaxDepth = 1000;

GQuark guard_error_quark();

enum class GuardError {
  kSyntax,   // not well-formed under the rules asked for
  kDepth,    // nested deeper than kMaxDepth
  kValue,    // a value that json-glib would change while reading it
};

// Success when text is exactly one JSON text: valid UTF-8 without a byte
// order mark, one value with optional white space around it, strings with
// only JSON's escapes and no raw control characters, numbers in JSON's
// syntax, nesting at most kMaxDepth deep. Success means no fault was found.
bool check_strict(std::string_view text, GError **error);

// The checks for input that json-glib's lenient parser is about to read
// (which also accepts comments, single quotes, hexadecimal numbers and more):
// the nesting limit, and when check_values is set, values it would change:
//   1. integer literals outside the signed 64-bit range (they wrap);
//   2. integer literals with a leading zero ("012", read as octal);
//   3. numbers whose magnitude overflows a double (they become infinity) or
//      that are not zero but too small for one (they become zero);
//   4. "\u0000" in a string (the string is cut there);
//   5. a "\u" escape of a lone UTF-16 surrogate (replaced by other text).
// Anything else is left for json-glib's parser to judge.
bool check_lenient(std::string_view text, bool check_values, GError **error);

// Mends the numbers json-glib's generator writes with ".0" after an exponent
// ("1e+17.0" for 1e17): the ".0" is dropped, which keeps the value. Text
// inside strings is never touched. Returns the new length; text is changed in
// place (it only shrinks).
std::size_t repair_generated_numbers(char *text, std::size_t length);

// The text with control characters that stand raw inside strings written as
// \u00XX escapes (the generator leaves some of them raw, which JSON forbids),
// or nothing when the text has no control character at all.
std::optional<std::string> escape_raw_control_characters(std::string_view text);

}  // namespace tlx::json
