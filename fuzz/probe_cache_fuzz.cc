// The discoverer's cache files, read back as discovery reads them for a
// media file: the input is the stored variant, and the checksum in front of
// it is made here (a fuzzer would never find it). An input of the cache's
// type in normal form gets the key of the media file it is read for (its
// URI, size and modification time), so that reading goes on past the key
// check into the stored result; any other input is stored as it is, for
// the checks of type and form.
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "fuzz_telixa.h"
#include "probe_cache.h"

namespace {

// The cache's variant type: (version, uri, size, mtime, result, duration,
// seekable, live, tags, toc, stream).
constexpr char kFileType[] = "(ustxutbbsmvv)";
constexpr gsize kFields = 11;
// The media file: its bytes are never read, only its size and its
// modification time (fixed, in seconds), which key the cache file.
constexpr char kMediaText[] = "not read: only its key counts";
constexpr time_t kMediaTime = 1000000000;

struct Media {
  std::string uri;
  std::string cache_file;
  guint64 size = 0;
};

Media make_media() {
  Media media;
  const std::string path = fuzz::write_scratch_file("media", kMediaText);
  const timespec times[2] = {{kMediaTime, 0}, {kMediaTime, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) std::abort();
  g_autofree gchar *absolute = g_canonicalize_filename(path.c_str(), nullptr);
  g_autofree gchar *uri = g_filename_to_uri(absolute, nullptr, nullptr);
  g_autofree gchar *name = g_compute_checksum_for_string(G_CHECKSUM_SHA1, uri, -1);
  g_autofree gchar *dir = g_build_filename(g_get_user_cache_dir(), "telixa-1.0", "discoverer", nullptr);
  if (g_mkdir_with_parents(dir, 0700) != 0) std::abort();
  g_autofree gchar *file = g_build_filename(dir, name, nullptr);
  media.uri = uri;
  media.cache_file = file;
  media.size = sizeof kMediaText - 1;
  return media;
}

const Media &media() {
  static const Media made = make_media();
  return made;
}

// The input with the media file's key in place of the one it holds, or
// NULL when the input is no cache variant in normal form.
GVariant *with_media_key(GBytes *input) {
  g_autoptr(GVariant) stored = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(kFileType), input, FALSE));
  if (!g_variant_is_normal_form(stored)) return nullptr;
  std::array<GVariant *, kFields> fields{};
  for (gsize i = 0; i < kFields; ++i) fields[i] = g_variant_get_child_value(stored, i);
  GVariant *key[] = {g_variant_new_string(media().uri.c_str()), g_variant_new_uint64(media().size),
                     g_variant_new_int64(static_cast<gint64>(kMediaTime) * G_USEC_PER_SEC)};
  for (gsize i = 0; i < G_N_ELEMENTS(key); ++i) {
    g_variant_unref(fields[i + 1]);
    fields[i + 1] = g_variant_ref_sink(key[i]);
  }
  GVariant *keyed = g_variant_ref_sink(g_variant_new_tuple(fields.data(), kFields));
  for (GVariant *field : fields) g_variant_unref(field);
  return keyed;
}

// Writes the cache file as the discoverer does: the SHA-256 of the bytes,
// then the bytes.
void store(const guint8 *payload, gsize size) {
  GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, payload, static_cast<gssize>(size));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  std::string bytes(reinterpret_cast<const char *>(digest), length);
  bytes.append(reinterpret_cast<const char *>(payload), size);
  if (!g_file_set_contents(media().cache_file.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The user cache folder is read once, by the first caller: it is set
  // before the framework starts.
  setenv("XDG_CACHE_HOME", (fuzz::scratch_dir() + "/cache").c_str(), 1);
  fuzz::init_telixa();
  media();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  g_autoptr(GBytes) input = g_bytes_new(data, size);
  g_autoptr(GVariant) keyed = with_media_key(input);
  if (keyed != nullptr) {
    store(static_cast<const guint8 *>(g_variant_get_data(keyed)), g_variant_get_size(keyed));
  } else {
    store(data, size);
  }
  if (TlxProbeInfo *info = tlx::probe::load_cached(media().uri.c_str())) g_object_unref(info);
  return 0;
}
