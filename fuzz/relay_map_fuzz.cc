// The spawn relay's descriptor map and stream words, as its parent's command
// line gives them.
#include <glib.h>

#include "fuzz_glib.h"
#include "fuzz_support.h"
#include "relay_arguments.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quiet_glib_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text = fuzz::as_c_string(data, size);
  GHashTable *map = g_hash_table_new(nullptr, nullptr);
  spawn_relay::parse_map(text.c_str(), map);
  g_hash_table_unref(map);
  (void)spawn_relay::parse_stream(text.c_str());
  return 0;
}
