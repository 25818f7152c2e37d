// uridecoder's speed against memcpy of the same bytes, side by side.
//
// BM_DecodeMatroska decodes a raw-video Matroska file of 640x480 I420
// frames (in the page cache after the first run) to fakesink in this
// process; BM_MemcpyMatroska copies as many bytes once in memory. The goal
// is the first at 50 % of the second's rate or better. The argument is
// the source's block size. BM_DecodeWav and BM_MemcpyWav do the same for
// a large WAV (goal 70 %), when the WAV reader is built.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <tlx/tlx.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ebml_format.h"
#include "wav_format.h"
#include "tests/ebml_writer.h"

namespace {

using tlx::ebml::test::Blob;
using tlx::ebml::test::element;
using tlx::ebml::test::join;
using tlx::ebml::test::text_element;
using tlx::ebml::test::uint_element;
namespace id = tlx::ebml::id;

constexpr int kWidth = 640, kHeight = 480;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3 / 2;
constexpr int kFrames = 500;  // about 230 MB
constexpr std::size_t kWavBytes = 256u << 20;

const std::string &work_dir() {
  static const std::string dir = [] {
    g_autofree gchar *made = g_dir_make_tmp("decode-bench-XXXXXX", nullptr);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

std::string path_of(const std::string &name) { return work_dir() + "/" + name; }

void append(FILE *f, const Blob &bytes) { fwrite(bytes.data(), 1, bytes.size(), f); }

Blob cluster(int index, const Blob &block) {
  // Timestamps of four bytes keep every cluster the same size.
  const auto ms = static_cast<std::uint32_t>(index) * 40;
  const Blob timestamp = element(id::kTimestamp, Blob{static_cast<std::uint8_t>(ms >> 24), static_cast<std::uint8_t>(ms >> 16),
                                                      static_cast<std::uint8_t>(ms >> 8), static_cast<std::uint8_t>(ms)});
  return element(id::kCluster, join({timestamp, block}));
}

// One frame per cluster, as writers of large raw frames do. The segment's
// size is written in eight bytes before its children.
const std::string &matroska_file() {
  static const std::string path = [] {
    const std::string p = path_of("big.mkv");
    const Blob video = element(id::kVideo, join({uint_element(id::kPixelWidth, kWidth), uint_element(id::kPixelHeight, kHeight),
                                                 element(id::kColourSpace, Blob{'I', '4', '2', '0'})}));
    const Blob tracks = element(
        id::kTracks, element(id::kTrackEntry, join({uint_element(id::kTrackNumber, 1), uint_element(id::kTrackType, 1),
                                                    text_element(id::kCodecId, "V_UNCOMPRESSED"),
                                                    uint_element(id::kDefaultDuration, 40000000), video})));
    Blob frame = {0x81, 0, 0, 0x80};
    frame.resize(frame.size() + kFrameBytes, 0x80);
    const Blob block = element(id::kSimpleBlock, frame);
    const std::uint64_t total = tracks.size() + std::uint64_t{kFrames} * cluster(0, block).size();
    Blob segment = {0x18, 0x53, 0x80, 0x67, 0x01};
    for (int i = 6; i >= 0; --i) segment.push_back(static_cast<std::uint8_t>(total >> (8 * i)));
    FILE *f = fopen(p.c_str(), "wb");
    append(f, element(id::kEbml, text_element(id::kDocType, "matroska")));
    append(f, segment);
    append(f, tracks);
    for (int i = 0; i < kFrames; ++i) append(f, cluster(i, block));
    fclose(f);
    return p;
  }();
  return path;
}

std::size_t file_size(const std::string &path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<std::size_t>(size);
}

// The header of data_bytes bytes of 16-bit stereo at 48 kHz, as wav-mux writes it.
std::string wav_header(std::uint64_t data_bytes) {
  const tlx::wav::Format format{tlx::wav::kFormatPcm, 2, 48000, 16, tlx::wav::default_channel_mask(2)};
  const std::vector<std::uint8_t> header = tlx::wav::write_header(format, {}, data_bytes);
  return std::string(header.begin(), header.end());
}

const std::string &wav_file() {
  static const std::string path = [] {
    const std::string p = path_of("big.wav");
    const std::string h = wav_header(kWavBytes);
    FILE *f = fopen(p.c_str(), "wb");
    fwrite(h.data(), 1, h.size(), f);
    std::vector<char> block(1 << 20, 3);
    for (std::size_t left = kWavBytes; left > 0; left -= block.size()) fwrite(block.data(), 1, block.size(), f);
    fclose(f);
    return p;
  }();
  return path;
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

void link_to_sink(TlxElement *, TlxPad *pad, gpointer sink) {
  g_autoptr(TlxPad) sinkpad = tlx_element_get_static_pad(TLX_ELEMENT(sink), "sink");
  if (!tlx_pad_is_linked(sinkpad)) tlx_pad_link(pad, sinkpad);
}

// uridecoder of the file to a fakesink, to its end; false on an error.
bool decode(const std::string &file, guint blocksize) {
  TlxElement *pipeline = tlx_pipeline_new(nullptr);
  TlxElement *decoder = tlx_element_factory_make("uridecoder", nullptr);
  TlxElement *sink = tlx_element_factory_make("fakesink", nullptr);
  if (!decoder || !sink) return false;
  g_autofree gchar *uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
  g_object_set(decoder, "uri", uri, nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  tlx_bin_add_many(TLX_BIN(pipeline), decoder, sink, nullptr);
  g_signal_connect(decoder, "pad-added", G_CALLBACK(link_to_sink), sink);
  g_autoptr(TlxBus) bus = tlx_element_get_bus(pipeline);
  tlx_element_set_state(pipeline, TLX_STATE_READY);
  g_autoptr(TlxElement) source = nullptr;
  g_object_get(decoder, "source", &source, nullptr);
  if (source) g_object_set(source, "blocksize", blocksize, nullptr);
  tlx_element_set_state(pipeline, TLX_STATE_PLAYING);
  TlxMessage *m = tlx_bus_timed_pop_filtered(bus, TLX_CLOCK_TIME_NONE,
                                             static_cast<TlxMessageType>(TLX_MESSAGE_EOS | TLX_MESSAGE_ERROR));
  const bool ok = m && TLX_MESSAGE_TYPE(m) == TLX_MESSAGE_EOS;
  if (m) tlx_message_unref(m);
  tlx_element_set_state(pipeline, TLX_STATE_NULL);
  tlx_object_unref(pipeline);
  return ok;
}

void run_decode(benchmark::State &state, const std::string &file) {
  init_once();
  const std::size_t bytes = file_size(file);
  for (auto _ : state) {
    if (!decode(file, static_cast<guint>(state.range(0)))) {
      state.SkipWithError("the pipeline failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void run_memcpy(benchmark::State &state, std::size_t bytes) {
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_DecodeMatroska(benchmark::State &state) { run_decode(state, matroska_file()); }
void BM_MemcpyMatroska(benchmark::State &state) { run_memcpy(state, file_size(matroska_file())); }
BENCHMARK(BM_DecodeMatroska)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMatroska)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef TLX_BENCH_HAVE_WAV_READER
void BM_DecodeWav(benchmark::State &state) { run_decode(state, wav_file()); }
void BM_MemcpyWav(benchmark::State &state) { run_memcpy(state, file_size(wav_file())); }
BENCHMARK(BM_DecodeWav)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyWav)->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
