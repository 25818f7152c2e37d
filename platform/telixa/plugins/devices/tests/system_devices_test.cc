// The system device provider: the kernel's /proc/asound texts and V4L2
// answers read into devices, and the provider itself over a tree in the
// kernel's layout (TLX_DEVICE_ROOT), followed through real inotify as
// nodes come and go.
#include <gtest/gtest.h>
#include <tlx/devices.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "alsa_pcm.h"
#include "next_message.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "system_scan.h"
#include "v4l2_node.h"

namespace {

namespace fs = std::filesystem;
using namespace tlx::sysdev;

// Two cards in the kernel's layout, each with its indented long name. The second id is shorter
// than its field, so the padding has to be trimmed.
const char kCards[] =
    " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
    "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
    " 1 [Device         ]: USB-Audio - USB Audio Device\n"
    "                      Generic USB Audio Device at usb-0000:00:14.0-2, full speed\n";

// Seven lines, of which four are good. The refused ones have no dash, a card number "0x" that is
// not all digits, and a device number that is empty. The last line has numbers of more than two
// digits.
const char kPcms[] =
    "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1\n"
    "00-03: HDMI 0 : HDMI 0 : playback 1\n"
    "01-00: USB Audio : Line : In : capture 2\n"
    "not a pcm line\n"
    "0x-00: Bad : Bad : playback 1\n"
    "01-: Bad : Bad : playback 1\n"
    "100-12: Many : Many Cards : playback 1\n";

TEST(AlsaTexts, CardsAndPcmsReadAsTheKernelWritesThem) {
  const std::vector<AlsaCard> cards = parse_alsa_cards(kCards);
  // Four lines make two cards: the indented ones are taken as long names and not tried as cards.
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[1].number, 1);
  EXPECT_EQ(cards[1].id, "Device");
  EXPECT_EQ(cards[1].driver, "USB-Audio");
  EXPECT_EQ(cards[1].short_name, "USB Audio Device");
  EXPECT_EQ(cards[1].long_name, "Generic USB Audio Device at usb-0000:00:14.0-2, full speed");
  // This text has no bracketed id, so the line is dropped like any other that does not fit.
  EXPECT_TRUE(parse_alsa_cards("--- no soundcards ---\n").empty());

  const std::vector<AlsaPcm> pcms = parse_alsa_pcms(kPcms);
  ASSERT_EQ(pcms.size(), 4u);
  EXPECT_EQ(pcms[0].playback, 1);
  EXPECT_EQ(pcms[0].capture, 1);
  EXPECT_EQ(pcms[1].device, 3);
  // A direction missing from the line keeps the struct's default of 0.
  EXPECT_EQ(pcms[1].capture, 0);
  EXPECT_EQ(pcms[2].name, "Line : In");  // " : " inside the name
  EXPECT_EQ(pcms[2].playback, 0);
  EXPECT_EQ(pcms[2].capture, 2);
  EXPECT_EQ(pcms[3].card, 100);
  EXPECT_EQ(pcms[3].device, 12);
}

TEST(AlsaTexts, OneDevicePerDirectionWhoseNodeIsThere) {
  // The node names decide here. HDMI has a playback count but no pcmC0D3p, and card 100 has no
  // node either, while controlC0 belongs to no PCM. That leaves both directions of 0-0 and the
  // capture side of 1-0.
  const std::vector<DeviceDescription> devices = describe_alsa(
      parse_alsa_cards(kCards), parse_alsa_pcms(kPcms), "/dev/snd", {"pcmC0D0p", "pcmC0D0c", "pcmC1D0c", "controlC0"});
  ASSERT_EQ(devices.size(), 3u);  // no node for the HDMI output
  EXPECT_EQ(devices[0].key, "alsa:0-0-playback");
  EXPECT_EQ(devices[0].display_name, "HDA Intel PCH: ALC892 Analog");
  EXPECT_EQ(devices[0].device_class, "Audio/Sink");
  EXPECT_EQ(devices[1].device_class, "Audio/Source");
  EXPECT_EQ(devices[2].key, "alsa:1-0-capture");
  // Shows which texts get quotes: the path and USB-Audio are plain words, while texts with blanks
  // are quoted. The subdevices value 2 is the capture count, as this is the capture direction.
  EXPECT_EQ(devices[2].properties,
            "properties, device.api=(string)alsa, device.path=(string)/dev/snd/pcmC1D0c, alsa.card=(int)1, "
            "alsa.device=(int)0, alsa.id=(string)\"USB Audio\", alsa.name=(string)\"Line : In\", "
            "alsa.card_name=(string)\"USB Audio Device\", alsa.subdevices=(uint)2, alsa.driver=(string)USB-Audio, "
            "alsa.long_card_name=(string)\"Generic USB Audio Device at usb-0000:00:14.0-2, full speed\"");
  // A card without its cards line is named by its number; texts are quoted safely.
  const std::vector<DeviceDescription> bare =
      describe_alsa({}, parse_alsa_pcms("02-01: x\"y : back\\slash : playback 1\n"), "/dev/snd", {"pcmC2D1p"});
  // The line's "02-01" has to match the node pcmC2D1p, which has no leading zeros.
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].display_name, "card 2: back\\slash");
  // Takes the test past the text: the device is really made, and its properties must give back the
  // quote and the backslash as they were before escaping.
  g_autoptr(TlxDevice) device = TLX_DEVICE(g_object_ref_sink(make_device(bare[0])));
  g_autoptr(TlxStructure) properties = tlx_device_get_properties(device);
  ASSERT_NE(properties, nullptr);
  EXPECT_STREQ(tlx_structure_get_string(properties, "alsa.id"), "x\"y");
  EXPECT_STREQ(tlx_structure_get_string(properties, "alsa.name"), "back\\slash");
}

