// The tuple writer against GLib's own serialisation of the same tuples:
// member alignments and padding, fixed-size tuples, and framing offsets of
// every width.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serialised_tuple.h"

namespace {

struct VariantUnref {
  void operator()(GVariant *value) const { g_variant_unref(value); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

VariantPtr parse(const char *text) {
  GError *error = nullptr;
  GVariant *value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
  EXPECT_NE(value, nullptr) << text << ": " << (error != nullptr ? error->message : "");
  return VariantPtr(value);
}

// The members' tuple as GLib serialises it and as the writer does.
void expect_same_tuple(const std::vector<const char *> &members) {
  std::vector<VariantPtr> values;
  std::vector<GVariant *> children;
  prefs::TupleWriter writer;
  std::string type = "(";
  for (const char *text : members) {
    values.push_back(parse(text));
    children.push_back(values.back().get());
    type += g_variant_get_type_string(children.back());
    writer.add(g_variant_get_type_string(children.back()), prefs::serialised_bytes(children.back()));
  }
  type += ")";
  VariantPtr tuple(g_variant_ref_sink(g_variant_new_tuple(children.data(), children.size())));
  const std::string expected(prefs::serialised_bytes(tuple.get()));
  std::string description = type;
  for (const char *text : members) description += std::string(" ") + text;
  EXPECT_EQ(writer.finish(), expected) << description;
  // A fixed size is the size of every value of the type.
  const gsize fixed_size = prefs::type_layout(type).fixed_size;
  if (fixed_size != 0) {
    EXPECT_EQ(fixed_size, expected.size()) << description;
  }
}

TEST(TupleWriter, FixedMembersArePaddedToTheirAlignment) {
  expect_same_tuple({"byte 1", "int32 2"});
  expect_same_tuple({"int32 2", "byte 1"});
  expect_same_tuple({"true", "int64 3", "uint16 4"});
  expect_same_tuple({"3.5", "byte 1"});
  expect_same_tuple({"(byte 1, (int32 2, int32 3))"});
  expect_same_tuple({"()"});
  expect_same_tuple({"((), byte 2)"});
  expect_same_tuple({"{'k', int32 1}"});
}

TEST(TupleWriter, VariableMembersAreFramed) {
  expect_same_tuple({"'text'", "int32 2"});
  expect_same_tuple({"int32 2", "'text'"});
  expect_same_tuple({"'a'", "'b'", "'c'"});
  expect_same_tuple({"@as []"});
  expect_same_tuple({"@as []", "@as []"});
  expect_same_tuple({"['x', 'y']", "(byte 0x6c, (byte 0x6d, 'hello'))", "(byte 0x72, (0, 10))"});
  expect_same_tuple({"<int32 5>", "@mb nothing", "just 'm'"});
  expect_same_tuple({"{'a': <1>}", "(byte 0x64, {'Desk': <'one'>})"});
  expect_same_tuple({"[byte 1, 2]", "int64 7", "'z'"});
}

TEST(TupleWriter, OffsetsWidenWithTheTuple) {
  for (size_t length : {200u, 250u, 251u, 252u, 253u, 254u, 255u, 256u, 65530u, 65533u, 65534u, 65535u, 70000u}) {
    const std::string text = "'" + std::string(length, 'x') + "'";
    expect_same_tuple({text.c_str(), "'y'"});
    expect_same_tuple({"'y'", text.c_str(), "int32 1"});
    expect_same_tuple({text.c_str(), "int32 1"});
  }
}

TEST(TupleWriter, LayoutsOfTypes) {
  EXPECT_EQ(prefs::type_layout("i").alignment, 4u);
  EXPECT_EQ(prefs::type_layout("(yi)").fixed_size, 8u);
  EXPECT_EQ(prefs::type_layout("(y(ii))").fixed_size, 12u);
  EXPECT_EQ(prefs::type_layout("(y(dd))").fixed_size, 24u);
  EXPECT_EQ(prefs::type_layout("()").fixed_size, 1u);
  EXPECT_EQ(prefs::type_layout("a{sv}").alignment, 8u);
  EXPECT_EQ(prefs::type_layout("a{sv}").fixed_size, 0u);
  EXPECT_EQ(prefs::type_layout("mi").fixed_size, 0u);
  EXPECT_EQ(prefs::type_layout("(sy)").fixed_size, 0u);
}

}  // namespace
