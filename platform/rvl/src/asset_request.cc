// rvl_asset_request: one shared asset per kind and id.
#include <rvl/timeline.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "asset_internal.h"

namespace {

struct AssetCache {
  std::mutex lock;
  std::map<std::pair<GType, std::string>, RVLAsset *> assets;  // owned references
};

AssetCache &cache() {
  static AssetCache *instance = new AssetCache();  // lives to the end of the program
  return *instance;
}

RVLAsset *cached_asset(GType type, const std::string &id) {
  AssetCache &c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.assets.find({type, id});
  return it == c.assets.end() ? nullptr : RVL_ASSET(g_object_ref(it->second));
}

// Keeps asset unless another thread stored one first; returns the kept one (new reference).
RVLAsset *remember_asset(GType type, const std::string &id, RVLAsset *asset) {
  AssetCache &c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto [it, added] = c.assets.emplace(std::pair{type, id}, asset);
  if (!added) g_object_unref(asset);
  return RVL_ASSET(g_object_ref(it->second));
}

RVLAsset *request_uri_clip_asset(const gchar *uri, GError **error) {
  if (g_uri_peek_scheme(uri) == nullptr) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_NOT_FOUND, "'%s' is not a URI", uri);
    return nullptr;
  }
  guint64 duration = 0;
  if (!rvl_media_duration(uri, &duration, error)) return nullptr;
  return RVL_ASSET(rvl_uri_clip_asset_new_with_duration(uri, duration));
}

}  // namespace

RVLAsset *rvl_asset_request(GType extractable_type, const gchar *id, GError **error) {
  g_return_val_if_fail(id != nullptr, nullptr);
  if (!g_type_is_a(extractable_type, RVL_TYPE_URI_CLIP)) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_UNSUPPORTED, "no assets of type %s",
                g_type_name(extractable_type));
    return nullptr;
  }
  if (RVLAsset *asset = cached_asset(extractable_type, id)) return asset;
  RVLAsset *asset = request_uri_clip_asset(id, error);
  return asset ? remember_asset(extractable_type, id, asset) : nullptr;
}

void rvl_asset_cache_clear(void) {
  AssetCache &c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  for (auto &[key, asset] : c.assets) g_object_unref(asset);
  c.assets.clear();
}
