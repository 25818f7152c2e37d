// TlxDevice: a capture or output device that a device provider found. It
// has a display name, a device class of "/"-separated words ("Audio/Source",
// "Video/Source/CameraSource"), the caps it can give or take, a structure of
// properties that describe it (card numbers, node paths, driver names) and,
// where the kit has one, the element that uses it. A device does not change:
// a provider reports a changed device as a new object.
#pragma once

#include <tlx/caps.h>
#include <tlx/object.h>
#include <tlx/structure.h>
#include <tlx/types.h>

G_BEGIN_DECLS

#define TLX_TYPE_DEVICE (tlx_device_get_type())
#define TLX_DEVICE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), TLX_TYPE_DEVICE, TlxDevice))
#define TLX_IS_DEVICE(o) (G_TYPE_CHECK_INSTANCE_TYPE((o), TLX_TYPE_DEVICE))
#define TLX_DEVICE_CLASS(k) (G_TYPE_CHECK_CLASS_CAST((k), TLX_TYPE_DEVICE, TlxDeviceClass))
#define TLX_DEVICE_GET_CLASS(o) (G_TYPE_INSTANCE_GET_CLASS((o), TLX_TYPE_DEVICE, TlxDeviceClass))

typedef struct _TlxDevice TlxDevice;
typedef struct _TlxDeviceClass TlxDeviceClass;

// Construct-only properties: "display-name" (string), "device-class"
// (string), "caps" (TlxCaps, may be NULL), "properties" (TlxStructure, may
// be NULL).
struct _TlxDevice {
  TlxObject object;
  gpointer priv;
  gpointer _reserved[4];
};

struct _TlxDeviceClass {
  TlxObjectClass parent_class;
  // A new floating element that uses the device, or NULL. The default
  // makes none.
  TlxElement *(*create_element)(TlxDevice *device, const gchar *name);
  // Points element at the device; FALSE when it can't. The default can't.
  gboolean (*reconfigure_element)(TlxDevice *device, TlxElement *element);
  gpointer _reserved[4];
};

GType tlx_device_get_type(void);

TlxCaps *tlx_device_get_caps(TlxDevice *device);             // new reference or NULL
gchar *tlx_device_get_display_name(TlxDevice *device);       // new text
gchar *tlx_device_get_device_class(TlxDevice *device);       // new text ("" when none was given)
TlxStructure *tlx_device_get_properties(TlxDevice *device);  // new structure or NULL

// TRUE when every "/"-separated word of classes is one of the device's
// class words, in any order; an empty or NULL text is always TRUE.
gboolean tlx_device_has_classes(TlxDevice *device, const gchar *classes);
// The same for a NULL-terminated vector of words.
gboolean tlx_device_has_classesv(TlxDevice *device, gchar **classes);

// A new floating element using the device (name NULL: a default name), or
// NULL when the device has none.
TlxElement *tlx_device_create_element(TlxDevice *device, const gchar *name);
gboolean tlx_device_reconfigure_element(TlxDevice *device, TlxElement *element);

G_DEFINE_AUTOPTR_CLEANUP_FUNC(TlxDevice, tlx_object_unref)

G_END_DECLS
