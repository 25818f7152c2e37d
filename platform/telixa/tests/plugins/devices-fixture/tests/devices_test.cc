// The device monitor over the fake device providers: what is posted at
// start and in which order, filters by class and caps, hidden providers,
// start failures, following files as devices come, change and go, and the
// device messages and elements themselves.
#include <gtest/gtest.h>
#include <tlx/devices.h>
#include <tlx/deviceproviderfactory.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "next_message.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::write_file;

// The text ends in a newline, so a caller can append further groups, as
// DeviceKeepsWhatItWasMadeWith does with [properties] and [element]. Values go in unescaped, so
// they must not hold a line break.
std::string device_file(const std::string &name, const std::string &device_class, const std::string &caps,
                        const std::string &element = "fakedevsrc") {
  return "[device]\nname=" + name + "\nclass=" + device_class + "\ncaps=" + caps + "\nelement=" + element + "\n";
}

// The rate is a range here and a fixed 44100 in kSpeaker. The filter cases rest on that
// difference: 48000 meets the microphone and not the speaker.
const std::string kMicrophone = device_file("Microphone", "Audio/Source", "audio/x-raw, rate=(int)[ 8000, 96000 ]");
const std::string kSpeaker = device_file("Speaker", "Audio/Sink", "audio/x-raw, rate=(int)44100", "fakedevsink");
const std::string kCamera =
    device_file("Camera", "Video/Source/CameraSource", "video/x-raw, width=(int)640", "fakecamsrc");

