// The preset interface: each call goes to the element's implementation.
#include <tlx/preset.h>

// Wraps a GObject interface whose method slots may stay empty: a call checks the instance, fetches
// its interface table and forwards to the slot, reporting failure if the slot is NULL.
G_DEFINE_INTERFACE(TlxPreset, tlx_preset, G_TYPE_OBJECT)

static void tlx_preset_default_init(TlxPresetInterface * /*iface*/) {}

gchar **tlx_preset_get_preset_names(TlxPreset *preset) {
  g_return_val_if_fail(TLX_IS_PRESET(preset), nullptr);
  TlxPresetInterface *iface = TLX_PRESET_GET_INTERFACE(preset);
  // NULL covers a missing implementation as well as whatever NULL the implementation itself
  // returns, so a caller can't tell the two apart.
  return iface->get_preset_names != nullptr ? iface->get_preset_names(preset) : nullptr;
}

gboolean tlx_preset_load_preset(TlxPreset *preset, const gchar *name) {
  g_return_val_if_fail(TLX_IS_PRESET(preset), FALSE);
  TlxPresetInterface *iface = TLX_PRESET_GET_INTERFACE(preset);
  // The && tests the slot before calling it and also normalises the answer: an implementation that
  // returns 2 still gives TRUE, which is 1.
  return iface->load_preset != nullptr && iface->load_preset(preset, name);
}

gboolean tlx_preset_save_preset(TlxPreset *preset, const gchar *name) {
  g_return_val_if_fail(TLX_IS_PRESET(preset), FALSE);
  TlxPresetInterface *iface = TLX_PRESET_GET_INTERFACE(preset);
  return iface->save_preset != nullptr && iface->save_preset(preset, name);
}

gboolean tlx_preset_delete_preset(TlxPreset *preset, const gchar *name) {
  g_return_val_if_fail(TLX_IS_PRESET(preset), FALSE);
  TlxPresetInterface *iface = TLX_PRESET_GET_INTERFACE(preset);
  return iface->delete_preset != nullptr && iface->delete_preset(preset, name);
}

gboolean tlx_preset_set_meta(TlxPreset *preset, const gchar *name, const gchar *tag, const gchar *value) {
  g_return_val_if_fail(TLX_IS_PRESET(preset), FALSE);
  TlxPresetInterface *iface = TLX_PRESET_GET_INTERFACE(preset);
  return iface->set_meta != nullptr && iface->set_meta(preset, name, tag, value);
}

gboolean tlx_preset_get_meta(TlxPreset *preset, const gchar *name, const gchar *tag, gchar **value) {
  g_return_val_if_fail(TLX_IS_PRESET(preset), FALSE);
  // value is required because it is cleared before the slot is looked at, so an element without
  // get_meta leaves NULL there rather than the caller's old pointer.
  g_return_val_if_fail(value != nullptr, FALSE);
  *value = nullptr;
  TlxPresetInterface *iface = TLX_PRESET_GET_INTERFACE(preset);
  return iface->get_meta != nullptr && iface->get_meta(preset, name, tag, value);
}
