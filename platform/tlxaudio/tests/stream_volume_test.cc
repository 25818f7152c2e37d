// The stream volume scales, and the interface on a small implementer.
#include <tlx/audio/stream_volume.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// in is measured on the from scale, and out is the expected result on the to scale.
struct Conversion {
  TlxStreamVolumeFormat from;
  TlxStreamVolumeFormat to;
  double in;
  double out;
};

constexpr auto kLinear = TLX_STREAM_VOLUME_FORMAT_LINEAR;
constexpr auto kCubic = TLX_STREAM_VOLUME_FORMAT_CUBIC;
constexpr auto kDb = TLX_STREAM_VOLUME_FORMAT_DB;

TEST(StreamVolume, Conversions) {
  // Linear is the cube of cubic, so 0.5 gives 0.125, and decibels are 20 * log10(linear), so 10
  // gives 20. Negative cubic or linear input gives 0 instead of a negative volume, while values
  // above 1 are not cut off.
  const Conversion cases[] = {
      {kCubic, kLinear, 0.5, 0.125}, {kLinear, kCubic, 0.125, 0.5}, {kCubic, kLinear, 1.05, 1.157625},
      {kLinear, kDb, 10.0, 20.0},    {kDb, kLinear, -20.0, 0.1},    {kDb, kCubic, 0.0, 1.0},
      {kCubic, kDb, 1.0, 0.0},       {kLinear, kLinear, 3.5, 3.5},  {kCubic, kLinear, -1.0, 0.0},
      {kLinear, kCubic, -2.0, 0.0},
  };
  for (const Conversion &c : cases) {
    EXPECT_NEAR(tlx_stream_volume_convert_volume(c.from, c.to, c.in), c.out, 1e-9)
        << c.from << "->" << c.to << " " << c.in;
  }
  // Silence has no finite decibel value, because the logarithm of 0 is infinite.
  EXPECT_TRUE(std::isinf(tlx_stream_volume_convert_volume(kLinear, kDb, 0.0)));
}

// An object with the two properties, as the playback element has them.
struct TestVolume {
  // The parent stays the first member, because GObject pointers are cast straight to TestVolume
  // below.
  GObject parent;
  double volume;
  gboolean mute;
};
struct TestVolumeClass {
  GObjectClass parent_class;
};

GType test_volume_get_type();
// Nothing needs filling in: the interface reaches the object through its "volume" and "mute"
// properties.
void test_volume_iface_init(TlxStreamVolumeInterface *) {}
G_DEFINE_TYPE_WITH_CODE(TestVolume, test_volume, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(TLX_TYPE_STREAM_VOLUME, test_volume_iface_init))

void test_volume_set_property(GObject *object, guint id, const GValue *value, GParamSpec *) {
  // The ids 1 and 2 tested here must match those given when the properties are installed.
  auto *self = reinterpret_cast<TestVolume *>(object);
  if (id == 1) self->volume = g_value_get_double(value);
  if (id == 2) self->mute = g_value_get_boolean(value);
}
void test_volume_get_property(GObject *object, guint id, GValue *value, GParamSpec *) {
  auto *self = reinterpret_cast<TestVolume *>(object);
  if (id == 1) g_value_set_double(value, self->volume);
  if (id == 2) g_value_set_boolean(value, self->mute);
}
void test_volume_class_init(TestVolumeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // Both accessors are set before the installs, since GObject refuses a readable or writable
  // property whose class lacks the matching accessor.
  object_class->set_property = test_volume_set_property;
  object_class->get_property = test_volume_get_property;
  g_object_class_install_property(object_class, 1,
                                  g_param_spec_double("volume", "", "", 0.0, 10.0, 1.0, G_PARAM_READWRITE));
  g_object_class_install_property(object_class, 2, g_param_spec_boolean("mute", "", "", FALSE, G_PARAM_READWRITE));
}
// GObject does not apply a plain property's declared default to the field, so 1.0 is set here.
// mute starts FALSE because instances are zero-filled.
void test_volume_init(TestVolume *self) { self->volume = 1.0; }

TEST(StreamVolume, ReadsAndWritesTheProperties) {
  auto *object = static_cast<TestVolume *>(g_object_new(test_volume_get_type(), nullptr));
  auto *volume = TLX_STREAM_VOLUME(object);
  tlx_stream_volume_set_volume(volume, kCubic, 0.5);
  // Reading the field directly shows that the property holds the linear value, 0.5 cubed, and not
  // the cubic one passed in.
  EXPECT_DOUBLE_EQ(object->volume, 0.125);
  EXPECT_NEAR(tlx_stream_volume_get_volume(volume, kCubic), 0.5, 1e-12);
  tlx_stream_volume_set_volume(volume, kDb, 6.0);
  // 6 dB is 10^(6/20) = 10^0.3, about 1.995 linear, which fits the property's range of 0 to 10.
  EXPECT_NEAR(tlx_stream_volume_get_volume(volume, kLinear), std::pow(10.0, 0.3), 1e-12);
  EXPECT_FALSE(tlx_stream_volume_get_mute(volume));
  tlx_stream_volume_set_mute(volume, TRUE);
  EXPECT_TRUE(object->mute);
  EXPECT_TRUE(tlx_stream_volume_get_mute(volume));
  // volume is the same object under another type, so this one unref releases both.
  g_object_unref(object);
}

}  // namespace
