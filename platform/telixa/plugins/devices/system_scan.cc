/*
 * Gathers device descriptions from a folder tree laid out like the running system. The ALSA part
 * hands the /proc/asound texts and the names in dev/snd to describe_alsa; the video part finds the
 * video nodes by name and asks each one what it is. What cannot be read counts as empty, so a
 * system without sound or video gives a shorter list and no error.
 */
#include "system_scan.h"

#include <glib.h>

#include <algorithm>
#include <cstdlib>

#include "alsa_pcm.h"
#include "v4l2_node.h"

namespace tlx::sysdev {

namespace {

std::string read_text(const std::string &path) {
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return "";
  std::string text(contents, length);
  g_free(contents);
  return text;
}

// A folder that cannot be opened gives no names. For dev/snd this means no ALSA devices at all,
// whatever the pcm text lists.
std::vector<std::string> names_in(const std::string &folder) {
  std::vector<std::string> names;
  GDir *dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (dir == nullptr) return names;
  while (const gchar *name = g_dir_read_name(dir)) names.emplace_back(name);
  g_dir_close(dir);
  return names;
}

// The N of "video<N>", or -1 for other names.
int video_number(const std::string &name) {
  // The prefix alone, five characters, is no node name. "video10" gives 10, "video1a" gives -1.
  if (name.rfind("video", 0) != 0 || name.size() == 5) return -1;
  for (size_t i = 5; i < name.size(); ++i) {
    if (!g_ascii_isdigit(name[i])) return -1;
  }
  return std::atoi(name.c_str() + 5);
}

std::vector<DeviceDescription> scan_alsa(const std::string &root) {
  const std::string node_folder = below(root, "/dev/snd");
  return describe_alsa(parse_alsa_cards(read_text(below(root, "/proc/asound/cards"))),
                       parse_alsa_pcms(read_text(below(root, "/proc/asound/pcm"))), node_folder,
                       names_in(node_folder));
}

std::vector<DeviceDescription> scan_video(const std::string &root) {
  std::vector<int> numbers;
  for (const std::string &name : names_in(below(root, "/dev"))) {
    if (const int n = video_number(name); n >= 0) numbers.push_back(n);
  }
  // Directory order is arbitrary. Sorting numbers instead of names puts video2 before video10.
  std::sort(numbers.begin(), numbers.end());
  std::vector<DeviceDescription> devices;
  for (int n : numbers) {
    const std::string path = below(root, "/dev/video" + std::to_string(n));
    const std::optional<V4l2Node> node = query_v4l2_node(path);
    // A name is no proof of a V4L2 device; nodes that do not answer the query are passed over.
    if (!node) continue;
    if (std::optional<DeviceDescription> device = describe_v4l2(*node, path)) devices.push_back(*device);
  }
  return devices;
}

}  // namespace

std::string device_root() {
  const gchar *root = g_getenv("TLX_DEVICE_ROOT");
  return root != nullptr && *root != '\0' ? root : "/";
}

std::string below(const std::string &root, const std::string &path) {
  // Trailing slashes go because path brings its own: "/" shrinks to the empty string and "/tmp/t/"
  // to "/tmp/t".
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

std::vector<DeviceDescription> scan_system(const std::string &root) {
  std::vector<DeviceDescription> devices = scan_alsa(root);
  std::vector<DeviceDescription> video = scan_video(root);
  devices.insert(devices.end(), video.begin(), video.end());
  return devices;
}

}  // namespace tlx::sysdev
