// Playback speed and memory. PausedToAsyncDone times playbin3 from the
// request for PAUSED to its async-done on a one-second local WAV (the goal
// is under 20 ms). PlayWavToCapture plays a WAV of TLX_BENCH_WAV_MB
// megabytes (default 256; the goal is stated for 1024) into
// audiocapturesink with sync off, writing to /dev/null, five times, each
// run followed by memcpy of the same bytes; it reports the medians of the
// bytes per second and of each run's share of its memcpy (the goal: at
// least half), so that a run slowed by the rest of the machine does not
// decide, and the peak resident memory of the first run, taken before the
// blocks memcpy moves are allocated, which should not grow with the file.
#include <benchmark/benchmark.h>
#include <glib/gstdio.h>
#include <sys/resource.h>
#include <tlx/tlx.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A WAV header for 16-bit mono at 48 kHz followed by data_size bytes of a
// ramp, written to path.
void write_wav(const std::string &path, std::uint64_t data_size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) std::abort();
  auto le32 = [&](std::uint32_t v) { fwrite(&v, 4, 1, f); };
  auto le16 = [&](std::uint16_t v) { fwrite(&v, 2, 1, f); };
  fwrite("RIFF", 1, 4, f);
  le32(static_cast<std::uint32_t>(36 + data_size));
  fwrite("WAVEfmt ", 1, 8, f);
  le32(16);
  le16(1);
  le16(1);
  le32(48000);
  le32(96000);
  le16(2);
  le16(16);
  fwrite("data", 1, 4, f);
  le32(static_cast<std::uint32_t>(data_size));
  std::vector<std::uint8_t> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  for (std::uint64_t left = data_size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    fwrite(block.data(), 1, n, f);
    left -= n;
  }
  fclose(f);
}

struct Setup {
  std::string dir;
  Setup() {
    g_setenv("TLX_PLUGIN_PATH", TLX_BENCH_PLUGIN_DIR, TRUE);
    g_setenv("TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, TRUE);
    g_autofree gchar *tmp = g_dir_make_tmp("tlx-playback-bench-XXXXXX", nullptr);
    dir = tmp;
    g_setenv("TLX_REGISTRY", (dir + "/registry.bin").c_str(), TRUE);
    tlx_init(nullptr, nullptr);
  }
};

const Setup &setup() {
  static const Setup s;
  return s;
}

std::string uri_of(const std::string &path) {
  g_autofree gchar *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  return uri;
}

TlxElement *make_player(const std::string &path) {
  TlxElement *player = tlx_element_factory_make("playbin3", nullptr);
  tlx_object_ref_sink(player);
  TlxElement *sink = tlx_element_factory_make("audiocapturesink", nullptr);
  g_object_set(sink, "location", "/dev/null", "sync", FALSE, nullptr);
  g_object_set(player, "uri", uri_of(path).c_str(), "audio-sink", sink, nullptr);
  return player;
}

bool wait_for(TlxElement *player, TlxMessageType type) {
  g_autoptr(TlxBus) bus = tlx_element_get_bus(player);
  g_autoptr(TlxMessage) m =
      tlx_bus_timed_pop_filtered(bus, 60 * TLX_SECOND, static_cast<TlxMessageType>(type | TLX_MESSAGE_ERROR));
  return m && TLX_MESSAGE_TYPE(m) == type;
}

void PausedToAsyncDone(benchmark::State &state) {
  const std::string path = setup().dir + "/second.wav";
  write_wav(path, 96000);
  for (auto _ : state) {
    TlxElement *player = make_player(path);
    const auto start = std::chrono::steady_clock::now();
    tlx_element_set_state(player, TLX_STATE_PAUSED);
    if (!wait_for(player, TLX_MESSAGE_ASYNC_DONE)) state.SkipWithError("no async-done");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    tlx_element_set_state(player, TLX_STATE_NULL);
    tlx_object_unref(player);
  }
}
BENCHMARK(PausedToAsyncDone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

std::uint64_t wav_bytes() {
  const char *mb = g_getenv("TLX_BENCH_WAV_MB");
  return (mb ? g_ascii_strtoull(mb, nullptr, 10) : 256) << 20;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

long peak_rss_kb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void PlayWavToCapture(benchmark::State &state) {
  const std::uint64_t bytes = wav_bytes();
  const std::string path = setup().dir + "/large.wav";
  write_wav(path, bytes);
  std::vector<double> play_seconds, copy_seconds, shares;
  long playing_rss_kb = 0;
  // Blocks larger than the caches, so that memcpy moves memory as playback
  // does; made after the first run, so that its peak memory is playback's.
  std::vector<std::uint8_t> from, to;
  for (auto _ : state) {
    TlxElement *player = make_player(path);
    auto start = std::chrono::steady_clock::now();
    tlx_element_set_state(player, TLX_STATE_PLAYING);
    if (!wait_for(player, TLX_MESSAGE_EOS)) state.SkipWithError("no end of stream");
    play_seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    tlx_element_set_state(player, TLX_STATE_NULL);
    tlx_object_unref(player);
    if (from.empty()) {
      playing_rss_kb = peak_rss_kb();
      from.assign(64 << 20, 1);
      to.assign(64 << 20, 0);
    }
    // memcpy of the same bytes.
    start = std::chrono::steady_clock::now();
    for (std::uint64_t done = 0; done < bytes; done += from.size()) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes - done, from.size()));
      std::memcpy(to.data(), from.data(), n);
      benchmark::DoNotOptimize(to.data());
    }
    copy_seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    shares.push_back(copy_seconds.back() / play_seconds.back());
  }
  const double size = static_cast<double>(bytes);
  state.counters["play_MB_per_s"] = size / median(play_seconds) / 1e6;
  state.counters["memcpy_MB_per_s"] = size / median(copy_seconds) / 1e6;
  state.counters["play_vs_memcpy"] = median(shares);
  state.counters["peak_rss_MB"] = static_cast<double>(playing_rss_kb) / 1024;
  g_remove(path.c_str());
}
BENCHMARK(PlayWavToCapture)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
