// The caps set operations negotiation runs on caps from outside: two caps
// texts (split at the first line end; one text is used twice), then
// intersection, subsets, normalising, simplifying and fixating, checked
// against the rules that relate them:
//   1. caps are a subset of themselves;
//   2. an intersection is a subset of both sides, in either mode;
//   3. two caps can intersect exactly when their intersection is not empty;
//   4. normalising and simplifying keep the same set.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "fuzz_telixa.h"

namespace {

[[noreturn]] void fail(const char *rule, const TlxCaps *a, const TlxCaps *b) {
  gchar *a_text = tlx_caps_to_string(a);
  gchar *b_text = tlx_caps_to_string(b);
  std::fprintf(stderr, "%s\n  a: %s\n  b: %s\n", rule, a_text, b_text);
  std::abort();
}

void check_intersection(TlxCaps *a, TlxCaps *b, TlxCapsIntersectMode mode) {
  TlxCaps *both = tlx_caps_intersect_full(a, b, mode);
  if (!tlx_caps_is_subset(both, a) || !tlx_caps_is_subset(both, b)) fail("an intersection is not a subset of both", a, b);
  if (tlx_caps_can_intersect(a, b) == tlx_caps_is_empty(both)) fail("can_intersect disagrees with the intersection", a, b);
  tlx_caps_unref(both);
}

void check_same_set(TlxCaps *a, TlxCaps *(*operation)(TlxCaps *), const char *rule) {
  TlxCaps *changed = operation(tlx_caps_copy(a));
  if (!tlx_caps_is_equal_sets(changed, a)) fail(rule, a, changed);
  tlx_caps_unref(changed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text = fuzz::as_c_string(data, size);
  std::size_t cut = text.find('\n');
  std::string second = cut == std::string::npos ? text : text.substr(cut + 1);
  if (cut != std::string::npos) text.resize(cut);
  TlxCaps *a = tlx_caps_from_string(text.c_str());
  TlxCaps *b = tlx_caps_from_string(second.c_str());
  if (a != nullptr && b != nullptr) {
    if (!tlx_caps_is_subset(a, a)) fail("caps are not a subset of themselves", a, a);
    check_intersection(a, b, TLX_CAPS_INTERSECT_ZIG_ZAG);
    check_intersection(a, b, TLX_CAPS_INTERSECT_FIRST);
    check_same_set(a, tlx_caps_normalize, "normalising changed the set");
    check_same_set(a, tlx_caps_simplify, "simplifying changed the set");
    tlx_caps_unref(tlx_caps_fixate(tlx_caps_copy(a)));
    tlx_caps_unref(tlx_caps_merge(tlx_caps_copy(a), tlx_caps_copy(b)));
  }
  if (a != nullptr) tlx_caps_unref(a);
  if (b != nullptr) tlx_caps_unref(b);
  return 0;
}
