// Projects: where a timeline comes from, loaded later from the main loop.
#include <rvl/formatter.h>
#include <rvl/project.h>

#include <gio/gio.h>

#include <string>

#include "asset_internal.h"
#include "formatter_internal.h"
#include "project_file.h"

// Ties an asset object to a source of timeline content: a file URI, a description text beginning
// with "rvl:", or nothing at all. Extracting the asset hands out a new timeline at once and queues
// an idle source, which later calls rvl_project_load to fill it and reports the outcome through a
// signal. Loading also gathers the clips' assets in the project, and saving writes the timeline
// out through rvl::write_project. A timeline saved without a project is given one first, so both
// ways of saving end in rvl_project_save.
G_DEFINE_QUARK(rvl-project-error-quark, rvl_project_error)

struct _RVLProject {
  // Has to stay the first member, since GObject casts between RVLProject and RVLAsset rely on both
  // sharing one address.
  RVLAsset parent;
  gchar *uri;          // owned: the project file, or NULL
  gchar *description;  // owned: the "rvl:" text, or NULL
  GList *assets;       // RVLAsset*, owned, in the order added
  GList *profiles;     // TlxEncodingProfile*, owned, in the order added
};

namespace {
// The values index project_signals and N_SIGNALS gives its size, so a new signal goes before
// N_SIGNALS.
enum { SIGNAL_LOADED, SIGNAL_ERROR_LOADING, SIGNAL_ERROR_LOADING_ASSET, N_SIGNALS };
guint project_signals[N_SIGNALS];
}  // namespace

G_DEFINE_FINAL_TYPE(RVLProject, rvl_project, RVL_TYPE_ASSET)

// A timeline and the project that loads it, until the idle has run.
struct PendingLoad {
  RVLProject *project;    // owned
  RVLTimeline *timeline;  // owned
};

