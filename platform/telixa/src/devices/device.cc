// TlxDevice: what a provider knows of one device, fixed at construction.
#include <tlx/device.h>

#include <tlx/element.h>

#include <string_view>

struct TlxDevicePrivate {
  gchar *display_name;
  gchar *device_class;
  TlxCaps *caps;             // owned or NULL
  TlxStructure *properties;  // owned or NULL
};

namespace {

enum { kPropZero, kPropDisplayName, kPropDeviceClass, kPropCaps, kPropProperties };

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(TlxDevice, tlx_device, TLX_TYPE_OBJECT)

namespace {

TlxDevicePrivate *priv(TlxDevice *device) {
  return static_cast<TlxDevicePrivate *>(tlx_device_get_instance_private(device));
}

void device_set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  TlxDevicePrivate *p = priv(TLX_DEVICE(object));
  switch (prop_id) {
    case kPropDisplayName:
      g_free(p->display_name);
      p->display_name = g_value_dup_string(value);
      break;
    case kPropDeviceClass:
      g_free(p->device_class);
      p->device_class = g_value_dup_string(value);
      break;
    case kPropCaps:
      if (p->caps != nullptr) tlx_caps_unref(p->caps);
      p->caps = static_cast<TlxCaps *>(g_value_dup_boxed(value));
      break;
    case kPropProperties:
      if (p->properties != nullptr) tlx_structure_free(p->properties);
      p->properties = static_cast<TlxStructure *>(g_value_dup_boxed(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void device_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  TlxDevicePrivate *p = priv(TLX_DEVICE(object));
  switch (prop_id) {
    case kPropDisplayName:
      g_value_set_string(value, p->display_name);
      break;
    case kPropDeviceClass:
      g_value_set_string(value, p->device_class);
      break;
    case kPropCaps:
      g_value_set_boxed(value, p->caps);
      break;
    case kPropProperties:
      g_value_set_boxed(value, p->properties);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
  }
}

void device_finalize(GObject *object) {
  TlxDevicePrivate *p = priv(TLX_DEVICE(object));
  g_free(p->display_name);
  g_free(p->device_class);
  if (p->caps != nullptr) tlx_caps_unref(p->caps);
  if (p->properties != nullptr) tlx_structure_free(p->properties);
  G_OBJECT_CLASS(tlx_device_parent_class)->finalize(object);
}

TlxElement *default_create_element(TlxDevice * /*device*/, const gchar * /*name*/) { return nullptr; }
gboolean default_reconfigure_element(TlxDevice * /*device*/, TlxElement * /*element*/) { return FALSE; }

// Whether word is one of the "/"-separated words of device_class.
bool class_has_word(std::string_view device_class, std::string_view word) {
  while (!device_class.empty()) {
    const size_t end = device_class.find('/');
    if (device_class.substr(0, end) == word) return true;
    if (end == std::string_view::npos) break;
    device_class.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

static void tlx_device_class_init(TlxDeviceClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = device_set_property;
  object_class->get_property = device_get_property;
  object_class->finalize = device_finalize;
  klass->create_element = default_create_element;
  klass->reconfigure_element = default_reconfigure_element;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, kPropDisplayName,
      g_param_spec_string("display-name", "Display name", "The name shown to users", nullptr, flags));
  g_object_class_install_property(
      object_class, kPropDeviceClass,
      g_param_spec_string("device-class", "Device class", "Class words joined by /", nullptr, flags));
  g_object_class_install_property(
      object_class, kPropCaps,
      g_param_spec_boxed("caps", "Caps", "The formats the device gives or takes", TLX_TYPE_CAPS, flags));
  g_object_class_install_property(
      object_class, kPropProperties,
      g_param_spec_boxed("properties", "Properties", "What describes the device", TLX_TYPE_STRUCTURE, flags));
}

static void tlx_device_init(TlxDevice *device) { device->priv = priv(device); }

TlxCaps *tlx_device_get_caps(TlxDevice *device) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), nullptr);
  TlxCaps *caps = priv(device)->caps;
  return caps != nullptr ? tlx_caps_ref(caps) : nullptr;
}

gchar *tlx_device_get_display_name(TlxDevice *device) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), nullptr);
  return g_strdup(priv(device)->display_name != nullptr ? priv(device)->display_name : "");
}

gchar *tlx_device_get_device_class(TlxDevice *device) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), nullptr);
  return g_strdup(priv(device)->device_class != nullptr ? priv(device)->device_class : "");
}

TlxStructure *tlx_device_get_properties(TlxDevice *device) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), nullptr);
  TlxStructure *properties = priv(device)->properties;
  return properties != nullptr ? tlx_structure_copy(properties) : nullptr;
}

gboolean tlx_device_has_classes(TlxDevice *device, const gchar *classes) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), FALSE);
  if (classes == nullptr) return TRUE;
  gchar **words = g_strsplit(classes, "/", -1);
  const gboolean result = tlx_device_has_classesv(device, words);
  g_strfreev(words);
  return result;
}

gboolean tlx_device_has_classesv(TlxDevice *device, gchar **classes) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), FALSE);
  if (classes == nullptr) return TRUE;
  const gchar *device_class = priv(device)->device_class != nullptr ? priv(device)->device_class : "";
  for (gchar **word = classes; *word != nullptr; ++word) {
    // "Audio//Source" and a trailing "/" leave empty words; they ask for nothing.
    if (**word != '\0' && !class_has_word(device_class, *word)) return FALSE;
  }
  return TRUE;
}

TlxElement *tlx_device_create_element(TlxDevice *device, const gchar *name) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), nullptr);
  return TLX_DEVICE_GET_CLASS(device)->create_element(device, name);
}

gboolean tlx_device_reconfigure_element(TlxDevice *device, TlxElement *element) {
  g_return_val_if_fail(TLX_IS_DEVICE(device), FALSE);
  return TLX_DEVICE_GET_CLASS(device)->reconfigure_element(device, element);
}
