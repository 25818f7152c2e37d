// Machine queries: processor name, family/model/stepping and data cache
// sizes. On x86-64 they come from CPUID, on ARM64 from the main ID register
// the kernel exposes; caches fall back to sysfs. Unknown values are 0 and an
// unknown name is "unknown".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "internal.h"

namespace krn {

namespace {

// Collects the processor's identity and data cache sizes once per process and serves them from one
// shared record. The first query runs machine(), which lets the architecture's own routine fill
// the record and then has sysfs fill the cache levels still at 0. That order gives CPUID sizes
// priority over sysfs. Afterwards the record is only read, so the queries need no lock.
struct MachineInfo {
  int cache[3] = {0, 0, 0};
  int family = 0, model = 0, stepping = 0;
  std::string name = "unknown";
};

std::string read_line(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The suffix is whatever character follows the digits: "32K" gives 32 * 1024 = 32768 and "2M"
// gives 2097152. Text without digits gives 0.
int parse_cache_size(const std::string &text) {
  if (text.empty()) return 0;
  char *end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (end && (*end == 'K' || *end == 'k')) v *= 1024;
  if (end && (*end == 'M' || *end == 'm')) v *= 1024 * 1024;
  return static_cast<int>(v);
}

// /sys/devices/system/cpu/cpu0/cache/indexN/{level,type,size}
void caches_from_sysfs(MachineInfo &info) {
  for (int i = 0; i < 8; ++i) {
    const std::string dir = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(i) + "/";
    const std::string level = read_line(dir + "level");
    // A missing index directory reads as an empty level and is skipped, so the loop needs no count
    // of the caches.
    if (level.empty()) continue;
    const std::string type = read_line(dir + "type");
    const int l = std::atoi(level.c_str());
    if (l < 1 || l > 3 || type == "Instruction") continue;
    // The first data or unified cache found for a level wins, and a size already set by CPUID is
    // kept.
    if (info.cache[l - 1] == 0) info.cache[l - 1] = parse_cache_size(read_line(dir + "size"));
  }
}

#if defined(__x86_64__) || defined(__i386__)
void identify_x86(MachineInfo &info) {
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return;
  const unsigned max_leaf = a;
  char vendor[13] = {};
  // Leaf 0 returns the vendor text in the register order EBX, EDX, ECX, and the 13th byte stays
  // zero as terminator.
  std::memcpy(vendor, &b, 4);
  std::memcpy(vendor + 4, &d, 4);
  std::memcpy(vendor + 8, &c, 4);
  info.name = vendor;
  __get_cpuid(1, &a, &b, &c, &d);
  const int base_family = (a >> 8) & 0xf;
  const int base_model = (a >> 4) & 0xf;
  info.stepping = a & 0xf;
  // The extended family is added only when the base is 15: base 15 with extended 8 gives 23.
  info.family = base_family == 0xf ? base_family + ((a >> 20) & 0xff) : base_family;
  // The extended model forms the high four bits for families 6 and 15, so extended 9 with base 14
  // gives 0x9e, or 158.
  info.model = (base_family == 6 || base_family == 0xf) ? (((a >> 16) & 0xf) << 4) | base_model
                                                         : base_model;
  __get_cpuid(0x80000000, &a, &b, &c, &d);
  const unsigned max_ext = a;
  if (max_ext >= 0x80000004) {
    unsigned regs[12];
    for (unsigned leaf = 0; leaf < 3; ++leaf)
      __get_cpuid(0x80000002 + leaf, &regs[leaf * 4], &regs[leaf * 4 + 1], &regs[leaf * 4 + 2],
                  &regs[leaf * 4 + 3]);
    // Three leaves of four registers give 48 bytes; the 49th guarantees a terminator. Padding
    // spaces are then trimmed, and an all-blank brand leaves the vendor as the name.
    char brand[49] = {};
    std::memcpy(brand, regs, 48);
    std::string s = brand;
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    if (!s.empty()) info.name = s;
  }
  // Deterministic cache parameters: leaf 4 (Intel) or 0x8000001D (AMD).
  const bool amd = std::strcmp(vendor, "AuthenticAMD") == 0;
  const unsigned cache_leaf = amd ? 0x8000001D : 4;
  if ((amd && max_ext >= 0x8000001D) || (!amd && max_leaf >= 4)) {
    for (unsigned sub = 0; sub < 16; ++sub) {
      __cpuid_count(cache_leaf, sub, a, b, c, d);
      const unsigned type = a & 0x1f;  // 1 data, 2 instruction, 3 unified
      if (type == 0) break;
      const int level = (a >> 5) & 0x7;
      if (type == 2 || level < 1 || level > 3) continue;
      // CPUID stores each factor minus one: 8 ways, 1 partition, 64-byte lines and 64 sets
      // multiply to 32768 bytes. The product is 64-bit so that the check below can reject sizes
      // that don't fit an int.
      const long long size = static_cast<long long>(((b >> 22) & 0x3ff) + 1) *
                             (((b >> 12) & 0x3ff) + 1) * ((b & 0xfff) + 1) * (c + 1);
      if (info.cache[level - 1] == 0 && size < (1ll << 31)) info.cache[level - 1] = static_cast<int>(size);
    }
  }
}
#endif

#if defined(__aarch64__)
void identify_arm64(MachineInfo &info) {
  const std::string midr_text =
      read_line("/sys/devices/system/cpu/cpu0/regs/identification/midr_el1");
  if (midr_text.empty()) return;
  const unsigned long midr = std::strtoul(midr_text.c_str(), nullptr, 16);
  const unsigned implementer = (midr >> 24) & 0xff;
  const unsigned part = (midr >> 4) & 0xfff;
  info.family = 8;
  info.model = static_cast<int>(part);
  // Variant and revision share one number, variant in the high four bits: variant 1 revision 2
  // gives 0x12, or 18.
  info.stepping = static_cast<int>((((midr >> 20) & 0xf) << 4) | (midr & 0xf));
  char name[64];
  std::snprintf(name, sizeof name, "ARMv8 implementer 0x%02x part 0x%03x", implementer, part);
  info.name = name;
}
#endif

const MachineInfo &machine() {
  static MachineInfo info;
  static std::once_flag once;
  // call_once makes concurrent first callers wait until the record is complete. The lambda needs
  // no capture because info is static.
  std::call_once(once, [] {
#if defined(__x86_64__) || defined(__i386__)
    identify_x86(info);
#elif defined(__aarch64__)
    identify_arm64(info);
#endif
    caches_from_sysfs(info);
  });
  return info;
}

}  // namespace

}  // namespace krn

extern "C" {

// Each output pointer may be null when the caller doesn't want that level.
void krn_get_data_cache_sizes(int *level1, int *level2, int *level3) {
  const krn::MachineInfo &m = krn::machine();
  if (level1) *level1 = m.cache[0];
  if (level2) *level2 = m.cache[1];
  if (level3) *level3 = m.cache[2];
}

void krn_get_cpu_family_model_stepping(int *family, int *model, int *stepping) {
  const krn::MachineInfo &m = krn::machine();
  if (family) *family = m.family;
  if (model) *model = m.model;
  if (stepping) *stepping = m.stepping;
}

// The pointer refers to the shared record, so the caller must not free it.
const char *krn_get_cpu_name(void) { return krn::machine().name.c_str(); }

}  // extern "C"
