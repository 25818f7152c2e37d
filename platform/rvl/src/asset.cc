// The extractable interface, assets, URI clip assets and the project type.
#include <rvl/asset.h>
#include <rvl/timeline.h>

#include "asset_internal.h"

// Ties timeline objects to the assets they are made from, and defines the base asset with its URI
// clip subclass. An asset's id and extractable type are fixed at construction, and extraction goes
// through a class method that the subclass supplies. For a URI clip, extraction builds a clip from
// the id, attaches the asset to it and passes on the duration. The request code in
// asset_request.cc creates these assets, fills in duration, probe info and the nested flag, and
// only then shares them through its cache.
G_DEFINE_INTERFACE(RVLExtractable, rvl_extractable, G_TYPE_OBJECT)

static void rvl_extractable_default_init(RVLExtractableInterface *) {}

// Key under which the asset hangs on the object, so implementing types need no field or method of
// their own for it.
static GQuark asset_quark(void) { return g_quark_from_static_string("rvl-extractable-asset"); }

// The result is borrowed: the object holds the reference. NULL when no asset was set.
RVLAsset *rvl_extractable_get_asset(RVLExtractable *self) {
  g_return_val_if_fail(RVL_IS_EXTRACTABLE(self), nullptr);
  return static_cast<RVLAsset *>(g_object_get_qdata(G_OBJECT(self), asset_quark()));
}

// The object takes its own reference, released when the asset is replaced or the object is
// finalized. Passing NULL drops the stored asset.
void rvl_extractable_set_asset(RVLExtractable *self, RVLAsset *asset) {
  g_return_if_fail(RVL_IS_EXTRACTABLE(self));
  g_object_set_qdata_full(G_OBJECT(self), asset_quark(), asset ? g_object_ref(asset) : nullptr, g_object_unref);
}

struct RVLAssetPrivate {
  gchar *id;               // owned
  GType extractable_type;  // what extract makes
};
namespace {
// Property ids must be above zero in GObject, so zero is a placeholder.
enum { PROP_0, PROP_ID, PROP_EXTRACTABLE_TYPE };
}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(RVLAsset, rvl_asset, G_TYPE_OBJECT)

static RVLAssetPrivate *asset_priv(RVLAsset *self) {
  return static_cast<RVLAssetPrivate *>(rvl_asset_get_instance_private(self));
}

static void asset_finalize(GObject *object) {
  g_free(asset_priv(RVL_ASSET(object))->id);
  G_OBJECT_CLASS(rvl_asset_parent_class)->finalize(object);
}

