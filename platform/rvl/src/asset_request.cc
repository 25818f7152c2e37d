// rvl_asset_request: one shared asset per kind and id.
#include <gio/gio.h>
#include <rvl/project.h>
#include <rvl/timeline.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "asset_internal.h"
#include "project_file.h"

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

// The deepest nesting of project files read for one request.
constexpr std::size_t kMaxNesting = 8;

// The project files being read on this thread, outermost first: a request
// for one of them is a timeline that includes itself.
thread_local std::vector<std::string> projects_being_read;

// Copies of nested project files embedded in the projects being read on
// this thread, innermost last.
thread_local std::vector<std::map<std::string, std::string>> embedded_copies;

// Whether the first bytes of the local file at path start a project of ours.
bool starts_like_project(const gchar *path) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char head[1024];
  std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return std::string_view(head, got).find("<rvl-project") != std::string_view::npos;
}

// The text of a local file that holds a project of ours, or FALSE. Only
// the head of a media file is read.
bool read_file_if_project(const gchar *uri, std::string &text) {
  g_autoptr(GFile) file = g_file_new_for_uri(uri);
  g_autofree gchar *path = g_file_get_path(file);
  if (path == nullptr || !starts_like_project(path)) return false;
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, nullptr)) return false;
  g_autofree gchar *owned = contents;
  if (length > rvl::kMaxProjectFileSize) return false;  // then refused as unreadable media
  text.assign(contents, length);
  return true;
}

// The file, or else a copy embedded in a project being read.
bool read_if_project(const gchar *uri, std::string &text) {
  if (read_file_if_project(uri, text)) return true;
  for (auto scope = embedded_copies.rbegin(); scope != embedded_copies.rend(); ++scope) {
    auto it = scope->find(uri);
    if (it != scope->end()) {
      text = it->second;
      return true;
    }
  }
  return false;
}

// Reads the nested project's timeline (refusing cycles and deep nesting);
// its duration, or FALSE with error.
bool read_nested_timeline(const gchar *uri, const std::string &text, guint64 *duration, GError **error) {
  auto &open = projects_being_read;
  if (std::find(open.begin(), open.end(), uri) != open.end()) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_NESTING, "the timeline '%s' includes itself", uri);
    return false;
  }
  if (open.size() >= kMaxNesting) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_NESTING, "'%s' nests timelines deeper than %zu", uri,
                kMaxNesting);
    return false;
  }
  g_autoptr(RVLProject) project = rvl_project_new(uri);
  g_autoptr(RVLTimeline) timeline = rvl_timeline_new();
  std::string failed_asset;
  bool ok;
  {
    ProjectBeingRead reading(uri);
    ok = rvl::read_project(text, project, timeline, failed_asset, error);
  }
  if (ok) *duration = rvl_timeline_get_duration(timeline);
  return ok;
}

RVLAsset *request_nested_timeline(const gchar *uri, const std::string &text, GError **error) {
  guint64 duration = 0;
  if (!read_nested_timeline(uri, text, &duration, error)) return nullptr;
  RVLUriClipAsset *asset = rvl_uri_clip_asset_new_with_duration(uri, duration);
  rvl_uri_clip_asset_set_nested(asset);
  return RVL_ASSET(asset);
}

RVLAsset *request_uri_clip_asset(const gchar *uri, GError **error) {
  if (g_uri_peek_scheme(uri) == nullptr) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_NOT_FOUND, "'%s' is not a URI", uri);
    return nullptr;
  }
  std::string project_text;
  if (read_if_project(uri, project_text)) return request_nested_timeline(uri, project_text, error);
  g_autoptr(TlxProbeInfo) info = rvl_media_probe(uri, error);
  if (info == nullptr) return nullptr;
  RVLUriClipAsset *asset = rvl_uri_clip_asset_new_with_duration(uri, tlx_probe_info_get_duration(info));
  rvl_uri_clip_asset_set_info(asset, info);
  return RVL_ASSET(asset);
}

// A timeline asset: the project of a nested project file, as embedding
// nested timelines asks for. The file (or its embedded copy) must read as
// a timeline that does not include itself.
RVLAsset *request_timeline_asset(const gchar *uri, GError **error) {
  std::string text;
  if (!read_if_project(uri, text)) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_NOT_FOUND, "'%s' is not a project file", uri);
    return nullptr;
  }
  guint64 duration = 0;
  if (!read_nested_timeline(uri, text, &duration, error)) return nullptr;
  RVLProject *project = rvl_project_new(uri);
  // Kept for saving: the file may be gone by then.
  g_object_set_data_full(G_OBJECT(project), "rvl-project-text", g_strdup(text.c_str()), g_free);
  return RVL_ASSET(project);
}

}  // namespace

EmbeddedTimelines::EmbeddedTimelines() { embedded_copies.emplace_back(); }
EmbeddedTimelines::~EmbeddedTimelines() { embedded_copies.pop_back(); }
void EmbeddedTimelines::add(const std::string &uri, std::string text) { embedded_copies.back()[uri] = std::move(text); }

bool rvl_read_project_text(const gchar *uri, std::string &text) { return read_if_project(uri, text); }

ProjectBeingRead::ProjectBeingRead(const gchar *uri) { projects_being_read.emplace_back(uri); }
ProjectBeingRead::~ProjectBeingRead() { projects_being_read.pop_back(); }

RVLAsset *rvl_asset_request(GType extractable_type, const gchar *id, GError **error) {
  g_return_val_if_fail(id != nullptr, nullptr);
  if (extractable_type == RVL_TYPE_TIMELINE) return request_timeline_asset(id, error);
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
