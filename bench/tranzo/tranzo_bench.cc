// Renders 1920x1080 and 3840x2160 frames with every transition at several
// positions and prints, per transition and size, the worst position's
// output bytes per second as a share of memcpy of one frame in the same run.
// Times are medians of single frames, and every frame an update renders is
// followed by one memcpy of a frame, timed alike, so that other work on the
// shared machine slows both the same. That memcpy runs on frames of its own,
// so neither finds in the cache what the other just touched.
//
//   tranzo_bench [frames per measurement [transition name ...]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrameSets = 4;  // rotated so the frames don't stay in cache

struct FrameSet {
  std::vector<uint32_t> in1, in2, out;
};

std::vector<FrameSet> make_frames(size_t pixels) {
  std::vector<FrameSet> sets(kFrameSets);
  std::mt19937 random(1);
  for (auto &s : sets) {
    s.in1.resize(pixels);
    s.in2.resize(pixels);
    s.out.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      s.in1[i] = random();
      s.in2[i] = random();
    }
  }
  return sets;
}

double seconds(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2),
                   times.end());
  return times[times.size() / 2];
}

// The median times of one frame of `body` and of one memcpy of a frame, the
// two taken in turn over `repeats` frames, rotating the sets. The memcpy
// copies between the separate `copies` sets: copying into the frames the
// next body uses would hand that body its input already in the cache.
struct Timing {
  double body, copy;
};

template <typename Body>
Timing time_frames(std::vector<FrameSet> &copy_sets, size_t pixels, Body body, int repeats) {
  body(0);  // warm up
  std::vector<double> bodies, copies;
  for (int i = 0; i < repeats; ++i) {
    const int set = i % kFrameSets;
    const auto start = Clock::now();
    body(set);
    const auto middle = Clock::now();
    std::memcpy(copy_sets[set].out.data(), copy_sets[set].in1.data(), pixels * 4);
    bodies.push_back(seconds(start, middle));
    copies.push_back(seconds(middle, Clock::now()));
  }
  return {median(bodies), median(copies)};
}

bool selected(const std::string &name, int argc, char **argv) {
  if (argc <= 2) return true;
  for (int i = 2; i < argc; ++i)
    if (name == argv[i]) return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const double kPositions[] = {0, 0.1, 0.25, 0.5, 0.75, 0.9, 1};
  std::printf("%-18s %-10s %10s %9s %8s %6s\n", "transition", "size", "worst ms", "GB/s", "memcpy",
              "pos");
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    auto frames = make_frames(pixels);
    auto copy_sets = make_frames(pixels);
    const Timing copy = time_frames(
        copy_sets, pixels,
        [&](int i) { std::memcpy(frames[i].out.data(), frames[i].in2.data(), pixels * 4); },
        repeats);
    std::printf("%-18s %4dx%-5d %10.3f %9.2f %7.0f%% %6s\n", "memcpy", w, h, copy.body * 1e3,
                pixels * 4 / copy.body / 1e9, 100.0, "-");
    for (const std::string &name : tranzo::test::transition_names()) {
      if (!selected(name, argc, argv)) continue;
      tranzo::test::Plugin plugin(tranzo::test::module_path(name));
      if (!plugin.error().empty()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), plugin.error().c_str());
        return 1;
      }
      f0r_instance_t instance = plugin.construct(w, h);
      // The worst position is the one with the lowest share of memcpy.
      double worst = 0, worst_share = 0, worst_position = 0;
      for (double p : kPositions) {
        plugin.set_param_value(instance, &p, 0);
        const Timing t = time_frames(
            copy_sets, pixels,
            [&](int i) {
              plugin.update2(instance, 0, frames[i].in1.data(), frames[i].in2.data(), nullptr,
                             frames[i].out.data());
            },
            repeats);
        const double share = t.copy / t.body;
        if (worst == 0 || share < worst_share) {
          worst = t.body;
          worst_share = share;
          worst_position = p;
        }
      }
      plugin.destruct(instance);
      std::printf("%-18s %4dx%-5d %10.3f %9.2f %7.0f%% %6.2f\n", name.c_str(), w, h, worst * 1e3,
                  pixels * 4 / worst / 1e9, 100.0 * worst_share, worst_position);
    }
  }
  return 0;
}
