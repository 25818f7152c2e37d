// Bundles as rbundle opens them: the structure check first, and a bundle it
// accepts is handed to GIO's resource reader and walked whole (every
// directory listed, every entry's size read and its data looked up), which
// the check promises is safe.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "bundle_structure.h"
#include "fuzz_glib.h"
#include "fuzz_support.h"

namespace {

// A checked bundle nests no deeper than kMaxBundleDepth; a deeper walk
// means the check let a loop through.
void walk(GResource *resource, const std::string &directory, std::size_t depth) {
  if (depth > bundle::kMaxBundleDepth) {
    std::fprintf(stderr, "a checked bundle nests deeper than %zu at %s\n", bundle::kMaxBundleDepth, directory.c_str());
    std::abort();
  }
  char **children = g_resource_enumerate_children(resource, directory.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (children == nullptr) return;
  for (char **child = children; *child != nullptr; ++child) {
    std::string path = directory + *child;
    if (!path.empty() && path.back() == '/') {
      walk(resource, path, depth + 1);
      continue;
    }
    gsize size = 0;
    guint32 flags = 0;
    g_resource_get_info(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags, nullptr);
    GBytes *bytes = g_resource_lookup_data(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (bytes != nullptr) g_bytes_unref(bytes);
  }
  g_strfreev(children);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::quiet_glib_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
  (void)bundle::has_bundle_signature(bytes);
  std::string fault;
  if (!bundle::check_bundle_structure(bytes, &fault)) return 0;
  GBytes *copy = g_bytes_new(data, size);
  GResource *resource = g_resource_new_from_data(copy, nullptr);
  g_bytes_unref(copy);
  if (resource == nullptr) return 0;
  walk(resource, "/", 0);
  g_resource_unref(resource);
  return 0;
}
