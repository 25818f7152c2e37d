// Asset construction shared by the request and the project reader.
#pragma once

#include <rvl/asset.h>

RVLUriClipAsset *rvl_uri_clip_asset_new_with_duration(const gchar *uri, guint64 duration);  // full reference
// Reads the media at uri far enough to know its duration (ns); FALSE with
// error when it is missing or cannot be decoded.
gboolean rvl_media_duration(const gchar *uri, guint64 *duration, GError **error);
// Forgets the shared assets (rvl_deinit).
void rvl_asset_cache_clear(void);