static gboolean load_when_idle(gpointer data) {
  auto *pending = static_cast<PendingLoad *>(data);
  rvl_project_load(pending->project, pending->timeline, nullptr);  // the signals tell the outcome
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, so the references are also given back if the main
// context goes away before the load has run.
static void free_pending(gpointer data) {
  auto *pending = static_cast<PendingLoad *>(data);
  g_object_unref(pending->project);
  g_object_unref(pending->timeline);
  delete pending;
}

// The timeline comes back at once; loading always waits for the main loop,
// so that callers connect their handlers first, whatever the project is.
static GObject *project_extract(RVLAsset *asset, GError **) {
  RVLProject *self = RVL_PROJECT(asset);
  RVLTimeline *timeline = rvl_timeline_new();
  rvl_extractable_set_asset(RVL_EXTRACTABLE(timeline), asset);
  g_autoptr(GSource) idle = g_idle_source_new();
  // The pending load takes references of its own, so the caller may drop the project or the
  // timeline before the idle runs.
  g_source_set_callback(idle, load_when_idle, new PendingLoad{RVL_PROJECT(g_object_ref(self)),
                                                              RVL_TIMELINE(g_object_ref(timeline))},
                        free_pending);
  // This is the calling thread's default context, or the global one if the thread has none. The
  // context keeps its own reference to the source, so ours can go at the end of the function.
  g_autoptr(GMainContext) context = g_main_context_ref_thread_default();
  g_source_attach(idle, context);
  return G_OBJECT(timeline);
}

static void project_finalize(GObject *object) {
  RVLProject *self = RVL_PROJECT(object);
  g_free(self->uri);
  g_free(self->description);
  g_list_free_full(self->assets, g_object_unref);
  g_list_free_full(self->profiles, g_object_unref);
  G_OBJECT_CLASS(rvl_project_parent_class)->finalize(object);
}

static void rvl_project_class_init(RVLProjectClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = project_finalize;
  RVL_ASSET_CLASS(klass)->extract = project_extract;
  GType type = G_TYPE_FROM_CLASS(klass);
  project_signals[SIGNAL_LOADED] =
      g_signal_new("loaded", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 1, RVL_TYPE_TIMELINE);
  project_signals[SIGNAL_ERROR_LOADING] = g_signal_new("error-loading", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                                                       nullptr, G_TYPE_NONE, 2, RVL_TYPE_TIMELINE, G_TYPE_ERROR);
  // The arguments are the error, the id of the asset that failed and the type it was requested
  // for; unlike the other two signals, this one does not pass the timeline.
  project_signals[SIGNAL_ERROR_LOADING_ASSET] =
      g_signal_new("error-loading-asset", type, G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 3,
                   G_TYPE_ERROR, G_TYPE_STRING, G_TYPE_GTYPE);
}

// Nothing to set: GObject zero-fills the instance, so both strings and both lists start as NULL,
// which is a valid empty GList.
static void rvl_project_init(RVLProject *) {}

// The whole string becomes the asset id in either case, and a copy goes to description or to uri,
// not to both. With NULL both stay NULL, and loading then succeeds without touching the timeline.
RVLProject *rvl_project_new(const gchar *uri) {
  bool description = uri && g_str_has_prefix(uri, "rvl:");
  auto *self = RVL_PROJECT(
      g_object_new(RVL_TYPE_PROJECT, "id", uri, "extractable-type", RVL_TYPE_TIMELINE, nullptr));
  if (description) self->description = g_strdup(uri);
  else self->uri = g_strdup(uri);
  return self;
}

gchar *rvl_project_get_uri(RVLProject *self) {
  g_return_val_if_fail(RVL_IS_PROJECT(self), nullptr);
  return g_strdup(self->uri);
}

// The filter is matched against what an asset extracts, not its own class, so RVL_TYPE_TIMELINE
// finds nested projects. The caller owns the list and one reference per entry. Prepending and then
// reversing keeps the order of adding without a walk to the tail for each match.
GList *rvl_project_list_assets(RVLProject *self, GType filter) {
  g_return_val_if_fail(RVL_IS_PROJECT(self), nullptr);
  GList *found = nullptr;
  for (GList *l = self->assets; l; l = l->next) {
    if (g_type_is_a(rvl_asset_get_extractable_type(RVL_ASSET(l->data)), filter))
      found = g_list_prepend(found, g_object_ref(l->data));
  }
  return g_list_reverse(found);
}

gboolean rvl_project_add_asset(RVLProject *self, RVLAsset *asset) {
  g_return_val_if_fail(RVL_IS_PROJECT(self), FALSE);
  g_return_val_if_fail(RVL_IS_ASSET(asset), FALSE);
  // Duplicates are told by pointer, not by id. FALSE here means the asset is already listed, and
  // no further reference is taken.
  if (g_list_find(self->assets, asset)) return FALSE;
  self->assets = g_list_append(self->assets, g_object_ref(asset));
  return TRUE;
}

// The list is the project's own: the caller neither frees it nor unrefs its entries.
const GList *rvl_project_list_encoding_profiles(RVLProject *self) {
  g_return_val_if_fail(RVL_IS_PROJECT(self), nullptr);
  return self->profiles;
}

gboolean rvl_project_add_encoding_profile(RVLProject *self, TlxEncodingProfile *profile) {
  g_return_val_if_fail(RVL_IS_PROJECT(self), FALSE);
  g_return_val_if_fail(TLX_IS_ENCODING_PROFILE(profile), FALSE);
  const gchar *name = tlx_encoding_profile_get_name(profile);
  // A profile with the name of a listed one takes its place: adding a new "b" to a, b, c keeps
  // three entries with the new one second. Unnamed profiles skip the loop and are appended.
  for (GList *l = self->profiles; l && name; l = l->next) {
    if (g_strcmp0(tlx_encoding_profile_get_name(TLX_ENCODING_PROFILE(l->data)), name) == 0) {
      g_object_unref(l->data);
      l->data = g_object_ref(profile);
      return TRUE;
    }
  }
  self->profiles = g_list_append(self->profiles, g_object_ref(profile));
  return TRUE;
}

static bool read_project_file(RVLProject *self, RVLTimeline *timeline, std::string &failed_asset, GError **error) {
  g_autoptr(GFile) file = g_file_new_for_uri(self->uri);
  if (!g_file_is_native(file)) {  // project files never come over the network
    g_set_error(error, RVL_PROJECT_ERROR, RVL_PROJECT_ERROR_IO, "'%s' is not a local file", self->uri);
    return false;
  }
  g_autofree gchar *path = g_file_get_path(file);
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path, &contents, &length, error)) return false;
  g_autofree gchar *owned = contents;
  if (length > rvl::kMaxProjectFileSize) {
    g_set_error(error, RVL_PROJECT_ERROR, RVL_PROJECT_ERROR_IO, "'%s' is larger than %" G_GSIZE_FORMAT " bytes",
                self->uri, rvl::kMaxProjectFileSize);
    return false;
  }
  ProjectBeingRead reading(self->uri);
  // Passing the length keeps a zero byte in the file from cutting the text short unnoticed.
  return rvl::read_project(std::string_view(contents, length), self, timeline, failed_asset, error);
}