// Driver fields are fixed byte arrays. strncpy fills the rest with NULs, but adds none when the
// text takes up the whole field, which is how such a field can end without a terminator.
void fill(__u8 *field, size_t size, const char *text) { strncpy(reinterpret_cast<char *>(field), text, size); }

// Builds a driver's answer by hand, so that describe_v4l2 can be tested without hardware. The
// given capabilities are those of the node.
V4l2Node node(uint32_t caps, std::vector<V4l2Format> formats = {}) {
  V4l2Node n;
  fill(n.capability.driver, sizeof n.capability.driver, "uvcvideo");
  fill(n.capability.card, sizeof n.capability.card, "Integrated Camera: Integrated C");  // all 32 bytes, no NUL
  fill(n.capability.bus_info, sizeof n.capability.bus_info, "usb-0000:00:14.0-8");
  // One byte each for the last two parts: 6, 1 and 12 are expected back as "6.1.12".
  n.capability.version = (6 << 16) | (1 << 8) | 12;
  // V4L2_CAP_DEVICE_CAPS says that device_caps is filled in; without it only the device-wide
  // capabilities count.
  n.capability.capabilities = caps | V4L2_CAP_DEVICE_CAPS;
  n.capability.device_caps = caps;
  n.formats = std::move(formats);
  return n;
}

TEST(V4l2Answers, CaptureAndOutputNodesAreDevicesOthersAreNot) {
  struct Case {
    uint32_t caps;
    const char *device_class;  // NULL: no device
  };
  // A node needs exactly one direction. Capture or output alone gives a source or a sink, in the
  // multi-planar form too. Memory-to-memory nodes, nodes with both directions and metadata nodes
  // give no device.
  const Case cases[] = {
      {V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, "Video/Source"},
      {V4L2_CAP_VIDEO_CAPTURE_MPLANE, "Video/Source"},
      {V4L2_CAP_VIDEO_OUTPUT, "Video/Sink"},
      {V4L2_CAP_VIDEO_M2M, nullptr},
      {V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_OUTPUT, nullptr},
      {V4L2_CAP_META_CAPTURE, nullptr},
  };
  for (const Case &c : cases) {
    const std::optional<DeviceDescription> d = describe_v4l2(node(c.caps), "/dev/video2");
    EXPECT_EQ(d.has_value(), c.device_class != nullptr) << std::hex << c.caps;
    // The check above does not end the test on a mismatch, so the optional is tested again before
    // it is read.
    if (d && c.device_class) {
      EXPECT_EQ(d->device_class, c.device_class);
    }
  }
  // Without node capabilities the device-wide ones count.
  V4l2Node old = node(0);
  // Overwrites the flag that node() set, so the zero in device_caps must not be taken as a node
  // without abilities.
  old.capability.capabilities = V4L2_CAP_VIDEO_CAPTURE;
  EXPECT_TRUE(describe_v4l2(old, "/dev/video0").has_value());
}

TEST(V4l2Answers, DescriptionNamesTheDriverTextsAndKnownFormats) {
  // The format comes without frame sizes, so the expected caps are the bare media type with no
  // width or height.
  const std::optional<DeviceDescription> d = describe_v4l2(node(V4L2_CAP_VIDEO_CAPTURE, {{V4L2_PIX_FMT_MJPEG, {}}}),
                                                           "/dev/video0");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->key, "v4l2:/dev/video0");
  EXPECT_EQ(d->display_name, "Integrated Camera: Integrated C");
  EXPECT_EQ(d->caps, "image/jpeg");
  // The capabilities are compared as unsigned decimals. V4L2_CAP_DEVICE_CAPS is the top bit, so
  // with video capture the value is 2147483649, which would not fit an int.
  EXPECT_EQ(d->properties,
            "properties, device.api=(string)v4l2, device.path=(string)/dev/video0, "
            "v4l2.device.driver=(string)uvcvideo, v4l2.device.card=(string)\"Integrated Camera: Integrated C\", "
            "v4l2.device.bus_info=(string)usb-0000:00:14.0-8, v4l2.device.version=(string)6.1.12, "
            "v4l2.device.capabilities=(uint)" +
                std::to_string(V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_DEVICE_CAPS) +
                ", v4l2.device.device_caps=(uint)" + std::to_string(V4L2_CAP_VIDEO_CAPTURE));
}

