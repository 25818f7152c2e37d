// Settings schema files as prefs-db-build reads them: parsed (leniently and
// strictly by the first byte), then the schema cache written from what was
// accepted.
#include <glib.h>

#include <string>
#include <vector>

#include "fuzz_glib.h"
#include "fuzz_support.h"
#include "schema_cache.h"
#include "schema_parser.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quiet_glib_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  std::string path = fuzz::write_scratch_file("fuzz.prefs.xml", fuzz::as_text(data + 1, size - 1));
  prefs::ParseOptions options;
  options.strict = (data[0] & 1) != 0;
  options.allow_any_name = (data[0] & 2) != 0;
  prefs::SchemaTable schemas;
  if (!prefs::parse_schema_files({path}, options, &schemas)) return 0;
  std::string cache = fuzz::scratch_dir() + "/prefs.compiled";
  GError *error = nullptr;
  GvdbTablePtr tables;
  if (!prefs::write_schema_cache(schemas, cache.c_str(), &tables, &error)) g_clear_error(&error);
  return 0;
}
