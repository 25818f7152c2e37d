// A frei0r host that renders a fixed set of mixes through one transition
// module and writes what the module said and made to a file: its
// description, then per case the frame size, the position and every output
// pixel. Built for Windows and for Linux from this one file, so that the two
// files of one module can be compared byte for byte. Frames lie against
// inaccessible pages on both sides, so that a read or write past a frame's
// end ends the run.
//
// Usage: frei0r-render MODULE OUTPUT
#include "frei0r_api.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The nine entry points, typed as frei0r.h declares them.
struct Entry {
  // Each slot stays null until bind_all fills it. decltype only reads the declaration's type, so
  // the host needs no link-time definition of these functions.
  decltype(&f0r_init) init = nullptr;
  decltype(&f0r_deinit) deinit = nullptr;
  decltype(&f0r_get_plugin_info) get_plugin_info = nullptr;
  decltype(&f0r_get_param_info) get_param_info = nullptr;
  decltype(&f0r_construct) construct = nullptr;
  decltype(&f0r_destruct) destruct = nullptr;
  decltype(&f0r_set_param_value) set_param_value = nullptr;
  decltype(&f0r_get_param_value) get_param_value = nullptr;
  decltype(&f0r_update2) update2 = nullptr;
};

#ifdef _WIN32
using Module = HMODULE;
Module open_module(const char *path) { return LoadLibraryA(path); }
// GetProcAddress returns a function pointer type; casting it to void * gives bind the same
// signature that dlsym offers.
void *symbol(Module module, const char *name) { return reinterpret_cast<void *>(GetProcAddress(module, name)); }
// GetLastError holds the thread's latest error, so call this straight after open_module fails,
// before another system call replaces it.
std::string load_error() { return "LoadLibrary failed, system error " + std::to_string(GetLastError()); }

size_t page_size() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}
// The pages are committed at once, so make_accessible only has to change their protection.
char *reserve_inaccessible(size_t bytes) {
  return static_cast<char *>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
}
bool make_accessible(char *start, size_t bytes) {
  // VirtualProtect fails without a place to store the old protection, even though the value is not
  // used here.
  DWORD old = 0;
  return VirtualProtect(start, bytes, PAGE_READWRITE, &old) != 0;
}
// MEM_RELEASE demands a size of zero and the exact base address of the reservation, hence the
// ignored parameter.
void release(char *start, size_t) { VirtualFree(start, 0, MEM_RELEASE); }
#else
using Module = void *;
Module open_module(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void *symbol(Module module, const char *name) { return dlsym(module, name); }
// Valid only after a failed dlopen: dlerror returns null when no error is pending, and a
// std::string cannot be built from null.
std::string load_error() { return dlerror(); }

size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
char *reserve_inaccessible(size_t bytes) {
  void *mapping = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, which is not null, so it is mapped to the null that
  // GuardedFrame tests for.
  return mapping == MAP_FAILED ? nullptr : static_cast<char *>(mapping);
}
bool make_accessible(char *start, size_t bytes) { return mprotect(start, bytes, PROT_READ | PROT_WRITE) == 0; }
void release(char *start, size_t bytes) { munmap(start, bytes); }
#endif

template <typename Function>
bool bind(Module module, const char *name, Function &slot) {
  void *address = symbol(module, name);
  if (address == nullptr) {
    std::fprintf(stderr, "frei0r-render: missing entry point %s\n", name);
    return false;
  }
  // Function is deduced from the slot, so the cast follows the type in Entry. On failure the slot
  // is left as it was.
  slot = reinterpret_cast<Function>(address);
  return true;
}

bool bind_all(Module module, Entry &e) {
  // The chain stops at the first missing name, so one message is printed and later slots stay
  // null.
  return bind(module, "f0r_init", e.init) && bind(module, "f0r_deinit", e.deinit) &&
         bind(module, "f0r_get_plugin_info", e.get_plugin_info) &&
         bind(module, "f0r_get_param_info", e.get_param_info) && bind(module, "f0r_construct", e.construct) &&
         bind(module, "f0r_destruct", e.destruct) && bind(module, "f0r_set_param_value", e.set_param_value) &&
         bind(module, "f0r_get_param_value", e.get_param_value) && bind(module, "f0r_update2", e.update2);
}

// Pixels that end where an inaccessible page begins; 16-byte aligned.
class GuardedFrame {
 public:
  explicit GuardedFrame(size_t pixels) {
    const size_t page = page_size();
    // Rounding to 16 keeps the start aligned, because the frame is placed backwards from a page
    // boundary. A 7x5 frame has 35 pixels, 140 bytes, rounded to 144.
    const size_t bytes = (pixels * 4 + 15) / 16 * 16;
    const size_t body = (bytes + page - 1) / page * page;
    // One page on either side of the body keeps its no-access protection.
    size_ = body + 2 * page;
    mapping_ = reserve_inaccessible(size_);
    if (mapping_ == nullptr || !make_accessible(mapping_ + page, body)) {
      std::fprintf(stderr, "frei0r-render: cannot map a frame\n");
      std::exit(2);
    }
    // With 4096-byte pages, a 1x1 frame has bytes 16 and body 4096, so its pixel starts at offset
    // 8176, 16 bytes before the closing guard page at 8192.
    pixels_ = reinterpret_cast<uint32_t *>(mapping_ + page + body - bytes);
  }
  ~GuardedFrame() { release(mapping_, size_); }
  GuardedFrame(const GuardedFrame &) = delete;
  GuardedFrame &operator=(const GuardedFrame &) = delete;
  uint32_t *data() const { return pixels_; }

 private:
  char *mapping_ = nullptr;
  size_t size_ = 0;
  uint32_t *pixels_ = nullptr;
};

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void put_text(std::FILE *out, const char *label, const char *text) {
  std::fprintf(out, "%s: %s\n", label, text ? text : "(none)");
}

void describe(const Entry &e, std::FILE *out) {
  // Zeroed first, so a field the module leaves unset prints as "(none)" or 0 instead of stray
  // memory.
  f0r_plugin_info_t info{};
  e.get_plugin_info(&info);
  put_text(out, "name", info.name);
  put_text(out, "author", info.author);
  put_text(out, "explanation", info.explanation);
  std::fprintf(out, "type %d model %d frei0r %d version %d.%d params %d\n", info.plugin_type, info.color_model,
               info.frei0r_version, info.major_version, info.minor_version, info.num_params);
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    e.get_param_info(&param, i);
    put_text(out, "param", param.name);
    put_text(out, "param explanation", param.explanation);
    std::fprintf(out, "param type %d\n", param.type);
  }
}

