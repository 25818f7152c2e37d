// The tuple writer against GLib's own serialisation of the same tuples:
// member alignments and padding, fixed-size tuples, and framing offsets of
// every width.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../variant_ptr.h"
#include "serialised_tuple.h"

namespace {

// No type is passed, so the text must settle its own: 'x' is a string and 2.5 a double, but an
// empty array needs a prefix such as @as. A text that doesn't parse fails the test without
// stopping it, and the result is then empty.
VariantPtr parse(const char *text) {
  GError *error = nullptr;
  GVariant *value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
  EXPECT_NE(value, nullptr) << text << ": " << (error != nullptr ? error->message : "");
  return VariantPtr(value);
}

// The members' tuple as GLib serialises it and as the writer does.
void expect_same_tuple(const std::vector<const char *> &members) {
  // values owns the references and children only borrows them. The parsed values aren't floating,
  // so the tuple built below takes references of its own.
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
  // A new tuple is floating; sinking it gives VariantPtr a full reference to release.
  VariantPtr tuple(g_variant_ref_sink(g_variant_new_tuple(children.data(), children.size())));
  const std::string expected(prefs::serialised_bytes(tuple.get()));
  std::string description = type;
  for (const char *text : members) description += std::string(" ") + text;
  EXPECT_EQ(writer.finish(), expected) << description;
  // A fixed size is the size of every value of the type.
  const gsize fixed_size = prefs::type_layout(type).fixed_size;
  // Zero means that the type has no fixed size. For (yi) it is 8: one byte, three of padding and
  // four for the integer.
  if (fixed_size != 0) {
    EXPECT_EQ(fixed_size, expected.size()) << description;
  }
}

// A tuple of a first value and (tag, value) pairs, the pairs written in place.
void expect_same_tagged(const char *first, const std::vector<std::pair<char, const char *>> &pairs) {
  std::vector<VariantPtr> values;
  std::vector<GVariant *> children;
  prefs::TupleWriter writer;
  values.push_back(parse(first));
  children.push_back(values.back().get());
  writer.add(g_variant_get_type_string(children.back()), prefs::serialised_bytes(children.back()));
  std::string description = first;
  for (const auto &[tag, text] : pairs) {
    values.push_back(parse(text));
    GVariant *value = values.back().get();
    // The new byte is floating and is taken over by the pair, while the parsed value keeps its
    // owner in values.
    GVariant *members[] = {g_variant_new_byte(static_cast<guint8>(tag)), value};
    // The pair stays floating until the outer tuple takes it over, so it has no VariantPtr.
    children.push_back(g_variant_new_tuple(members, 2));
    // The writer gets the layout of the value alone, not of the pair, and has to place the tag and
    // the padding after it as GLib does for the nested tuple.
    writer.add_tagged(tag, prefs::type_layout(g_variant_get_type_string(value)), prefs::serialised_bytes(value));
    description += std::string(" ") + tag + " " + text;
  }
  VariantPtr tuple(g_variant_ref_sink(g_variant_new_tuple(children.data(), children.size())));
  EXPECT_EQ(writer.finish(), std::string(prefs::serialised_bytes(tuple.get()))) << description;
}

TEST(TupleWriter, FixedMembersArePaddedToTheirAlignment) {
  expect_same_tuple({"byte 1", "int32 2"});
  expect_same_tuple({"int32 2", "byte 1"});
  // Padding falls both inside and at the end: the boolean is at 0, the int64 at 8 and the uint16
  // at 16, and the 18 bytes are rounded up to 24.
  expect_same_tuple({"true", "int64 3", "uint16 4"});
  expect_same_tuple({"3.5", "byte 1"});
  expect_same_tuple({"(byte 1, (int32 2, int32 3))"});
  // The empty tuple still takes one byte.
  expect_same_tuple({"()"});
  expect_same_tuple({"((), byte 2)"});
  expect_same_tuple({"{'k', int32 1}"});
}

TEST(TupleWriter, VariableMembersAreFramed) {
  // The string's 5 bytes are padded to 8, the integer ends at 12, and one offset byte holding 5
  // follows, 13 in all. In the opposite order the string is last and needs no offset, so 9 bytes
  // are enough.
  expect_same_tuple({"'text'", "int32 2"});
  expect_same_tuple({"int32 2", "'text'"});
  // The strings end at 2, 4 and 6. The last end isn't stored and the others follow in reverse, 4
  // and then 2.
  expect_same_tuple({"'a'", "'b'", "'c'"});
  expect_same_tuple({"@as []"});
  // Both arrays are empty, yet the end of the first is stored, so the tuple is a single zero byte.
  expect_same_tuple({"@as []", "@as []"});
  expect_same_tuple({"['x', 'y']", "(byte 0x6c, (byte 0x6d, 'hello'))", "(byte 0x72, (0, 10))"});
  expect_same_tuple({"<int32 5>", "@mb nothing", "just 'm'"});
  expect_same_tuple({"{'a': <1>}", "(byte 0x64, {'Desk': <'one'>})"});
  expect_same_tuple({"[byte 1, 2]", "int64 7", "'z'"});
}

TEST(TupleWriter, OffsetsWidenWithTheTuple) {
  // The offset width depends on the whole size, offsets included. With 'y' after it, a text of 251
  // makes 252 + 2 + 1 = 255 bytes and keeps one-byte offsets; 252 would make 256, so they widen to
  // two. The next step comes after 65530, where 65531 + 2 + 2 is 65535.
  for (size_t length : {200u, 250u, 251u, 252u, 253u, 254u, 255u, 256u, 65530u, 65533u, 65534u, 65535u, 70000u}) {
    const std::string text = "'" + std::string(length, 'x') + "'";
    expect_same_tuple({text.c_str(), "'y'"});
    expect_same_tuple({"'y'", text.c_str(), "int32 1"});
    expect_same_tuple({text.c_str(), "int32 1"});
  }
}

TEST(TupleWriter, TaggedPairsAreWrittenInPlace) {
  // The integer fills bytes 0 to 3, the tag is at 4 and the range runs from 8 to 15. With fixed
  // sizes throughout there are no offsets.
  expect_same_tagged("int32 3", {{'r', "(int32 0, int32 10)"}});
  expect_same_tagged("'red'", {{'e', "[uint32 0, 1684370175, 4278190080]"}});
  // The doubled backslash leaves the escape to GVariant's parser, which turns it into a single
  // byte inside the string.
  expect_same_tagged("'hello'", {{'l', "(byte 0x6d, 'ctx\\u0004hello')"}});
  expect_same_tagged("'two'", {{'c', "@au [0, 1]"}, {'d', "{'Desk': <'one'>}"}});
  expect_same_tagged("2.5", {{'r', "(-1.0, 3.0)"}, {'d', "{'A': <1.0>, 'B': <2.0>}"}});
  expect_same_tagged("byte 1", {{'r', "(byte 0, byte 9)"}});
  expect_same_tagged("uint16 2", {{'r', "(uint16 0, uint16 9)"}, {'d', "@a{sv} {}"}});
  expect_same_tagged("['a']", {{'f', "@au []"}});
  // Takes the tuple past 255 bytes, so the ends of 'x' and of the first pair are stored in two
  // bytes each.
  const std::string long_text = "(byte 0x6d, '" + std::string(300, 'w') + "')";
  expect_same_tagged("'x'", {{'l', long_text.c_str()}, {'c', "@au [1, 2, 3]"}});
}

TEST(TupleWriter, StringArraysAsGLibLaysThemOut) {
  const std::string long_string(300, 'a'), longer_string(70000, 'b');
  // Unlike a tuple, an array stores the end of its last string too: {} is no bytes at all, while
  // {""} is a zero byte and then the offset 1.
  const std::vector<std::vector<std::string_view>> arrays = {
      {}, {""}, {"x"}, {"one", "two", "three"}, {long_string}, {"a", long_string, "b"}, {longer_string, "c"}};
  for (const auto &strings : arrays) {
    std::vector<const gchar *> pointers;
    // GLib needs zero-terminated strings, which a view doesn't promise. The copies are all made
    // before their pointers are taken, since a growing vector could move them.
    std::vector<std::string> owned(strings.begin(), strings.end());
    for (const std::string &string : owned) pointers.push_back(string.c_str());
    VariantPtr array(g_variant_ref_sink(g_variant_new_strv(pointers.data(), static_cast<gssize>(pointers.size()))));
    EXPECT_EQ(prefs::serialised_string_array(strings), std::string(prefs::serialised_bytes(array.get())))
        << strings.size() << " strings";
  }
}

TEST(TupleWriter, LayoutsOfTypes) {
  EXPECT_EQ(prefs::type_layout("i").alignment, 4u);
  EXPECT_EQ(prefs::type_layout("(yi)").fixed_size, 8u);
  EXPECT_EQ(prefs::type_layout("(y(ii))").fixed_size, 12u);
  // The doubles need alignment 8, so 7 bytes of padding follow the first byte: 1 + 7 + 16.
  EXPECT_EQ(prefs::type_layout("(y(dd))").fixed_size, 24u);
  EXPECT_EQ(prefs::type_layout("()").fixed_size, 1u);
  // The entries hold variants, whose alignment of 8 carries over to the array, even an empty one.
  EXPECT_EQ(prefs::type_layout("a{sv}").alignment, 8u);
  EXPECT_EQ(prefs::type_layout("a{sv}").fixed_size, 0u);
  // A maybe of a fixed-size type is empty for nothing and 4 bytes here for a value, so it has no
  // one size.
  EXPECT_EQ(prefs::type_layout("mi").fixed_size, 0u);
  EXPECT_EQ(prefs::type_layout("(sy)").fixed_size, 0u);
}

}  // namespace
