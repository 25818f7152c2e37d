// Matroska streams through the EBML reader, fed in pieces whose size the
// first byte picks: every element read whole, every lace and chapter
// nesting, the end of the stream, and the reading ahead where SeekHeads
// point (the input is a seekable stream: the feed jumps where asked). The
// stream is then taken up again at its first cluster, scanning to a time
// the first byte also picks, as after a seek.
#include <numeric>
#include <vector>

#include "fuzz_support.h"
#include "mkv_reader.h"

namespace {

class Sink : public tlx::mkv::ReaderSink {
 public:
  explicit Sink(std::size_t size) : size_(size) {}
  void on_metadata(const tlx::mkv::Metadata &metadata, bool) override { seen += metadata.tracks.size(); }
  void on_cluster(std::uint64_t offset, std::int64_t time) override {
    if (clusters.size() < 64) clusters.emplace_back(offset, time);
  }
  bool on_frame(const tlx::mkv::Frame &frame) override {
    // Touch every byte handed out, so that the sanitizer sees the reads.
    seen += std::accumulate(frame.data.begin(), frame.data.end(), std::size_t{0});
    return true;
  }
  bool on_seek(std::uint64_t offset) override {
    if (offset >= size_) return false;
    jump = offset;
    jumped = true;
    return true;
  }
  std::size_t seen = 0;
  std::uint64_t jump = 0;
  bool jumped = false;
  std::vector<std::pair<std::uint64_t, std::int64_t>> clusters;

 private:
  std::size_t size_;
};

// Feeds the stream from at to its end, jumping where the reader asks.
void feed(tlx::mkv::Reader *reader, Sink *sink, tlx::ebml::Bytes stream, std::size_t at, std::size_t piece) {
  while (at < stream.size()) {
    const std::size_t n = std::min(piece, stream.size() - at);
    if (reader->push(stream.subspan(at, n)) != tlx::mkv::Status::kOk) return;
    at += n;
    if (sink->jumped) {
      // The reader bounds its visits and its scan moves forwards, so the jumps end.
      sink->jumped = false;
      reader->resume_at(sink->jump);
      at = static_cast<std::size_t>(sink->jump);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const tlx::ebml::Bytes stream(data + 1, size - 1);
  Sink sink(stream.size());
  tlx::mkv::Reader reader(&sink);
  reader.set_stream_size(stream.size());
  feed(&reader, &sink, stream, 0, piece);
  if (reader.finish() != tlx::mkv::Status::kOk || sink.clusters.empty()) return 0;
  const std::uint64_t first = sink.clusters.front().first;
  const std::int64_t target = sink.clusters[data[0] % sink.clusters.size()].second;
  sink.jumped = false;
  reader.restart_at(first, target);
  feed(&reader, &sink, stream, static_cast<std::size_t>(first), piece);
  reader.finish();
  return 0;
}