// A fixed pseudo-random sequence, the same on every system.
uint32_t next(uint32_t &state) {
  // The state must not be zero, since shifts and xors would keep it zero for good.
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// One mix of two frames; the output is first filled with a value no
// transition makes, so that a pixel left unwritten shows.
bool render_case(const Entry &e, unsigned width, unsigned height, double position, uint32_t seed, std::FILE *out) {
  // Widened before multiplying, so the product is computed in size_t.
  const size_t pixels = static_cast<size_t>(width) * height;
  GuardedFrame first(pixels), second(pixels), result(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    // The two frames draw alternately from one sequence; changing this order changes every case's
    // input. The seed is a by-value copy, so a case depends only on its own seed.
    first.data()[i] = next(seed);
    second.data()[i] = next(seed);
    result.data()[i] = 0xDEADBEEF;
  }
  f0r_instance_t instance = e.construct(width, height);
  if (instance == nullptr) {
    std::fprintf(stderr, "frei0r-render: construct %ux%u failed\n", width, height);
    return false;
  }
  double value = position;
  e.set_param_value(instance, &value, 0);
  // No tested position is -1, so a kept value of -1 shows that the module stored nothing.
  double kept = -1;
  e.get_param_value(instance, &kept, 0);
  e.update2(instance, 0.0, first.data(), second.data(), nullptr, result.data());
  e.destruct(instance);
  // Seventeen significant digits identify a double exactly, so even a last-bit difference in the
  // kept value shows up.
  std::fprintf(out, "case %ux%u position %.17g kept %.17g\n", width, height, position, kept);
  return std::fwrite(result.data(), 4, pixels, out) == pixels && std::fputc('\n', out) != EOF;
}

struct Size {
  unsigned width, height;
};

bool render_all(const Entry &e, std::FILE *out) {
  const Size sizes[] = {{1, 1}, {2, 3}, {7, 5}, {16, 9}, {33, 17}, {64, 48}, {101, 37}, {1, 50}, {320, 240}};
  // Values below 0 and above 1 are included to record what the module keeps and draws outside the
  // usual range.
  const double positions[] = {-0.5, 0.0, 0.001, 0.1, 0.25, 1.0 / 3.0, 0.5, 0.7501, 0.999, 1.0, 1.5};
  uint32_t seed = 0x2545F491;
  for (const Size &size : sizes) {
    for (double position : positions) {
      // Nine sizes times eleven positions give 99 cases, each with its own seed. The first failure
      // ends the run.
      if (!render_case(e, size.width, size.height, position, seed++, out)) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frei0r-render MODULE OUTPUT\n");
    return 2;
  }
  Module module = open_module(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "frei0r-render: %s: %s\n", argv[1], load_error().c_str());
    return 1;
  }
  Entry entry;
  // Binding comes before the output is opened, because "wb" truncates: a module lacking an entry
  // point leaves an earlier result intact.
  if (!bind_all(module, entry)) return 1;
  // Binary mode matters on Windows, where text mode would expand each 0x0A byte within the pixels
  // to two bytes.
  File out(std::fopen(argv[2], "wb"));
  if (!out) {
    std::fprintf(stderr, "frei0r-render: cannot write %s\n", argv[2]);
    return 1;
  }
  if (entry.init() != 1) {
    std::fprintf(stderr, "frei0r-render: f0r_init failed\n");
    return 1;
  }
  describe(entry, out.get());
  bool rendered = render_all(entry, out.get());
  // Runs even when a case failed, and only after render_case has destroyed its instance.
  entry.deinit();
  // Flushed explicitly because FileCloser discards the result of fclose, so a late write error
  // would otherwise not reach the exit status.
  if (!rendered || std::fflush(out.get()) != 0) return 1;
  return 0;
}
