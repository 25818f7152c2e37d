// Resource XML files as bundle-build reads them, with a few small source
// files beside them (no preprocessor programs: those steps are refused or
// skipped). A table that builds is written as a bundle, and rbundle's
// structure check must accept what bundle-build writes.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "bundle_structure.h"
#include "fuzz_glib.h"
#include "fuzz_support.h"
#include "resource_spec.h"

namespace {

// Names that would make the parser read without end or outside its sources.
bool names_special_files(std::string_view text) {
  for (std::string_view place : {"/dev", "/proc", "/sys", "fifo"}) {
    if (text.find(place) != std::string_view::npos) return true;
  }
  return false;
}

void check_written_bundle(GHashTable *table) {
  GError *error = nullptr;
  GBytes *contents = gvdb_table_get_contents(table, FALSE, &error);
  if (contents == nullptr) {
    g_clear_error(&error);
    return;
  }
  gsize size = 0;
  const auto *bytes = static_cast<const std::byte *>(g_bytes_get_data(contents, &size));
  std::string fault;
  if (!bundle::check_bundle_structure(std::span<const std::byte>(bytes, size), &fault)) {
    std::fprintf(stderr, "the structure check refuses a bundle bundle-build wrote: %s\n", fault.c_str());
    std::abort();
  }
  g_bytes_unref(contents);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quiet_glib_output();
  fuzz::write_scratch_file("a.txt", "hello\n");
  fuzz::write_scratch_file("b.xml", "<a> <b/> </a>\n");
  fuzz::write_scratch_file("c.json", "{ \"k\" : [1, 2] }\n");
  fuzz::write_scratch_file("empty", "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  if (names_special_files(text)) return 0;
  std::string path = fuzz::write_scratch_file("fuzz.bundle.xml", text);
  bundle::SpecOptions options;
  options.source_dirs = {fuzz::scratch_dir()};
  bundle::Preprocessors preprocessors;
  GHashTable *files = bundle::new_files_table();
  GvdbTablePtr table = bundle::parse_resource_spec(path.c_str(), options, preprocessors, files);
  if (table) check_written_bundle(table.get());
  g_hash_table_unref(files);
  return 0;
}
