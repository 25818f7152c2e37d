// Plug-in records, as a load worker sends them back in a DETAILS frame.
#include "fuzz_plugin_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  GVariant *record = fuzz::variant_from_bytes(TLX_PLUGIN_RECORD_TYPE, fuzz::as_text(data, size));
  fuzz::parse_plugin_record(record);
  g_variant_unref(record);
  return 0;
}