// Covers both ways a driver can state its sizes. Discrete sizes become one structure each, a
// stepwise answer becomes one structure with ranges.
TEST(V4l2Answers, EachFrameSizeOfAKnownFormatIsACapsStructure) {
  V4l2FrameSizes discrete;
  discrete.discrete = {{640, 480}, {1280, 720}};
  V4l2FrameSizes stepwise;
  // The two steps differ on purpose: a step of 8 has to show up as the third number of the range,
  // while a step of 1 is left out.
  stepwise.min_width = 16, stepwise.max_width = 1920, stepwise.step_width = 8;
  stepwise.min_height = 16, stepwise.max_height = 1080, stepwise.step_height = 1;
  struct Case {
    std::vector<V4l2Format> formats;
    std::string caps;
  };
  // The third case has two formats with two sizes each. Both formats map to image/jpeg, so the
  // four structures shrink to two.
  const Case cases[] = {
      {{{V4L2_PIX_FMT_YUYV, discrete}},
       "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480; "
       "video/x-raw, format=(string)YUY2, width=(int)1280, height=(int)720"},
      {{{V4L2_PIX_FMT_NV12, stepwise}},
       "video/x-raw, format=(string)NV12, width=(int)[ 16, 1920, 8 ], height=(int)[ 16, 1080 ]"},
      {{{V4L2_PIX_FMT_MJPEG, discrete}, {V4L2_PIX_FMT_JPEG, discrete}},  // one set of caps for both
       "image/jpeg, width=(int)640, height=(int)480; image/jpeg, width=(int)1280, height=(int)720"},
      {{{v4l2_fourcc('Z', 'Z', 'Z', 'Z'), discrete}, {V4L2_PIX_FMT_H264, {}}},  // unknown codes are left out
       "video/x-h264, stream-format=(string)byte-stream"},
      {{}, ""},  // no format known: no caps
  };
  for (const Case &c : cases) {
    const std::optional<DeviceDescription> d = describe_v4l2(node(V4L2_CAP_VIDEO_CAPTURE, c.formats), "/dev/video0");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->caps, c.caps);
    // Empty caps text stands for no known format and is not parsed.
    if (!c.caps.empty()) {
      g_autoptr(TlxCaps) caps = tlx_caps_from_string(c.caps.c_str());
      EXPECT_NE(caps, nullptr) << c.caps;  // the text is caps the framework reads
    }
  }
}

TEST(V4l2Answers, NodesThatAreNoV4l2DevicesAreRefusedByTheDriverQuery) {
  tlx::test::TempDir temp;
  // The name passes for a video node, so only the driver query can tell that this is none.
  tlx::test::write_file(temp / "video0", "not a device");
  EXPECT_FALSE(query_v4l2_node((temp / "video0").string()).has_value());  // ENOTTY from a regular file
  EXPECT_FALSE(query_v4l2_node("/dev/null").has_value());                 // a character device, not V4L2
  EXPECT_FALSE(query_v4l2_node((temp / "video9").string()).has_value());  // missing
}

// --- the provider over a tree in the kernel's layout

class SystemProviderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string path = std::string(TLX_BINARY_DIR) + "/plugins";
    // Both variables are set before the framework is initialized, so they are in place when it
    // starts. The last argument replaces values that come from the caller's environment.
    setenv("TLX_PLUGIN_PATH", path.c_str(), 1);
    setenv("TLX_REGISTRY_FORK", "no", 1);
    ASSERT_TRUE(tlx_init_check(nullptr, nullptr, nullptr));
  }

  // Lays out a tree with exactly one device to find. The cards text names two cards, but the pcm
  // text has a line for the first one only, and video0 is no V4L2 node.
  void SetUp() override {
    fs::create_directories(root_ / "proc/asound");
    fs::create_directories(root_ / "dev/snd");
    tlx::test::write_file(root_ / "proc/asound/cards", kCards);
    tlx::test::write_file(root_ / "proc/asound/pcm", "00-00: ALC892 Analog : ALC892 Analog : playback 1\n");
    tlx::test::write_file(root_ / "dev/snd/pcmC0D0p", "");
    tlx::test::write_file(root_ / "dev/video0", "a regular file: the driver query refuses it");
    // Has to be set before the monitor is started, because the provider reads the root at its
    // start and keeps it.
    setenv("TLX_DEVICE_ROOT", root_.c_str(), 1);
    monitor_ = tlx_devices_new();
    bus_ = tlx_devices_get_bus(monitor_);
  }

  // The monitor is stopped before its reference is dropped. Clearing the variable keeps this
  // test's folder, which goes with the fixture, from being used as the root by later tests.
  void TearDown() override {
    tlx_devices_stop(monitor_);
    tlx_object_unref(monitor_);
    tlx_object_unref(bus_);
    unsetenv("TLX_DEVICE_ROOT");
  }

  // "added <name>", "removed <name>", "started" or "none" after ten seconds.
  std::string next() {
    TlxMessage *message = tlx::test::next_message(bus_);
    if (message == nullptr) return "none";
    // Stays null for messages that carry no device; those are named by their type alone, as in
    // "device-monitor-started".
    TlxDevice *device = nullptr;
    std::string text;
    if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_DEVICE_ADDED) {
      tlx_message_parse_device_added(message, &device);
      text = "added ";
    } else if (TLX_MESSAGE_TYPE(message) == TLX_MESSAGE_DEVICE_REMOVED) {
      tlx_message_parse_device_removed(message, &device);
      text = "removed ";
    } else {
      text = TLX_MESSAGE_TYPE_NAME(message);
    }
    if (device != nullptr) {
      g_autofree gchar *name = tlx_device_get_display_name(device);
      text += name;
      // The device taken from the message is a reference of our own, to be dropped here.
      tlx_object_unref(device);
    }
    tlx_message_unref(message);
    return text;
  }

  // Has to be declared before root_, whose initializer uses it: members are initialized in the
  // order of declaration.
  tlx::test::TempDir temp_;
  fs::path root_ = temp_ / "root";
  TlxDevices *monitor_ = nullptr;
  TlxBus *bus_ = nullptr;
};

TEST_F(SystemProviderTest, ListsTheTreeAndFollowsNodesComingAndGoing) {
  ASSERT_TRUE(tlx_devices_start(monitor_));
  // Devices present at the start are announced before the message that the monitor has started.
  EXPECT_EQ(next(), "added HDA Intel PCH: ALC892 Analog");
  EXPECT_EQ(next(), "device-monitor-started");

  // A second card: the kernel lists it, then its node appears.
  tlx::test::write_file(root_ / "proc/asound/pcm",
                        "00-00: ALC892 Analog : ALC892 Analog : playback 1\n01-00: USB Audio : USB Audio : capture 1\n");
  // The provider does not watch proc/asound, so the rewritten pcm text alone causes nothing.
  // Creating the node triggers the rescan, which needs the new line to be there already; with the
  // two writes swapped, the rescan could miss the card.
  tlx::test::write_file(root_ / "dev/snd/pcmC1D0c", "");
  EXPECT_EQ(next(), "added USB Audio Device: USB Audio");

  // The pcm text still lists this PCM. It goes because its node is missing from the next scan.
  fs::remove(root_ / "dev/snd/pcmC0D0p");
  EXPECT_EQ(next(), "removed HDA Intel PCH: ALC892 Analog");
}

TEST_F(SystemProviderTest, SoundFolderMadeAfterTheStartIsFollowedToo) {
  // With the folder gone, its watch fails at the start and the scan finds no node, so the first
  // message is the one for the start itself.
  fs::remove_all(root_ / "dev/snd");
  ASSERT_TRUE(tlx_devices_start(monitor_));
  EXPECT_EQ(next(), "device-monitor-started");
  // Seen through the watch on dev, which makes the provider add the one on dev/snd.
  fs::create_directories(root_ / "dev/snd");
  // May come before or after that new watch is set. In the first case the rescan after the
  // folder's event finds the node, in the second the node has an event of its own, so the test
  // does not depend on timing.
  tlx::test::write_file(root_ / "dev/snd/pcmC0D0p", "");
  EXPECT_EQ(next(), "added HDA Intel PCH: ALC892 Analog");
}

TEST(SystemRoot, JoinsPathsBelowTheRoot) {
  EXPECT_EQ(below("/", "/dev"), "/dev");
  EXPECT_EQ(below("/tmp/t/", "/dev/snd"), "/tmp/t/dev/snd");
  // Removes a value left in the environment, so that the default is what is tested.
  unsetenv("TLX_DEVICE_ROOT");
  EXPECT_EQ(device_root(), "/");
  // A variable that is set but empty has to count as not set.
  setenv("TLX_DEVICE_ROOT", "", 1);
  EXPECT_EQ(device_root(), "/");
}

}  // namespace