static void asset_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  RVLAssetPrivate *priv = asset_priv(RVL_ASSET(object));
  switch (id) {
    case PROP_ID: g_free(priv->id); priv->id = g_value_dup_string(value); break;
    case PROP_EXTRACTABLE_TYPE: priv->extractable_type = g_value_get_gtype(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void asset_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  RVLAssetPrivate *priv = asset_priv(RVL_ASSET(object));
  switch (id) {
    case PROP_ID: g_value_set_string(value, priv->id); break;
    case PROP_EXTRACTABLE_TYPE: g_value_set_gtype(value, priv->extractable_type); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void rvl_asset_class_init(RVLAssetClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = asset_finalize;
  object_class->set_property = asset_set_property;
  object_class->get_property = asset_get_property;
  // Construct-only keeps both values unchanged for the life of the asset, so the string from
  // rvl_asset_get_id stays valid as long as the asset does.
  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(object_class, PROP_ID,
                                  g_param_spec_string("id", "Id", "Where the asset comes from", nullptr, flags));
  g_object_class_install_property(object_class, PROP_EXTRACTABLE_TYPE,
                                  g_param_spec_gtype("extractable-type", "Extractable type",
                                                     "The type of the objects it makes", G_TYPE_OBJECT, flags));
}

static void rvl_asset_init(RVLAsset *) {}

const gchar *rvl_asset_get_id(RVLAsset *self) {
  g_return_val_if_fail(RVL_IS_ASSET(self), nullptr);
  return asset_priv(self)->id;
}

// The base class leaves extract unset, so a type without its own implementation ends in the
// unsupported error instead of a call through NULL.
GObject *rvl_asset_extract(RVLAsset *self, GError **error) {
  g_return_val_if_fail(RVL_IS_ASSET(self), nullptr);
  RVLAssetClass *klass = RVL_ASSET_GET_CLASS(self);
  if (klass->extract == nullptr) {
    g_set_error(error, RVL_ASSET_ERROR, RVL_ASSET_ERROR_UNSUPPORTED, "asset '%s' of type %s cannot be extracted",
                rvl_asset_get_id(self), G_OBJECT_TYPE_NAME(self));
    return nullptr;
  }
  return klass->extract(self, error);
}

GType rvl_asset_get_extractable_type(RVLAsset *self) {
  g_return_val_if_fail(RVL_IS_ASSET(self), G_TYPE_INVALID);
  return asset_priv(self)->extractable_type;
}

// ---- URI clip assets

G_DEFINE_QUARK(rvl-asset-error-quark, rvl_asset_error)

struct _RVLUriClipAsset {
  RVLAsset parent;
  guint64 duration;             // ns; 0 when not known
  gboolean is_nested_timeline;  // the URI is a project of ours
  TlxProbeInfo *info;           // owned; NULL for nested timelines
};

// This id has the same value as PROP_ID, without conflict: GObject calls the accessor of the class
// that installed the property, so "id" is still answered by the base class.
enum { URI_PROP_0, URI_PROP_IS_NESTED_TIMELINE };

G_DEFINE_FINAL_TYPE(RVLUriClipAsset, rvl_uri_clip_asset, RVL_TYPE_ASSET)

static void uri_asset_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  if (id == URI_PROP_IS_NESTED_TIMELINE)
    g_value_set_boolean(value, RVL_URI_CLIP_ASSET(object)->is_nested_timeline);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

static GObject *uri_asset_extract(RVLAsset *self, GError **) {
  RVLUriClip *clip = rvl_uri_clip_new(rvl_asset_get_id(self));
  // The clip now keeps the asset alive, and through it the nested flag and probe info, which are
  // not copied to the clip.
  rvl_extractable_set_asset(RVL_EXTRACTABLE(clip), self);
  rvl_timeline_element_set_duration(RVL_TIMELINE_ELEMENT(clip), RVL_URI_CLIP_ASSET(self)->duration);
  // Sinks a floating reference, so the caller receives a full one to release.
  return G_OBJECT(g_object_ref_sink(clip));
}

static void uri_asset_dispose(GObject *object) {
  // Dispose may run more than once; clearing the pointer makes a second run harmless.
  g_clear_object(&RVL_URI_CLIP_ASSET(object)->info);
  G_OBJECT_CLASS(rvl_uri_clip_asset_parent_class)->dispose(object);
}

static void rvl_uri_clip_asset_class_init(RVLUriClipAssetClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = uri_asset_dispose;
  RVL_ASSET_CLASS(klass)->extract = uri_asset_extract;
  object_class->get_property = uri_asset_get_property;
  g_object_class_install_property(
      object_class, URI_PROP_IS_NESTED_TIMELINE,
      g_param_spec_boolean("is-nested-timeline", "Is nested timeline", "The URI is a project played as one clip",
                           FALSE, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

static void rvl_uri_clip_asset_init(RVLUriClipAsset *) {}

// Borrowed from the asset; callers that outlive it need their own reference.
TlxProbeInfo *rvl_uri_clip_asset_get_info(RVLUriClipAsset *self) {
  g_return_val_if_fail(RVL_IS_URI_CLIP_ASSET(self), nullptr);
  return self->info;
}

// Adds a reference and releases any earlier info, so the caller still drops its own. There is no
// lock here: call it before the asset reaches other threads through the cache.
void rvl_uri_clip_asset_set_info(RVLUriClipAsset *asset, TlxProbeInfo *info) {
  g_set_object(&asset->info, info);
}

// Zero means either an unknown duration or an argument that failed the type check.
guint64 rvl_uri_clip_asset_get_duration(RVLUriClipAsset *self) {
  g_return_val_if_fail(RVL_IS_URI_CLIP_ASSET(self), 0);
  return self->duration;
}

void rvl_uri_clip_asset_set_nested(RVLUriClipAsset *asset) { asset->is_nested_timeline = TRUE; }

RVLUriClipAsset *rvl_uri_clip_asset_new_with_duration(const gchar *uri, guint64 duration) {
  auto *asset = static_cast<RVLUriClipAsset *>(
      g_object_new(RVL_TYPE_URI_CLIP_ASSET, "id", uri, "extractable-type", RVL_TYPE_URI_CLIP, nullptr));
  // Duration is a plain field, not a property, so it is written after construction. A 2.5 second
  // file is stored as 2500000000, and extract gives that same number to each clip.
  asset->duration = duration;
  return asset;
}

