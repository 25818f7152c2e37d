// Registry cache files: the header checked as the registry checks it, then
// every record parsed.
#include "fuzz_plugin_record.h"
#include "fuzz_support.h"

// Turns the input bytes into a variant of the cache type and lets its magic string and version
// decide whether the record array is opened at all. A mismatch in either ends the run with no
// record parsed.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  GVariant *cache = fuzz::variant_from_bytes(TLX_REGISTRY_CACHE_TYPE, fuzz::as_text(data, size));
  const gchar *magic = nullptr;
  guint32 version = 0;
  // "&s" lends the string without copying it, so magic must not be used once cache is released.
  g_variant_get_child(cache, 0, "&s", &magic);
  g_variant_get_child(cache, 1, "u", &version);
  if (g_strcmp0(magic, TLX_REGISTRY_CACHE_MAGIC) == 0 && version == TLX_REGISTRY_CACHE_VERSION) {
    GVariant *records = g_variant_get_child_value(cache, 2);
    for (gsize i = 0, n = g_variant_n_children(records); i < n; ++i) {
      GVariant *record = g_variant_get_child_value(records, i);
      fuzz::parse_plugin_record(record);
      g_variant_unref(record);
    }
    g_variant_unref(records);
  }
  g_variant_unref(cache);
  return 0;
}
