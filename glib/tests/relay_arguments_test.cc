// The relay's numeric argument words: descriptors, stream settings and the
// descriptor map, accepted and refused.
#include <gtest/gtest.h>

#include <string>

#include "relay_arguments.h"
#include "spawn_private.h"

namespace {

TEST(RelayArguments, Descriptors) {
  EXPECT_EQ(spawn_relay::parse_descriptor("0"), 0);
  EXPECT_EQ(spawn_relay::parse_descriptor("17"), 17);
  // Both eleven-digit words exceed the largest 32-bit int, 2147483647, so they must be refused
  // rather than wrapped into a small descriptor.
  const char *refused[] = {"", "-1", "+1", "1a", " 1", "12345678901", "99999999999"};
  for (const char *text : refused) EXPECT_FALSE(spawn_relay::parse_descriptor(text)) << text;
  // The limit is exclusive: the number it returns is itself refused.
  std::string limit = std::to_string(spawn_relay::descriptor_limit());
  EXPECT_FALSE(spawn_relay::parse_descriptor(limit));
}

TEST(RelayArguments, Streams) {
  EXPECT_EQ(spawn_relay::parse_stream("-")->kind, spawn_relay::StreamSetting::kKeep);
  EXPECT_EQ(spawn_relay::parse_stream("z")->kind, spawn_relay::StreamSetting::kNullDevice);
  auto fd = spawn_relay::parse_stream("5");
  // Stops the test here on a refusal, since the next lines dereference the result.
  ASSERT_TRUE(fd);
  EXPECT_EQ(fd->kind, spawn_relay::StreamSetting::kDescriptor);
  EXPECT_EQ(fd->fd, 5);
  EXPECT_FALSE(spawn_relay::parse_stream(""));
  EXPECT_FALSE(spawn_relay::parse_stream("x"));
}

TEST(RelayArguments, Maps) {
  struct {
    const char *text;
    bool accepted;
    // Size of the map after the call, also checked on refusal: "3:4," is refused at its trailing
    // comma, yet the pair stored before it stays, so a refused map can be partly filled.
    guint entries;
  } const cases[] = {
      {"-", true, 0},          {"3:4", true, 1},      {"3:4,5:6", true, 2}, {"3:4,5:4", true, 1},
      {"", false, 0},          {"3", false, 0},       {"3:", false, 0},     {":4", false, 0},
      {"3:4,", false, 1},      {"3:4;5:6", false, 0},  {"3:-4", false, 0},
      {"2147483648:1", false, 0}, {"99999999999999999999:1", false, 0},
  };
  for (const auto &c : cases) {
    // Null functions make GLib hash and compare the pointer values themselves, which suits
    // integers packed into pointers. A new map per case keeps the counts independent.
    GHashTable *map = g_hash_table_new(nullptr, nullptr);
    EXPECT_EQ(spawn_relay::parse_map(c.text, map), c.accepted) << c.text;
    EXPECT_EQ(g_hash_table_size(map), c.entries) << c.text;
    g_hash_table_unref(map);
  }
  GHashTable *map = g_hash_table_new(nullptr, nullptr);
  ASSERT_TRUE(spawn_relay::parse_map("3:4,5:4", map));
  // The number after the colon is the key, so "3:4,5:4" stores 4 -> 3, then replaces it with 4 ->
  // 5: the last pair wins.
  EXPECT_EQ(GPOINTER_TO_INT(g_hash_table_lookup(map, GINT_TO_POINTER(4))), 5);
  g_hash_table_unref(map);
}

}  // namespace
