// tlx-devices over the system device provider: a tree in the kernel's
// layout (TLX_DEVICE_ROOT) is listed in full; without the variable the
// tool lists this machine's devices, often none, and ends with 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tlx::test::BytesEqual;

// Gives each test a temporary folder with its own plugin directory, registry and device tree, so
// no registry is carried over from another test or from the user.
class SystemDevicesToolTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(plugins_);
    // The plugin folder holds this single link, so the tool finds no other plugin through
    // TLX_PLUGIN_PATH. The link keeps the plugin's own file name.
    fs::create_symlink(PROGRAM_SYSDEVICES, plugins_ / fs::path(PROGRAM_SYSDEVICES).filename());
    fs::create_directories(root_ / "proc/asound");
    fs::create_directories(root_ / "dev/snd");
  }

  // Runs the tool without arguments. The device tree is named only when with_root is true;
  // otherwise the tool looks at the machine itself.
  tlx::test::RunResult run(bool with_root) {
    tlx::test::RunOptions options;
    options.env["TLX_PLUGIN_PATH"] = plugins_.string();
    options.env["TLX_REGISTRY"] = (temp_ / "registry.bin").string();
    options.env["TLX_LOAD_WORKER"] = PROGRAM_TLX_LOAD_WORKER;
    options.env["TLX_DEBUG"] = std::nullopt;
    // Both arms need one type, and a plain string and nullopt have none in common, hence the
    // explicit optional.
    options.env["TLX_DEVICE_ROOT"] = with_root ? std::optional<std::string>(root_.string()) : std::nullopt;
    return tlx::test::run_program(PROGRAM_TLX_DEVICES, {}, options);
  }

  // Must stay declared before plugins_ and root_: members are initialized in declaration order,
  // and both paths are built from it.
  tlx::test::TempDir temp_;
  fs::path plugins_ = temp_ / "plugins";
  fs::path root_ = temp_ / "root";
};

TEST_F(SystemDevicesToolTest, ListsTheSoundDevicesOfAKernelTree) {
  tlx::test::write_file(root_ / "proc/asound/cards",
                        " 0 [Device         ]: USB-Audio - USB Audio Device\n"
                        "                      Generic USB Audio Device at usb-0000:00:14.0-2, full speed\n");
  // "00-00" is card 0, device 0, which the report shows as alsa.card and alsa.device.
  tlx::test::write_file(root_ / "proc/asound/pcm", "00-00: USB Audio : USB Audio : playback 1 : capture 1\n");
  // Only the capture node exists, so a single Audio/Source is expected although the pcm line also
  // names a playback side.
  tlx::test::write_file(root_ / "dev/snd/pcmC0D0c", "");
  tlx::test::write_file(root_ / "dev/snd/controlC0", "");
  // Not a V4L2 node: the driver query refuses a regular file, so no device.
  tlx::test::write_file(root_ / "dev/video0", "");
  // The temporary folder differs from run to run, so the expected device.path is put together
  // here.
  const std::string node = (root_ / "dev/snd/pcmC0D0c").string();
  const tlx::test::RunResult result = run(true);
  EXPECT_TRUE(BytesEqual("Probing devices...\n\n"
                         "\nDevice found:\n\n"
                         "\tname  : USB Audio Device: USB Audio\n"
                         "\tclass : Audio/Source\n"
                         "\tcaps  : audio/x-raw\n"
                         "\tproperties:\n"
                         "\t\tdevice.api = alsa\n"
                         "\t\tdevice.path = " + node + "\n"
                         "\t\talsa.card = 0 (gint)\n"
                         "\t\talsa.device = 0 (gint)\n"
                         "\t\talsa.id = USB Audio\n"
                         "\t\talsa.name = USB Audio\n"
                         "\t\talsa.card_name = USB Audio Device\n"
                         "\t\talsa.subdevices = 1 (0x00000001) (guint)\n"
                         "\t\talsa.driver = USB-Audio\n"
                         "\t\talsa.long_card_name = Generic USB Audio Device at usb-0000:00:14.0-2, full speed\n"
                         "\ttlx-run (unknown) ! ...\n"
                         "\n",
                         result.out));
  // The refused dev/video0 must not leave a message either.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(SystemDevicesToolTest, ThisMachinesDevicesEndWithZero) {
  const tlx::test::RunResult result = run(false);
  // With position 0, rfind can match only at the very start, so this checks the prefix alone; what
  // follows depends on the machine's devices.
  EXPECT_EQ(result.out.rfind("Probing devices...\n\n", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
