// The readers' speed and memory.
//
// BM_ReadWav runs filesrc ! wav-demux ! fakesink in this process over a
// large WAV (in the page cache after the first run) and BM_MemcpyWav
// copies the same bytes once in memory: the goal is the first at 70 % of
// the second's rate or better. The source's block size is the argument:
// with its default of 4096 bytes the cost of each buffer in the framework
// decides the rate, with 64 KiB blocks the copying does. BM_TypeFind takes a folder of mixed small
// files through filesrc ! typefind ! fakesink to PAUSED, one pipeline per
// file as tlx-sniff does: the goal is under 1 ms per file (the time per
// iteration divided by "files"). BM_PeakMemory
// reads a WAV and one ten times as long with tlx-run and reports the peak
// resident size of each: they should be the same.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wav_format.h"

namespace {

constexpr std::size_t kWavBytes = 256u << 20;

// A folder of the benchmark's files, made once per process and removed
// with everything in it when the process ends.
class WorkDir {
 public:
  WorkDir() {
    g_autofree gchar *made = g_dir_make_tmp("readers-bench-XXXXXX", nullptr);
    path_ = made ? made : "";
  }
  ~WorkDir() {
    if (path_.empty()) return;
    if (GDir *dir = g_dir_open(path_.c_str(), 0, nullptr)) {
      for (const gchar *name = g_dir_read_name(dir); name; name = g_dir_read_name(dir)) {
        g_remove((path_ + "/" + name).c_str());
      }
      g_dir_close(dir);
    }
    g_rmdir(path_.c_str());
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

const std::string &work_dir() {
  static const WorkDir dir;
  return dir.path();
}

std::string path_of(const std::string &name) { return work_dir() + "/" + name; }

// The header of data_bytes bytes of 16-bit stereo at 48 kHz, as wav-mux writes it.
std::string wav_header(std::uint64_t data_bytes) {
  const tlx::wav::Format format{tlx::wav::kFormatPcm, 2, 48000, 16, tlx::wav::default_channel_mask(2)};
  const std::vector<std::uint8_t> header = tlx::wav::write_header(format, {}, data_bytes);
  return std::string(header.begin(), header.end());
}

const std::string &wav_file(const std::string &name, std::size_t bytes) {
  static std::vector<std::pair<std::string, std::string>> made;
  for (const auto &[n, path] : made) {
    if (n == name) return path;
  }
  const std::string path = path_of(name);
  FILE *f = fopen(path.c_str(), "wb");
  const std::string header = wav_header(bytes);
  fwrite(header.data(), 1, header.size(), f);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131);
  for (std::size_t left = bytes; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    fwrite(block.data(), 1, n, f);
    left -= n;
  }
  fclose(f);
  made.emplace_back(name, path);
  return made.back().second;
}

void init_once() {
  static bool done = [] {
    setenv("TLX_PLUGIN_PATH", TLX_BENCH_PLUGIN_DIR, 1);
    setenv("TLX_REGISTRY", path_of("registry.bin").c_str(), 1);
    setenv("TLX_LOAD_WORKER", PROGRAM_TLX_LOAD_WORKER, 1);
    return tlx_init_check(nullptr, nullptr, nullptr);
  }();
  (void)done;
}

// Plays the description to its end; false on an error.
bool play(const std::string &description) {
  TlxElement *pipeline = tlx_parse_launch(description.c_str(), nullptr);
  if (!pipeline) return false;
  TlxBus *bus = tlx_element_get_bus(pipeline);
  tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
  TlxMessage *m = tlx_bus_timed_pop_filtered(bus, TLX_CLOCK_TIME_NONE,
                                             static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
  const bool ok = m && TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_EOS;
  if (m) tlx_message_unref(m);
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  tlx_object_unref(bus);
  tlx_object_unref(pipeline);
  return ok;
}

void BM_ReadWav(benchmark::State &state) {
  init_once();
  const std::string &file = wav_file("big.wav", kWavBytes);
  const std::string description = "filesrc location=" + file + " blocksize=" + std::to_string(state.range(0)) +
                                  " ! wav-demux ! fakesink sync=false";
  for (auto _ : state) {
    if (!play(description)) {
      state.SkipWithError("the pipeline failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWavBytes));
}

void BM_MemcpyWav(benchmark::State &state) {
  std::vector<char> from(kWavBytes, 1), to(kWavBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kWavBytes));
}

// Small files of the kinds tlx-sniff meets, and some it does not know.
std::vector<std::string> mixed_files() {
  const std::pair<const char *, std::string> kinds[] = {
      {"a.wav", wav_header(4000) + std::string(4000, '\x10')},
      {"b.au", std::string(".snd\0\0\0\x18\0\0\x0f\xa0\0\0\0\x03\0\0\x1f\x40\0\0\0\x01", 24) + std::string(4000, 'x')},
      {"c.y4m", "YUV4MPEG2 W16 H16 F5:1\nFRAME\n" + std::string(384, '\x80')},
      {"d.mkv", std::string("\x1A\x45\xDF\xA3\x8F\x42\x82\x88matroska\x42\x87\x81\x04", 20) + std::string(3000, '\0')},
      {"e.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2000, '\x01')},
      {"f.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n"},
      {"g.txt", std::string(6000, 'w')},
      {"h.bin", std::string(5000, '\x01')},
      {"i.ogg", std::string("OggS\0\x02", 6) + std::string(3000, '\x07')},
      {"j.xml", "<?xml version=\"1.0\"?><a>" + std::string(2000, 'b') + "</a>"},
  };
  std::vector<std::string> paths;
  for (const auto &[name, bytes] : kinds) {
    const std::string path = path_of(name);
    g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    paths.push_back(path);
  }
  return paths;
}

// One file as tlx-sniff takes it: to PAUSED and back.
void sniff(const std::string &path) {
  const std::string description = "filesrc location=" + path + " ! typefind ! fakesink";
  TlxElement *pipeline = tlx_parse_launch(description.c_str(), nullptr);
  if (!pipeline) return;
  tlx_element_set_state(pipeline, TLX_STATE_PAUSED);
  tlx_element_get_state(pipeline, nullptr, nullptr, TLX_CLOCK_TIME_NONE);
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  tlx_object_unref(pipeline);
}

void BM_TypeFind(benchmark::State &state) {
  init_once();
  static const std::vector<std::string> files = mixed_files();
  for (auto _ : state) {
    for (const std::string &file : files) sniff(file);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * files.size()));
  state.counters["files"] = static_cast<double>(files.size());
}

// Peak resident size in KiB of one tlx-run of the description, or -1
// (measured by /usr/bin/time: a child forked from here would count this
// process's memory as its own).
long peak_rss_kib(const std::string &description) {
  const std::string report = path_of("rss.txt");
  const std::string command = "TLX_PLUGIN_PATH=" TLX_BENCH_PLUGIN_DIR " TLX_REGISTRY=" + path_of("registry.bin") +
                              " /usr/bin/time -f %M -o " + report + " " + PROGRAM_TLX_RUN + " -q " + description +
                              " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  g_autofree gchar *text = nullptr;
  if (!g_file_get_contents(report.c_str(), &text, nullptr, nullptr)) return -1;
  return std::strtol(text, nullptr, 10);
}

void BM_PeakMemory(benchmark::State &state) {
  const std::string &small = wav_file("small.wav", kWavBytes / 10);
  const std::string &large = wav_file("big.wav", kWavBytes);
  long small_kib = 0, large_kib = 0;
  for (auto _ : state) {
    small_kib = peak_rss_kib("filesrc location=" + small + " ! typefind ! wav-demux ! fakesink sync=false");
    large_kib = peak_rss_kib("filesrc location=" + large + " ! typefind ! wav-demux ! fakesink sync=false");
    if (small_kib < 0 || large_kib < 0) {
      state.SkipWithError("tlx-run failed");
      return;
    }
  }
  state.counters["peak_kib"] = static_cast<double>(small_kib);
  state.counters["peak_kib_10x"] = static_cast<double>(large_kib);
}

}  // namespace

// The pipelines work on their streaming threads: wall-clock time counts.
BENCHMARK(BM_MemcpyWav)->Unit(benchmark::kMillisecond)->UseRealTime();
// filesrc's block size: its default, and larger blocks.
BENCHMARK(BM_ReadWav)->Arg(4096)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TypeFind)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
