// Asset construction shared by the request and the project reader.
#pragma once

#include <rvl/asset.h>

RVLUriClipAsset *rvl_uri_clip_asset_new_with_duration(const gchar *uri, guint64 duration);  // full reference
void rvl_uri_clip_asset_set_nested(RVLUriClipAsset *asset);
// Reads the media at uri far enough to know its duration (ns); FALSE with
// error when it is missing or cannot be decoded.
gboolean rvl_media_duration(const gchar *uri, guint64 *duration, GError **error);
// While it lives, the project file at uri counts as being read on this
// thread, so that a clip of it that is the file itself is refused.
class ProjectBeingRead {
 public:
  explicit ProjectBeingRead(const gchar *uri);
  ~ProjectBeingRead();
  ProjectBeingRead(const ProjectBeingRead &) = delete;
  ProjectBeingRead &operator=(const ProjectBeingRead &) = delete;
};

// Forgets the shared assets (rvl_deinit).
void rvl_asset_cache_clear(void);
