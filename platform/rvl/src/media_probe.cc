// What a media file holds, through the discoverer: its duration and the
// stream tree kept on its asset.
#include <gio/gio.h>
#include <tlx/pbutils/probe.h>

#include "asset_internal.h"

namespace {

// How long one file may take to preroll before it counts as unreadable (ns).
constexpr gint64 kProbeTimeout = 20 * G_GINT64_CONSTANT(1000000000);

gboolean file_exists(const gchar *uri, GError **error) {
  g_autoptr(GFile) file = g_file_new_for_uri(uri);
  if (g_file_is_native(file) && !g_file_query_exists(file, nullptr)) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_NOT_FOUND, "no file at '%s'", uri);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

TlxProbeInfo *rvl_media_probe(const gchar *uri, GError **error) {
  if (!file_exists(uri, error)) return nullptr;
  g_autoptr(TlxProbe) probe = tlx_probe_new(kProbeTimeout, error);
  if (probe == nullptr) return nullptr;
  g_autoptr(GError) reason = nullptr;
  g_autoptr(TlxProbeInfo) info = tlx_probe_discover_uri(probe, uri, &reason);
  if (info == nullptr || tlx_probe_info_get_result(info) != TLX_PROBE_OK) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_UNREADABLE, "could not read '%s': %s", uri,
                reason ? reason->message : "unknown error");
    return nullptr;
  }
  if (!TLX_CLOCK_TIME_IS_VALID(tlx_probe_info_get_duration(info))) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_UNREADABLE, "could not read '%s': its duration is not known",
                uri);
    return nullptr;
  }
  return static_cast<TlxProbeInfo *>(g_steal_pointer(&info));
}
