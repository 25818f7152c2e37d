// The elements of the fake devices: "fakedevsrc" (a source of zero-filled
// buffers), "fakedevsink" (drops what it gets) and "fakecamsrc" (a bin of
// two sources behind the pads "vfsrc", viewfinder, and "vidsrc", video).
// None of them touches a device; they hold the settings a device gives them.
#include "fake_elements.h"

#include <tlx/basesink.h>
#include <tlx/basesrc.h>
#include <tlx/bin.h>
#include <tlx/elementfactory.h>
#include <tlx/ghostpad.h>

#include <cstring>

#include "device_settings.h"

namespace {

using tlx::fake::DeviceSettings;

// The parent part comes first in each instance struct, since the same pointer is used as the base
// type and as the element.
struct FakeDevSrc {
  TlxBaseSrc parent;
  DeviceSettings settings;
};
struct FakeDevSrcClass {
  TlxBaseSrcClass parent_class;
};

struct FakeDevSink {
  TlxBaseSink parent;
  DeviceSettings settings;
};
struct FakeDevSinkClass {
  TlxBaseSinkClass parent_class;
};

struct FakeCamSrc {
  TlxBin parent;
  DeviceSettings settings;
};
struct FakeCamSrcClass {
  TlxBinClass parent_class;
};

// The two names match those fake_cam_src_init gives its ghost pads; a change here needs the same
// change there.
TlxStaticPadTemplate vf_template =
    TLX_STATIC_PAD_TEMPLATE("vfsrc", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);
TlxStaticPadTemplate vid_template =
    TLX_STATIC_PAD_TEMPLATE("vidsrc", TLX_PAD_SRC, TLX_PAD_ALWAYS, TLX_STATIC_CAPS_ANY);

// The settings member sits right after the parent part in all three.
template <typename Element>
DeviceSettings &settings_of(GObject *object) {
  // The cast isn't checked at run time: Element must be the type whose class installed the calling
  // function.
  return reinterpret_cast<Element *>(object)->settings;
}

// Has the signature of GObject's set_property, and each element type gets its own instance of the
// template. The object's own lock guards its settings.
template <typename Element>
void set_setting(GObject *object, guint prop_id, const GValue *value, GParamSpec * /*pspec*/) {
  tlx::fake::set_device_setting(TLX_OBJECT_GET_LOCK(object), settings_of<Element>(object), prop_id, value);
}

template <typename Element>
void get_setting(GObject *object, guint prop_id, GValue *value, GParamSpec * /*pspec*/) {
  tlx::fake::get_device_setting(TLX_OBJECT_GET_LOCK(object), settings_of<Element>(object), prop_id, value);
}

// The accessors are set before the properties are installed, because GObject refuses a readable or
// writable property on a class that lacks the matching accessor.
template <typename Element>
void install_settings(GObjectClass *klass, void (*finalize)(GObject *)) {
  klass->set_property = set_setting<Element>;
  klass->get_property = get_setting<Element>;
  klass->finalize = finalize;
  tlx::fake::install_device_settings(klass);
}

// Overwrites the whole mapped size and leaves the buffer's size as it came, so the caller decides
// how much data there is.
TlxFlowReturn fill_zeros(TlxBaseSrc * /*src*/, guint64 /*offset*/, TlxBuffer *buffer) {
  TlxMapInfo map;
  tlx_buffer_map(buffer, &map, TLX_MAP_WRITE);
  memset(map.data, 0, map.size);
  tlx_buffer_unmap(buffer, &map);
  return TLX_FLOW_OK;
}

// Neither reads nor unrefs the buffer; the reference stays with the base class.
TlxFlowReturn drop_buffer(TlxBaseSink * /*sink*/, TlxBuffer * /*buffer*/) { return TLX_FLOW_OK; }

}  // namespace

// The macros declare the static init functions and the parent class pointers at global scope. The
// finalizers that use those pointers must therefore follow, and the init functions must be defined
// outside the unnamed namespace.
G_DEFINE_TYPE(FakeDevSrc, fake_dev_src, TLX_TYPE_BASE_SRC)
G_DEFINE_TYPE(FakeDevSink, fake_dev_sink, TLX_TYPE_BASE_SINK)
G_DEFINE_TYPE(FakeCamSrc, fake_cam_src, TLX_TYPE_BIN)