// Each test gets its own folders and at most one shared monitor, made on first use. A test that
// reads bus_ must have called monitor() before, since bus_ is null until then.
class DevicesTest : public testing::Test {
 protected:
  // Runs once for the suite. The variables are set ahead of tlx_init_check so that they are in
  // place when the library initialises.
  static void SetUpTestSuite() {
    // The fake providers alone: no system device of this machine shows.
    const std::string path = std::string(TLX_BINARY_DIR) + "/fixture-plugins/devices";
    setenv("TLX_PLUGIN_PATH", path.c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  // Creating hidden_ also creates its parent folder_. The variable belongs to the whole process,
  // so each test overwrites the folder its predecessor left there.
  void SetUp() override {
    fs::create_directories(hidden_);
    setenv("TLX_FAKE_DEVICE_DIR", folder_.c_str(), 1);
  }

  // Both pointers are null in a test that made its own monitor or none. The stop also runs after a
  // start that failed. The temp_ member is destroyed later than this, so the folder outlasts the
  // monitor.
  void TearDown() override {
    if (monitor_ != nullptr) {
      tlx_devices_stop(monitor_);
      tlx_object_unref(monitor_);
    }
    if (bus_ != nullptr) tlx_object_unref(bus_);
  }

  // The monitor and its bus are fetched together, so both members are null or both are set.
  TlxDevices *monitor() {
    if (monitor_ == nullptr) {
      monitor_ = tlx_devices_new();
      bus_ = tlx_devices_get_bus(monitor_);
    }
    return monitor_;
  }

  // Written under another name and renamed into place, as an editor saves.
  void put(const std::string &name, const std::string &text, const fs::path &dir = {}) {
    // A default argument cannot name a non-static member, so an empty path stands for folder_.
    const fs::path folder = dir.empty() ? folder_ : dir;
    // The temporary name does not end in ".device", so the half-written file is no device. It lies
    // in the target folder, which keeps the rename within one file system. Renaming over an
    // existing name replaces that file, which the tests see as a change.
    write_file(folder / ".partial", text);
    fs::rename(folder / ".partial", folder / name);
  }

  // "added Microphone", "removed Speaker", "changed Speaker (was Speaker)",
  // "started 1", or "none".
  std::string describe_next() {
    // Waits up to next_message's default of 10 seconds, so a test that expected "none" would take
    // that long.
    TlxMessage *message = tlx::test::next_message(bus_);
    if (message == nullptr) return "none";
    std::string text;
    // Both stay null unless the message's parser fills them, and the releases below rely on that:
    // a started message sets neither.
    TlxDevice *device = nullptr;
    TlxDevice *previous = nullptr;
    gboolean success = FALSE;
    switch (TLX_MESSAGE_TYPE(message)) {
      case TLX_MESSAGE_DEVICE_ADDED:
        tlx_message_parse_device_added(message, &device);
        text = "added " + name_of(device);
        break;
      case TLX_MESSAGE_DEVICE_REMOVED:
        tlx_message_parse_device_removed(message, &device);
        text = "removed " + name_of(device);
        break;
      case TLX_MESSAGE_DEVICE_CHANGED:
        tlx_message_parse_device_changed(message, &device, &previous);
        text = "changed " + name_of(device) + " (was " + name_of(previous) + ")";
        break;
      case TLX_MESSAGE_DEVICE_MONITOR_STARTED:
        tlx_message_parse_device_monitor_started(message, &success);
        // A gboolean is an int, so TRUE reads "1" and FALSE "0".
        text = "started " + std::to_string(success);
        break;
      default:
        text = TLX_MESSAGE_TYPE_NAME(message);
    }
    // The parsers hand out references of their own, which are dropped here apart from the
    // message's.
    if (device != nullptr) tlx_object_unref(device);
    if (previous != nullptr) tlx_object_unref(previous);
    tlx_message_unref(message);
    return text;
  }

  // The std::string is built before g_autofree releases the C string. The name must not be NULL.
  static std::string name_of(TlxDevice *device) {
    g_autofree gchar *name = tlx_device_get_display_name(device);
    return name;
  }

  // Names keep the order of the monitor's list; nothing is sorted here, so the tests that compare
  // with Names check the order too.
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    GList *devices = tlx_devices_get_devices(monitor());
    for (GList *l = devices; l != nullptr; l = l->next) names.push_back(name_of(TLX_DEVICE(l->data)));
    g_list_free_full(devices, tlx_object_unref);
    return names;
  }

  // Members are initialised in the order of declaration, and folder_ is built from temp_, hidden_
  // from folder_. Reordering them would read a path that is not constructed yet.
  tlx::test::TempDir temp_;
  fs::path folder_ = temp_ / "devices";
  fs::path hidden_ = folder_ / "hidden";
  TlxDevices *monitor_ = nullptr;
  TlxBus *bus_ = nullptr;
};

using Names = std::vector<std::string>;

// The speaker is written first but announced second, so the order comes from names and not from
// the time of writing. The text in notes.txt is a valid device, which leaves its suffix as the
// sole reason to skip it.
TEST_F(DevicesTest, DevicesPresentAtStartComeBeforeTheStartedMessage) {
  put("b-speaker.device", kSpeaker);
  put("a-microphone.device", kMicrophone);
  put("notes.txt", kCamera);  // not a device file
  ASSERT_TRUE(tlx_devices_start(monitor()));
  EXPECT_EQ(describe_next(), "added Microphone");
  EXPECT_EQ(describe_next(), "added Speaker");
  EXPECT_EQ(describe_next(), "started 1");
  EXPECT_EQ(listed(), (Names{"Microphone", "Speaker"}));
}

TEST_F(DevicesTest, FiltersPassDevicesByClassWordsAndCommonCaps) {
  struct Case {
    std::vector<std::pair<const char *, const char *>> filters;  // classes, caps (or NULL)
    Names expected;
  };
  // Two cases traced: "Audio/Sou" yields nothing, for although "Audio" is a class of two devices,
  // "Sou" is a whole word of none. In the caps with two alternatives, the camera's width 640 lies
  // within 320 to 1280 and 8000 is the low end of the microphone's range, while the speaker's
  // 44100 meets neither.
  const Case cases[] = {
      {{}, {"Camera", "Microphone", "Speaker"}},
      {{{"Audio", nullptr}}, {"Microphone", "Speaker"}},
      {{{"Source/Audio", nullptr}}, {"Microphone"}},  // words in any order
      {{{"Source", nullptr}}, {"Camera", "Microphone"}},
      {{{"CameraSource", nullptr}, {"Sink", nullptr}}, {"Camera", "Speaker"}},  // any filter
      {{{"Audio/Sou", nullptr}}, {}},  // whole words only
      {{{"", "audio/x-raw, rate=(int)48000"}}, {"Microphone"}},  // inside the range, not 44100
      {{{"", "audio/x-raw"}}, {"Microphone", "Speaker"}},
      {{{"Audio/Sink", "audio/x-raw, rate=(int)48000"}}, {}},  // class and caps must both pass
      {{{"", "video/x-raw, width=(int)[ 320, 1280 ]; audio/x-raw, rate=(int)8000"}}, {"Camera", "Microphone"}},
      {{{"", "ANY"}}, {"Camera", "Microphone", "Speaker"}},
  };
  put("camera.device", kCamera);
  put("microphone.device", kMicrophone);
  put("speaker.device", kSpeaker);
  for (const Case &c : cases) {
    // A fresh monitor per case, because filters add up on a monitor. The local variable hides the
    // fixture's monitor(), so listed() would not do here.
    TlxDevices *monitor = tlx_devices_new();
    for (const auto &[classes, caps_text] : c.filters) {
      // A NULL text gives NULL caps, which filters by class alone. The caps are released at the
      // end of each round, once the filter has been added.
      g_autoptr(TlxCaps) caps = caps_text != nullptr ? tlx_caps_from_string(caps_text) : nullptr;
      EXPECT_NE(tlx_devices_add_filter(monitor, classes, caps), 0u);
    }
    ASSERT_TRUE(tlx_devices_start(monitor));
    Names names;
    GList *devices = tlx_devices_get_devices(monitor);
    for (GList *l = devices; l != nullptr; l = l->next) names.push_back(name_of(TLX_DEVICE(l->data)));
    g_list_free_full(devices, tlx_object_unref);
    EXPECT_EQ(names, c.expected) << "filters starting " << (c.filters.empty() ? "(none)" : c.filters[0].first);
    tlx_devices_stop(monitor);
    tlx_object_unref(monitor);
  }
}

// Removing the same id twice must fail the second time. Since passing any one filter is enough, a
// "Sink" filter that still counted would let the speaker into the list.
TEST_F(DevicesTest, RemovedFilterNoLongerCounts) {
  put("microphone.device", kMicrophone);
  put("speaker.device", kSpeaker);
  const guint sinks = tlx_devices_add_filter(monitor(), "Sink", nullptr);
  EXPECT_TRUE(tlx_devices_remove_filter(monitor(), sinks));
  EXPECT_FALSE(tlx_devices_remove_filter(monitor(), sinks));
  tlx_devices_add_filter(monitor(), "Source", nullptr);
  ASSERT_TRUE(tlx_devices_start(monitor()));
  EXPECT_EQ(listed(), (Names{"Microphone"}));
}

// The same monitor runs twice, and the setting changes between stop and start. The provider list
// must leave out the hidden provider as well, not just its devices.
TEST_F(DevicesTest, HiddenProvidersShowOnlyWhenAllDevicesAreAskedFor) {
  put("microphone.device", kMicrophone);
  put("speaker.device", kSpeaker, hidden_);
  ASSERT_TRUE(tlx_devices_start(monitor()));
  EXPECT_EQ(listed(), (Names{"Microphone"}));
  g_auto(GStrv) providers = tlx_devices_get_providers(monitor());
  ASSERT_EQ(g_strv_length(providers), 1u);
  EXPECT_STREQ(providers[0], "fakedeviceprovider");
  tlx_devices_stop(monitor());

  tlx_devices_set_show_all_devices(monitor(), TRUE);
  ASSERT_TRUE(tlx_devices_start(monitor()));
  EXPECT_EQ(listed(), (Names{"Microphone", "Speaker"}));
}

TEST_F(DevicesTest, StartFailsWhenNoProviderStarts) {
  put("microphone.device", kMicrophone);
  // The hidden provider is not asked for, so this one file makes every provider in use fail.
  write_file(folder_ / "fail-start", "");
  EXPECT_FALSE(tlx_devices_start(monitor()));
  // Even the started message is absent after a failed start. The call to monitor() above has set
  // bus_.
  EXPECT_EQ(tlx_bus_pop(bus_), nullptr);
  EXPECT_EQ(listed(), Names{});
}

TEST_F(DevicesTest, StartedMessageReportsAProviderThatFailedBesideOnesThatRun) {
  // The file affects folder_ alone; the hidden provider looks in its own subfolder and runs. The
  // start as a whole therefore succeeds, while its message carries FALSE.
  write_file(folder_ / "fail-start", "");
  put("speaker.device", kSpeaker, hidden_);
  tlx_devices_set_show_all_devices(monitor(), TRUE);
  ASSERT_TRUE(tlx_devices_start(monitor()));
  EXPECT_EQ(describe_next(), "added Speaker");
  EXPECT_EQ(describe_next(), "started 0");
}

// A provider posts the devices it finds while it starts; a handler on the
// posting thread may ask it for its devices then.
TEST_F(DevicesTest, ProviderHandlerMayAskForTheDevicesWhileItStarts) {
  put("microphone.device", kMicrophone);
  g_autoptr(TlxDeviceProvider) provider = tlx_device_provider_factory_get_by_name("fakedeviceprovider");
  ASSERT_NE(provider, nullptr);
  struct Seen {
    TlxDeviceProvider *provider;
    guint devices;
  } seen{provider, 0};
  // A lambda without captures converts to the C callback type, so its state travels through the
  // data pointer.
  auto ask = [](TlxBus *, TlxMessage *, gpointer data) {
    auto *s = static_cast<Seen *>(data);
    // This call comes from inside the provider's own start. It would hang if the provider posted
    // while holding a lock that its device list needs.
    GList *devices = tlx_device_provider_get_devices(s->provider);
    s->devices += g_list_length(devices);
    g_list_free_full(devices, tlx_object_unref);
    return TLX_BUS_DROP;
  };
  g_autoptr(TlxBus) bus = tlx_device_provider_get_bus(provider);
  // Installed before the start, because the messages of interest are posted during it.
  tlx_bus_set_sync_handler(bus, ask, &seen, nullptr);
  ASSERT_TRUE(tlx_device_provider_start(provider));
  // The count sums the list lengths over all messages: one file gives one message, and the list
  // then already holds that device, so 1. A list filled after posting would give 0.
  EXPECT_EQ(seen.devices, 1u);
  EXPECT_TRUE(tlx_device_provider_is_started(provider));
  tlx_device_provider_stop(provider);
  EXPECT_FALSE(tlx_device_provider_is_started(provider));
  // The handler points at seen on this stack frame, so it is taken off before the frame ends.
  tlx_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
}

// Each step reads its message before the next file operation, so that a message can be tied to one
// step. A device is followed by its file name: new text under "speaker.device" is a change even
// when the display name differs.
TEST_F(DevicesTest, FollowsFilesAsDevicesComeChangeAndGo) {
  put("microphone.device", kMicrophone);
  ASSERT_TRUE(tlx_devices_start(monitor()));
  EXPECT_EQ(describe_next(), "added Microphone");
  EXPECT_EQ(describe_next(), "started 1");

  put("speaker.device", kSpeaker);
  EXPECT_EQ(describe_next(), "added Speaker");
  put("speaker.device", device_file("Loud Speaker", "Audio/Sink", "audio/x-raw"));
  EXPECT_EQ(describe_next(), "changed Loud Speaker (was Speaker)");
  fs::remove(folder_ / "microphone.device");
  EXPECT_EQ(describe_next(), "removed Microphone");
  EXPECT_EQ(listed(), (Names{"Loud Speaker"}));

  // Rewritten in place: read once the writer has closed it.
  write_file(folder_ / "speaker.device", kSpeaker);
  EXPECT_EQ(describe_next(), "changed Speaker (was Loud Speaker)");
}

// The filter is judged on the old and the new state. Sink to Source enters it and reads as added;
// Source to Sink leaves it and reads as removed, with the device as last shown, "Mixer In", rather
// than the new "Mixer Out".
TEST_F(DevicesTest, ChangeAcrossAFilterLooksLikeADeviceComingOrGoing) {
  put("mixer.device", device_file("Mixer", "Audio/Sink", "audio/x-raw"));
  tlx_devices_add_filter(monitor(), "Source", nullptr);
  ASSERT_TRUE(tlx_devices_start(monitor()));
  EXPECT_EQ(describe_next(), "started 1");
  put("mixer.device", device_file("Mixer In", "Audio/Source", "audio/x-raw"));
  EXPECT_EQ(describe_next(), "added Mixer In");
  put("mixer.device", device_file("Mixer Out", "Audio/Sink", "audio/x-raw"));
  EXPECT_EQ(describe_next(), "removed Mixer In");
  put("mixer.device", device_file("Mixer Still Out", "Audio/Sink", "audio/x-raw"));
  // Serves as a marker: if the change before it had been posted, that message would come first.
  // This proves silence without waiting for a timeout.
  put("other.device", device_file("Other", "Video/Source", "video/x-raw"));
  EXPECT_EQ(describe_next(), "added Other");  // nothing for the change outside the filter
}

TEST_F(DevicesTest, DeviceKeepsWhatItWasMadeWith) {
  // A value without a type, like device.api, comes back as a string, and "(uint)7" keeps its type.
  // The [element] group ends up as properties of the element made below.
  put("camera.device",
      kCamera + "[properties]\ncard=(uint)7\ndevice.api=fake\n[element]\ndevice=\"cam 0\"\ngain=0.5\nchannel=3\n");
  ASSERT_TRUE(tlx_devices_start(monitor()));
  GList *devices = tlx_devices_get_devices(monitor());
  // An empty GList is NULL, so this must stop the test before devices->data is read.
  ASSERT_EQ(g_list_length(devices), 1u);
  TlxDevice *device = TLX_DEVICE(devices->data);

  g_autofree gchar *device_class = tlx_device_get_device_class(device);
  EXPECT_STREQ(device_class, "Video/Source/CameraSource");
  g_autoptr(TlxCaps) caps = tlx_device_get_caps(device);
  g_autofree gchar *caps_text = tlx_caps_to_string(caps);
  EXPECT_STREQ(caps_text, "video/x-raw, width=(int)640");
  g_autoptr(TlxStructure) properties = tlx_device_get_properties(device);
  g_autofree gchar *properties_text = tlx_structure_to_string(properties);
  EXPECT_STREQ(properties_text, "properties, card=(uint)7, device.api=(string)fake");

  TlxElement *element = tlx_device_create_element(device, "cam");
  ASSERT_NE(element, nullptr);
  g_autofree gchar *element_name = tlx_object_get_name(TLX_OBJECT(element));
  EXPECT_STREQ(element_name, "cam");
  g_autofree gchar *setting = nullptr;
  gdouble gain = 0;
  gint channel = 0;
  g_object_get(element, "device", &setting, "gain", &gain, "channel", &channel, nullptr);
  EXPECT_STREQ(setting, "cam 0");
  // 0.5 is exact in binary, so comparing with EXPECT_EQ is sound.
  EXPECT_EQ(gain, 0.5);
  EXPECT_EQ(channel, 3);
  g_autoptr(TlxPad) viewfinder = tlx_element_get_static_pad(element, "vfsrc");
  EXPECT_NE(viewfinder, nullptr);
  tlx_object_unref(element);
  g_list_free_full(devices, tlx_object_unref);
}

TEST(DeviceClasses, EveryWordOfTheTextMustBeAClassOfTheDevice) {
  struct Case {
    const char *device_class;
    const char *classes;
    gboolean expected;
  };
  // NULL, empty text and the empty words in "Video//" ask for nothing and so pass. A device with
  // no class fails as soon as one word is asked for.
  const Case cases[] = {
      {"Video/Source/CameraSource", "Source", TRUE},
      {"Video/Source/CameraSource", "CameraSource/Video", TRUE},
      {"Video/Source/CameraSource", "Audio/Source", FALSE},
      {"Video/Source", "Sourc", FALSE},
      {"Video/Source", "", TRUE},
      {"Video/Source", nullptr, TRUE},
      {"Video/Source", "Video//", TRUE},
      {"", "Video", FALSE},
  };
  for (const Case &c : cases) {
    auto *device = TLX_DEVICE(g_object_ref_sink(g_object_new(TLX_TYPE_DEVICE, "device-class", c.device_class, nullptr)));
    EXPECT_EQ(tlx_device_has_classes(device, c.classes), c.expected)
        << c.device_class << " has " << (c.classes != nullptr ? c.classes : "(NULL)");
    EXPECT_EQ(tlx_device_create_element(device, nullptr), nullptr);  // the base makes none
    g_object_unref(device);
  }
}

// The changed message takes the new device first and the previous one second. Either output may be
// NULL when parsing it. Each parse hands out a reference, released before got is used again.
TEST(DeviceMessages, ParsersHandOutTheDevicesGiven) {
  auto *before = TLX_DEVICE(g_object_ref_sink(g_object_new(TLX_TYPE_DEVICE, "display-name", "A", nullptr)));
  auto *after = TLX_DEVICE(g_object_ref_sink(g_object_new(TLX_TYPE_DEVICE, "display-name", "B", nullptr)));
  TlxMessage *added = tlx_message_new_device_added(nullptr, before);
  TlxMessage *changed = tlx_message_new_device_changed(nullptr, after, before);
  TlxMessage *started = tlx_message_new_device_monitor_started(nullptr, TRUE);
  EXPECT_STREQ(TLX_MESSAGE_TYPE_NAME(added), "device-added");
  EXPECT_STREQ(TLX_MESSAGE_TYPE_NAME(changed), "device-changed");
  EXPECT_STREQ(TLX_MESSAGE_TYPE_NAME(started), "device-monitor-started");
  TlxDevice *got = nullptr;
  TlxDevice *got_previous = nullptr;
  tlx_message_parse_device_added(added, &got);
  EXPECT_EQ(got, before);
  tlx_object_unref(got);
  tlx_message_parse_device_changed(changed, &got, nullptr);
  EXPECT_EQ(got, after);
  tlx_object_unref(got);
  tlx_message_parse_device_changed(changed, nullptr, &got_previous);
  EXPECT_EQ(got_previous, before);
  tlx_object_unref(got_previous);
  gboolean success = FALSE;
  tlx_message_parse_device_monitor_started(started, &success);
  EXPECT_TRUE(success);
  TlxMessage *copy = tlx_message_copy(changed);  // the copy holds the devices too
  // The original goes first, so the parse below can succeed only through references that the copy
  // holds itself.
  tlx_message_unref(changed);
  tlx_message_parse_device_changed(copy, &got, nullptr);
  EXPECT_EQ(got, after);
  tlx_object_unref(got);
  for (TlxMessage *m : {added, started, copy}) tlx_message_unref(m);
  g_object_unref(before);
  g_object_unref(after);
}

}  // namespace
