// Asset construction shared by the request and the project reader.
#pragma once

#include <rvl/asset.h>
#include <tlx/pbutils/probe.h>

#include <string>

RVLUriClipAsset *rvl_uri_clip_asset_new_with_duration(const gchar *uri, guint64 duration);  // full reference
void rvl_uri_clip_asset_set_info(RVLUriClipAsset *asset, TlxProbeInfo *info);  // keeps a reference
void rvl_uri_clip_asset_set_nested(RVLUriClipAsset *asset);
// What the media at uri holds, with a known duration (new reference), or
// NULL with error when it is missing or cannot be decoded.
TlxProbeInfo *rvl_media_probe(const gchar *uri, GError **error);
// While it lives, the project file at uri counts as being read on this
// thread, so that a clip of it that is the file itself is refused.
class ProjectBeingRead {
 public:
  explicit ProjectBeingRead(const gchar *uri);
  ~ProjectBeingRead();
  ProjectBeingRead(const ProjectBeingRead &) = delete;
  ProjectBeingRead &operator=(const ProjectBeingRead &) = delete;
};

// While it lives, copies of nested project files embedded in the project
// being read stand in for files that cannot be read (innermost first).
class EmbeddedTimelines {
 public:
  EmbeddedTimelines();
  ~EmbeddedTimelines();
  EmbeddedTimelines(const EmbeddedTimelines &) = delete;
  EmbeddedTimelines &operator=(const EmbeddedTimelines &) = delete;
  void add(const std::string &uri, std::string text);
};

// The text of the project file at uri (or its embedded copy while one is
// being read); FALSE when it is not a project of ours.
bool rvl_read_project_text(const gchar *uri, std::string &text);

// Forgets the shared assets (rvl_deinit).
void rvl_asset_cache_clear(void);
