// Matroska streams through the EBML reader, fed in pieces whose size the
// first byte picks: every element read whole, every lace and chapter
// nesting, and the end of the stream.
#include <numeric>

#include "fuzz_support.h"
#include "mkv_reader.h"

namespace {

class Sink : public tlx::mkv::ReaderSink {
 public:
  void on_metadata(const tlx::mkv::Metadata &metadata, bool) override { seen += metadata.tracks.size(); }
  void on_cluster(std::uint64_t, std::int64_t) override {}
  bool on_frame(const tlx::mkv::Frame &frame) override {
    // Touch every byte handed out, so that the sanitizer sees the reads.
    seen += std::accumulate(frame.data.begin(), frame.data.end(), std::size_t{0});
    return true;
  }
  std::size_t seen = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  Sink sink;
  tlx::mkv::Reader reader(&sink);
  for (std::size_t at = 1; at < size; at += piece) {
    const std::size_t n = std::min(piece, size - at);
    if (reader.push(tlx::ebml::Bytes(data + at, n)) != tlx::mkv::Status::kOk) break;
  }
  reader.finish();
  return 0;
}
