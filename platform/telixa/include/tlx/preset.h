// TlxPreset: the interface of elements that keep named sets of property
// values ("presets"), each with optional meta data such as a comment.
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

#define TLX_TYPE_PRESET (tlx_preset_get_type())
#define TLX_PRESET(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_PRESET, TlxPreset))
#define TLX_IS_PRESET(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_PRESET))
#define TLX_PRESET_GET_INTERFACE(o) (G_TYPE_INSTANCE_GET_INTERFACE((o), TLX_TYPE_PRESET, TlxPresetInterface))

typedef struct _TlxPreset TlxPreset;
typedef struct _TlxPresetInterface TlxPresetInterface;

// Meta data tag of a preset's comment.
#define TLX_PRESET_META_COMMENT "comment"

struct _TlxPresetInterface {
  GTypeInterface parent;
  gchar **(*get_preset_names)(TlxPreset *preset);                 // new vector or NULL
  gboolean (*load_preset)(TlxPreset *preset, const gchar *name);
  gboolean (*save_preset)(TlxPreset *preset, const gchar *name);
  gboolean (*delete_preset)(TlxPreset *preset, const gchar *name);
  gboolean (*set_meta)(TlxPreset *preset, const gchar *name, const gchar *tag, const gchar *value);
  gboolean (*get_meta)(TlxPreset *preset, const gchar *name, const gchar *tag, gchar **value);
};

GType tlx_preset_get_type(void);

// Each call returns FALSE (or NULL) when the element does not implement it.
gchar **tlx_preset_get_preset_names(TlxPreset *preset);
gboolean tlx_preset_load_preset(TlxPreset *preset, const gchar *name);
gboolean tlx_preset_save_preset(TlxPreset *preset, const gchar *name);
gboolean tlx_preset_delete_preset(TlxPreset *preset, const gchar *name);
gboolean tlx_preset_set_meta(TlxPreset *preset, const gchar *name, const gchar *tag, const gchar *value);
// Sets *value to a new text (or NULL) and returns TRUE when the tag is set.
gboolean tlx_preset_get_meta(TlxPreset *preset, const gchar *name, const gchar *tag, gchar **value);

G_END_DECLS
