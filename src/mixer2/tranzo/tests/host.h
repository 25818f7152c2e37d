// A frei0r host for the tests: loads a plug-in module by file, binds its
// nine entry points by name, and runs updates on frames that sit against
// inaccessible guard pages.
#pragma once

#include "../frei0r_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tranzo::test {

class Plugin {
 public:
  // Loads path; on failure error() says why and every call below is unusable.
  explicit Plugin(const std::string &path);
  ~Plugin();
  Plugin(const Plugin &) = delete;
  Plugin &operator=(const Plugin &) = delete;

  const std::string &error() const { return error_; }

  int (*init)(void) = nullptr;
  void (*deinit)(void) = nullptr;
  void (*get_plugin_info)(f0r_plugin_info_t *) = nullptr;
  void (*get_param_info)(f0r_param_info_t *, int) = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*set_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*get_param_value)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update2)(f0r_instance_t, double, const uint32_t *, const uint32_t *, const uint32_t *,
                  uint32_t *) = nullptr;

 private:
  void *handle_ = nullptr;
  std::string error_;
};

// Pixel storage placed so that reading or writing one byte past the end (or,
// with kAgainstStart, before the start) of the frame touches a PROT_NONE page.
class GuardedFrame {
 public:
  enum Placement { kAgainstEnd, kAgainstStart };
  GuardedFrame(size_t pixels, Placement placement);
  ~GuardedFrame();
  GuardedFrame(const GuardedFrame &) = delete;
  GuardedFrame &operator=(const GuardedFrame &) = delete;

  uint32_t *data() { return pixels_; }
  size_t size() const { return count_; }

 private:
  void *mapping_ = nullptr;
  size_t mapping_size_ = 0;
  uint32_t *pixels_ = nullptr;
  size_t count_ = 0;
};

// The path of a built transition module, e.g. "wipe-rect".
std::string module_path(const std::string &transition);

// Every transition name, in a fixed order.
const std::vector<std::string> &transition_names();

}  // namespace tranzo::test
