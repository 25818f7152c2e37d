// Assets and the objects made from them. An asset names where something
// comes from (its id: a URI, a pattern, a project); extracting it makes a
// new object (a clip, a timeline) that keeps the asset it came from.
#pragma once

#include <glib-object.h>
#include <tlx/pbutils/probe.h>

G_BEGIN_DECLS

// Implemented by every object made from an asset.
#define RVL_TYPE_EXTRACTABLE (rvl_extractable_get_type())
G_DECLARE_INTERFACE(RVLExtractable, rvl_extractable, RVL, EXTRACTABLE, GObject)
struct _RVLExtractableInterface {
  GTypeInterface parent_iface;
};

typedef struct _RVLAsset RVLAsset;
// The asset the object was made from (borrowed), or NULL.
RVLAsset *rvl_extractable_get_asset(RVLExtractable *self);
// Keeps a reference to asset (NULL forgets it).
void rvl_extractable_set_asset(RVLExtractable *self, RVLAsset *asset);

#define RVL_TYPE_ASSET (rvl_asset_get_type())
G_DECLARE_DERIVABLE_TYPE(RVLAsset, rvl_asset, RVL, ASSET, GObject)
struct _RVLAssetClass {
  GObjectClass parent_class;
  // Makes the object this asset stands for (a new reference), or NULL with error.
  GObject *(*extract)(RVLAsset *self, GError **error);
  gpointer _reserved[4];
};

// Errors of asset requests and extraction.
#define RVL_ASSET_ERROR (rvl_asset_error_quark())
GQuark rvl_asset_error_quark(void);
typedef enum {
  RVL_ASSET_ERROR_NOT_FOUND,    // nothing at the id
  RVL_ASSET_ERROR_UNREADABLE,   // there, but its media could not be read
  RVL_ASSET_ERROR_UNSUPPORTED,  // no asset of that kind
  RVL_ASSET_ERROR_NESTING,      // a nested timeline that includes itself or nests too deep
} RVLAssetError;

// The asset of the given kind and id (new reference), or NULL with error.
// A URI clip asset (extractable type RVL_TYPE_URI_CLIP) is read once to
// learn its duration; later requests for the same URI share it. A URI of a
// project file is a nested timeline ("is-nested-timeline"), as long as its
// timeline; one that includes itself, directly or not, is refused, and so
// is nesting deeper than 8 projects. With RVL_TYPE_TIMELINE, the id is a
// project file's URI and the asset a project of it (a new one each time),
// which a project saves embedded once added to it (rvl_project_add_asset).
RVLAsset *rvl_asset_request(GType extractable_type, const gchar *id, GError **error);
// A new object made from the asset (a new reference), or NULL with error.
GObject *rvl_asset_extract(RVLAsset *self, GError **error);

// The id (borrowed): a URI for URI clip assets and projects.
const gchar *rvl_asset_get_id(RVLAsset *self);
// The type of the objects it makes.
GType rvl_asset_get_extractable_type(RVLAsset *self);

#define RVL_TYPE_URI_CLIP_ASSET (rvl_uri_clip_asset_get_type())
G_DECLARE_FINAL_TYPE(RVLUriClipAsset, rvl_uri_clip_asset, RVL, URI_CLIP_ASSET, RVLAsset)
// The length of the media in ns, as its decoder reports it.
guint64 rvl_uri_clip_asset_get_duration(RVLUriClipAsset *self);
// What discovery found in the file (borrowed); NULL for a nested timeline.
TlxProbeInfo *rvl_uri_clip_asset_get_info(RVLUriClipAsset *self);

#define RVL_TYPE_PROJECT (rvl_project_get_type())
G_DECLARE_FINAL_TYPE(RVLProject, rvl_project, RVL, PROJECT, RVLAsset)

G_END_DECLS
