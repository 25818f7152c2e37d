/*
 * Loads a transition module with dlopen and fills a table of function pointers from its symbols,
 * so that tests can call it as a host would. A failed load or lookup leaves its reason in the
 * error string, which callers must find empty before they use the pointers. Pixel buffers come
 * from page mappings with an inaccessible page on either side, so a stray access faults at once.
 */
#include "host.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace tranzo::test {

namespace {

template <typename Function>
bool bind(void *handle, const char *name, Function &slot, std::string &error) {
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    error = std::string("missing entry point ") + name;
    return false;
  }
  slot = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

Plugin::Plugin(const std::string &path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    error_ = dlerror();
    return;
  }
  // The chain stops at the first missing symbol: error_ names that one, and the pointers after it
  // stay null. The handle stays open for the destructor to close.
  bind(handle_, "f0r_init", init, error_) && bind(handle_, "f0r_deinit", deinit, error_) &&
      bind(handle_, "f0r_get_plugin_info", get_plugin_info, error_) &&
      bind(handle_, "f0r_get_param_info", get_param_info, error_) &&
      bind(handle_, "f0r_construct", construct, error_) &&
      bind(handle_, "f0r_destruct", destruct, error_) &&
      bind(handle_, "f0r_set_param_value", set_param_value, error_) &&
      bind(handle_, "f0r_get_param_value", get_param_value, error_) &&
      bind(handle_, "f0r_update2", update2, error_);
}

Plugin::~Plugin() {
  if (handle_ != nullptr) dlclose(handle_);
}

GuardedFrame::GuardedFrame(size_t pixels, Placement placement) : count_(pixels) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t bytes = pixels * 4;
  // Frames are 16-byte aligned, as hosts give them.
  const size_t rounded = (bytes + 15) / 16 * 16;
  // Rounded up to whole pages, because mprotect works on pages. The two extra pages of the mapping
  // stay PROT_NONE as guards.
  const size_t body = (rounded + page - 1) / page * page;
  mapping_size_ = body + 2 * page;
  mapping_ = mmap(nullptr, mapping_size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) std::abort();
  char *start = static_cast<char *>(mapping_) + page;
  if (mprotect(start, body, PROT_READ | PROT_WRITE) != 0) std::abort();
  // With 4096-byte pages, 10 pixels take 40 bytes, round to 48 and start 4048 bytes into the body,
  // which keeps the 16-byte alignment.
  char *frame = placement == kAgainstEnd ? start + body - rounded : start;
  pixels_ = reinterpret_cast<uint32_t *>(frame);
}

GuardedFrame::~GuardedFrame() { munmap(mapping_, mapping_size_); }

std::string module_path(const std::string &transition) {
  return std::string(TRANZO_MODULE_DIR) + "/tranzo_" + transition + ".so";
}

const std::vector<std::string> &transition_names() {
  static const std::vector<std::string> kNames = {
      "wipe-rect",  "wipe-circle", "wipe-barn-door-v", "wipe-barn-door-h",
      "wipe-left",  "wipe-right",  "wipe-down",        "wipe-up",
      "slide-down", "slide-up",    "slide-left",       "slide-right",
      "push-right", "push-left",   "push-down",        "push-up"};
  return kNames;
}

}  // namespace tranzo::test