namespace {

// Frees the element's own string first and chains up last, so the base part is torn down after
// what was built on top of it.
void fake_dev_src_finalize(GObject *object) {
  tlx::fake::clear_device_settings(settings_of<FakeDevSrc>(object));
  G_OBJECT_CLASS(fake_dev_src_parent_class)->finalize(object);
}

void fake_dev_sink_finalize(GObject *object) {
  tlx::fake::clear_device_settings(settings_of<FakeDevSink>(object));
  G_OBJECT_CLASS(fake_dev_sink_parent_class)->finalize(object);
}

// Only the settings are released here; the inner sources were handed to the bin and go with the
// parent part.
void fake_cam_src_finalize(GObject *object) {
  tlx::fake::clear_device_settings(settings_of<FakeCamSrc>(object));
  G_OBJECT_CLASS(fake_cam_src_parent_class)->finalize(object);
}

// One inner source behind a ghost pad of the camera bin.
void add_camera_branch(FakeCamSrc *camera, const char *source_name, const char *pad_name) {
  // Looks the source up by its registered name, so "fakedevsrc" has to be registered before a
  // camera is made. Without it the branch is left out and the camera lacks that pad.
  TlxElement *source = tlx_element_factory_make("fakedevsrc", source_name);
  if (source == nullptr) return;
  tlx_bin_add(TLX_BIN(camera), source);
  // Returns a reference of its own, which is dropped once the ghost pad has been made from the
  // target.
  TlxPad *target = tlx_element_get_static_pad(source, "src");
  tlx_element_add_pad(TLX_ELEMENT(camera), tlx_ghost_pad_new(pad_name, target));
  tlx_object_unref(target);
}

}  // namespace

static void fake_dev_src_class_init(FakeDevSrcClass *klass) {
  install_settings<FakeDevSrc>(G_OBJECT_CLASS(klass), fake_dev_src_finalize);
  klass->parent_class.fill = fill_zeros;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Fake device source", "Source/Audio/Video",
                                 "Gives zero-filled buffers as a capture device would", "The Telixa developers");
}
// Runs before a caller's properties are applied. Without it the zero-filled struct would report a
// gain of 0.0 where the param spec promises 1.0.
static void fake_dev_src_init(FakeDevSrc *src) { tlx::fake::init_device_settings(src->settings); }

static void fake_dev_sink_class_init(FakeDevSinkClass *klass) {
  install_settings<FakeDevSink>(G_OBJECT_CLASS(klass), fake_dev_sink_finalize);
  klass->parent_class.render = drop_buffer;
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Fake device sink", "Sink/Audio/Video",
                                 "Takes buffers as an output device would and drops them", "The Telixa developers");
}
static void fake_dev_sink_init(FakeDevSink *sink) {
  tlx::fake::init_device_settings(sink->settings);
  // Buffers are dropped as they arrive instead of being held until their time on the clock.
  tlx_base_sink_set_sync(&sink->parent, FALSE);
}

static void fake_cam_src_class_init(FakeCamSrcClass *klass) {
  install_settings<FakeCamSrc>(G_OBJECT_CLASS(klass), fake_cam_src_finalize);
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &vf_template);
  tlx_element_class_add_static_pad_template(TLX_ELEMENT_CLASS(klass), &vid_template);
  tlx_element_class_set_metadata(TLX_ELEMENT_CLASS(klass), "Fake camera source", "Source/Video",
                                 "A viewfinder and a video stream as a camera gives them", "The Telixa developers");
}
// The camera's settings stay on the bin: setting "device" on it doesn't reach the inner sources,
// which keep their defaults.
static void fake_cam_src_init(FakeCamSrc *camera) {
  tlx::fake::init_device_settings(camera->settings);
  // The source names differ because element names must be unique within a bin.
  add_camera_branch(camera, "viewfinder", "vfsrc");
  add_camera_branch(camera, "video", "vidsrc");
}

namespace tlx::fake {

// Stops at the first registration that fails and returns FALSE. Rank NONE keeps the elements out
// of automatic selection, so they are made by name, as a device file's "element" key does.
gboolean register_elements(TlxPlugin *plugin) {
  return tlx_element_register(plugin, "fakedevsrc", TLX_RANK_NONE, fake_dev_src_get_type()) &&
         tlx_element_register(plugin, "fakedevsink", TLX_RANK_NONE, fake_dev_sink_get_type()) &&
         tlx_element_register(plugin, "fakecamsrc", TLX_RANK_NONE, fake_cam_src_get_type());
}

}  // namespace tlx::fake
