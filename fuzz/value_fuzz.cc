// Value texts: the first byte picks the type to read, the rest is the text.
// A value that reads is written back and read again.
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzz_telixa.h"

namespace {

// Reads the text into a value of the chosen type, then puts what was read through a serialize and
// a second read into a fresh value of that type. The order of this table decides which type a
// stored input reaches, so reordering it or changing its length gives old inputs other types.
GType type_for(std::uint8_t selector) {
  const GType types[] = {
      G_TYPE_STRING,          G_TYPE_INT,          G_TYPE_UINT,           G_TYPE_INT64,
      G_TYPE_UINT64,          G_TYPE_DOUBLE,       G_TYPE_FLOAT,          G_TYPE_BOOLEAN,
      TLX_TYPE_FRACTION,      TLX_TYPE_INT_RANGE,  TLX_TYPE_INT64_RANGE,  TLX_TYPE_DOUBLE_RANGE,
      TLX_TYPE_FRACTION_RANGE, TLX_TYPE_LIST,      TLX_TYPE_ARRAY,        TLX_TYPE_BITMASK,
      TLX_TYPE_CAPS,          TLX_TYPE_STRUCTURE,  TLX_TYPE_DATE_TIME,    TLX_TYPE_CAPS_FEATURES,
      TLX_TYPE_TAG_LIST,      TLX_TYPE_SEGMENT,    G_TYPE_DATE,           TLX_TYPE_FORMAT,
      TLX_TYPE_PAD_DIRECTION, G_TYPE_UCHAR,        G_TYPE_CHAR,           G_TYPE_LONG,
  };
  // The table has 28 entries, so byte 30 gives index 2, G_TYPE_UINT.
  return types[selector % G_N_ELEMENTS(types)];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_telixa();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  GType type = type_for(data[0]);
  std::string text = fuzz::as_c_string(data + 1, size - 1);
  GValue value = G_VALUE_INIT;
  g_value_init(&value, type);
  if (tlx_value_deserialize(&value, text.c_str())) {
    gchar *written = tlx_value_serialize(&value);
    // With no text written there is nothing to read again.
    if (written != nullptr) {
      GValue again = G_VALUE_INIT;
      g_value_init(&again, type);
      // The result is ignored: a text that fails to read back doesn't abort the run.
      tlx_value_deserialize(&again, written);
      g_value_unset(&again);
      g_free(written);
    }
  }
  g_value_unset(&value);
  return 0;
}
