/*
 * Turns a key file into a device object and, on request, that device into an element. Reading
 * checks the name, class, caps and device properties at once and fails with an error, while the
 * element's property texts are only stored. Creating an element makes it from the stored factory
 * name and then applies those texts one by one; a text that doesn't fit is logged and skipped, so
 * the element is still returned.
 */
#include "fake_device.h"

#include <tlx/debug.h>
#include <tlx/elementfactory.h>
#include <tlx/value.h>

#include <string>

namespace {

// The element a fake device names and the property texts it sets on it.
struct FakeDevice {
  // Must stay first: the code casts between FakeDevice, TlxDevice and GObject pointers.
  TlxDevice parent;
  gchar *factory;            // owned or NULL
  gchar **property_names;    // owned, NULL-terminated
  gchar **property_texts;    // owned, one per name
};
struct FakeDeviceClass {
  TlxDeviceClass parent_class;
};

TLX_DEBUG_CATEGORY_STATIC(fake_device_debug);

}  // namespace

G_DEFINE_TYPE(FakeDevice, fake_device, TLX_TYPE_DEVICE)

namespace {

// The property's own param spec decides how the text is read, so "0.5" becomes a double for a
// double property.
void set_property_from_text(TlxElement *element, const gchar *name, const gchar *text) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
  GValue value = G_VALUE_INIT;
  if (pspec == nullptr || !tlx_value_deserialize_with_pspec(&value, text, pspec)) {
    TLX_CAT_LEVEL_LOG(fake_device_debug, TLX_LEVEL_WARNING, element, "can't set property %s to %s", name, text);
    // The value has no type yet when the property doesn't exist, so it is unset only once it holds
    // one.
    if (G_IS_VALUE(&value)) g_value_unset(&value);
    return;
  }
  g_object_set_property(G_OBJECT(element), name, &value);
  g_value_unset(&value);
}

TlxElement *fake_device_create_element(TlxDevice *device, const gchar *name) {
  auto *self = reinterpret_cast<FakeDevice *>(device);
  // A device without an "element" key can be listed but makes no element.
  if (self->factory == nullptr) return nullptr;
  TlxElement *element = tlx_element_factory_make(self->factory, name);
  if (element == nullptr) return nullptr;
  // Names and texts run in parallel, and the NULL that ends the names ends the loop for both.
  for (guint i = 0; self->property_names[i] != nullptr; ++i) {
    set_property_from_text(element, self->property_names[i], self->property_texts[i]);
  }
  return element;
}

void fake_device_finalize(GObject *object) {
  auto *self = reinterpret_cast<FakeDevice *>(object);
  g_free(self->factory);
  // g_strfreev accepts NULL, so this also works for a device whose fields were never filled.
  g_strfreev(self->property_names);
  g_strfreev(self->property_texts);
  G_OBJECT_CLASS(fake_device_parent_class)->finalize(object);
}

void fail(GError **error, const gchar *path, const gchar *what) {
  g_set_error(error, G_KEY_FILE_ERROR, G_KEY_FILE_ERROR_INVALID_VALUE, "%s: %s", path, what);
}

// The [properties] group as one structure "properties, key=value, ...";
// NULL without the group. *bad is set when the text does not parse.
TlxStructure *read_properties(GKeyFile *file, bool *bad) {
  gchar **keys = g_key_file_get_keys(file, "properties", nullptr, nullptr);
  if (keys == nullptr) return nullptr;
  std::string text = "properties";
  for (gchar **key = keys; *key != nullptr; ++key) {
    gchar *value = g_key_file_get_value(file, "properties", *key, nullptr);
    // With card=(uint)3 and device.api=fake the text becomes "properties, card=(uint)3,
    // device.api=fake". The values are the raw file texts, so quotes and type prefixes reach the
    // structure parser unchanged.
    text += std::string(", ") + *key + "=" + (value != nullptr ? value : "");
    g_free(value);
  }
  g_strfreev(keys);
  TlxStructure *properties = tlx_structure_from_string(text.c_str(), nullptr);
  *bad = properties == nullptr;
  return properties;
}

// The raw texts of the [element] group, parsed only when an element is made
// because their types are those of the element's properties.
void read_element_properties(GKeyFile *file, FakeDevice *device) {
  // Stays 0 when the group is missing, which the allocation and the loop below rely on.
  gsize count = 0;
  device->property_names = g_key_file_get_keys(file, "element", &count, nullptr);
  // An empty vector in place of NULL lets the element creation loop read its first entry and stop.
  if (device->property_names == nullptr) device->property_names = g_new0(gchar *, 1);
  // One slot more than there are names, zero-filled, so g_strfreev finds the end: two names give
  // three slots.
  device->property_texts = g_new0(gchar *, count + 1);
  for (gsize i = 0; i < count; ++i) {
    device->property_texts[i] = g_key_file_get_value(file, "element", device->property_names[i], nullptr);
  }
}

}  // namespace

static void fake_device_class_init(FakeDeviceClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = fake_device_finalize;
  klass->parent_class.create_element = fake_device_create_element;
  TLX_DEBUG_CATEGORY_INIT(fake_device_debug, "fakedevice", 0, "fake devices");
}
// Nothing to set: GObject zero-fills the instance, and read_device_file fills the fields after
// construction.
static void fake_device_init(FakeDevice * /*device*/) {}

namespace tlx::fake {

TlxDevice *read_device_file(const gchar *path, GError **error) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, error)) return nullptr;
  // Lookup errors are dropped here because a missing key shows as NULL, and the check below
  // reports it with the path.
  g_autofree gchar *name = g_key_file_get_string(file, "device", "name", nullptr);
  g_autofree gchar *device_class = g_key_file_get_string(file, "device", "class", nullptr);
  g_autofree gchar *caps_text = g_key_file_get_string(file, "device", "caps", nullptr);
  if (name == nullptr || device_class == nullptr) {
    fail(error, path, "a device needs a name and a class");
    return nullptr;
  }
  g_autoptr(TlxCaps) caps = caps_text != nullptr ? tlx_caps_from_string(caps_text) : nullptr;
  // Missing caps are allowed and stay NULL; only a text that is present but doesn't parse is an
  // error.
  if (caps_text != nullptr && caps == nullptr) {
    fail(error, path, "the caps do not parse");
    return nullptr;
  }
  bool bad_properties = false;
  g_autoptr(TlxStructure) properties = read_properties(file, &bad_properties);
  if (bad_properties) {
    fail(error, path, "the properties do not parse");
    return nullptr;
  }
  auto *device = reinterpret_cast<FakeDevice *>(g_object_new(fake_device_get_type(), "display-name", name,
                                                             "device-class", device_class, "caps", caps,
                                                             "properties", properties, nullptr));
  // No early return follows the construction, so no error path has to release the device.
  device->factory = g_key_file_get_string(file, "device", "element", nullptr);
  read_element_properties(file, device);
  return TLX_DEVICE(device);
}

}  // namespace tlx::fake