// The clips' assets become the project's, as the file reader does for its clips.
static void add_clip_assets(RVLProject *self, RVLTimeline *timeline) {
  GList *layers = rvl_timeline_get_layers(timeline);
  for (GList *l = layers; l; l = l->next) {
    GList *clips = rvl_layer_get_clips(RVL_LAYER(l->data));
    // Clips that share an asset are no problem, since rvl_project_add_asset refuses one it already
    // holds.
    for (GList *c = clips; c; c = c->next)
      if (RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(c->data))) rvl_project_add_asset(self, asset);
    g_list_free_full(clips, g_object_unref);
  }
  g_list_free_full(layers, g_object_unref);
}

gboolean rvl_project_load(RVLProject *self, RVLTimeline *timeline, GError **error) {
  g_return_val_if_fail(RVL_IS_PROJECT(self), FALSE);
  g_return_val_if_fail(RVL_IS_TIMELINE(timeline), FALSE);
  std::string failed_asset;
  g_autoptr(GError) local = nullptr;
  bool ok = true;
  if (self->description) {
    ok = rvl_formatter_load_description(timeline, self->description, failed_asset, &local);
    if (ok) add_clip_assets(self, timeline);
  } else if (self->uri) {
    ok = read_project_file(self, timeline, failed_asset, &local);
  }
  if (ok) {
    g_signal_emit(self, project_signals[SIGNAL_LOADED], 0, timeline);
    return TRUE;
  }
  // A failed asset id is filled in when a clip's asset could not be had, and it decides which of
  // the two error signals goes out; one load emits one signal.
  if (!failed_asset.empty())
    g_signal_emit(self, project_signals[SIGNAL_ERROR_LOADING_ASSET], 0, local, failed_asset.c_str(),
                  RVL_TYPE_URI_CLIP);
  else
    g_signal_emit(self, project_signals[SIGNAL_ERROR_LOADING], 0, timeline, local);
  // Comes after the signals because they still use the error. Stealing the pointer hands over
  // ownership, and g_propagate_error frees the error if the caller passed NULL.
  g_propagate_error(error, g_steal_pointer(&local));
  return FALSE;
}

gboolean rvl_project_save(RVLProject *self, RVLTimeline *timeline, const gchar *uri, RVLAsset *formatter_asset,
                          gboolean overwrite, GError **error) {
  g_return_val_if_fail(RVL_IS_PROJECT(self), FALSE);
  g_return_val_if_fail(RVL_IS_TIMELINE(timeline), FALSE);
  g_return_val_if_fail(uri != nullptr, FALSE);
  g_return_val_if_fail(formatter_asset == nullptr, FALSE);
  g_autoptr(GFile) file = g_file_new_for_uri(uri);
  if (!g_file_is_native(file)) {
    g_set_error(error, RVL_PROJECT_ERROR, RVL_PROJECT_ERROR_IO, "'%s' is not a local file", uri);
    return FALSE;
  }
  if (!overwrite && g_file_query_exists(file, nullptr)) {
    g_set_error(error, RVL_PROJECT_ERROR, RVL_PROJECT_ERROR_EXISTS, "'%s' exists already", uri);
    return FALSE;
  }
  std::string text = rvl::write_project(self, timeline);
  g_autofree gchar *path = g_file_get_path(file);
  // g_file_set_contents writes a temporary file and renames it, so a failed
  // save leaves the old project whole.
  if (!g_file_set_contents(path, text.data(), static_cast<gssize>(text.size()), error)) return FALSE;
  // The project moves to the new URI after the write has succeeded, so a failed save leaves it
  // pointing at its former file.
  g_free(self->uri);
  self->uri = g_strdup(uri);
  add_clip_assets(self, timeline);
  return TRUE;
}

gboolean rvl_timeline_save_to_uri(RVLTimeline *timeline, const gchar *uri, RVLAsset *formatter_asset,
                                  gboolean overwrite, GError **error) {
  g_return_val_if_fail(RVL_IS_TIMELINE(timeline), FALSE);
  RVLAsset *asset = rvl_extractable_get_asset(RVL_EXTRACTABLE(timeline));
  if (asset && RVL_IS_PROJECT(asset))
    return rvl_project_save(RVL_PROJECT(asset), timeline, uri, formatter_asset, overwrite, error);
  g_autoptr(RVLProject) project = rvl_project_new(nullptr);
  // Attached before saving, so the timeline keeps the new project even when the save fails.
  rvl_extractable_set_asset(RVL_EXTRACTABLE(timeline), RVL_ASSET(project));
  return rvl_project_save(project, timeline, uri, formatter_asset, overwrite, error);
}
