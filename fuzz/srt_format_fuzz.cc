// SubRip text through the cue reader, fed in pieces whose size the first
// byte picks: the cues must not depend on where the pieces were cut, each
// must end at or after its start, and reset must forget a stream cut off
// anywhere.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "srt_format.h"

namespace {

struct Read {
  std::vector<tlx::srt::Cue> cues;
  std::vector<std::string> skipped;
};

Read read_in_pieces(tlx::srt::Parser &parser, std::string_view text, std::size_t piece) {
  Read read;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    parser.feed(text.substr(at, piece), &read.cues, &read.skipped);
  }
  parser.finish(&read.cues, &read.skipped);
  return read;
}

bool same(const Read &a, const Read &b) {
  if (a.cues.size() != b.cues.size() || a.skipped != b.skipped) return false;
  for (std::size_t i = 0; i < a.cues.size(); ++i) {
    const tlx::srt::Cue &x = a.cues[i], &y = b.cues[i];
    if (x.start != y.start || x.end != y.end || x.text != y.text) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view text = fuzz::as_text(data + 1, size - 1);
  tlx::srt::Parser parser;
  // A stream cut off halfway, then forgotten: what follows reads as new.
  std::vector<tlx::srt::Cue> ignored_cues;
  std::vector<std::string> ignored_lines;
  parser.feed(text.substr(0, text.size() / 2), &ignored_cues, &ignored_lines);
  parser.reset();
  const Read pieces = read_in_pieces(parser, text, piece);
  tlx::srt::Parser whole_parser;
  const Read whole = read_in_pieces(whole_parser, text, text.size() + 1);
  if (!same(pieces, whole)) {
    std::fprintf(stderr, "pieces of %zu bytes read %zu cues, the whole text %zu\n", piece, pieces.cues.size(),
                 whole.cues.size());
    std::abort();
  }
  for (const tlx::srt::Cue &cue : whole.cues) {
    if (cue.end < cue.start) {
      std::fprintf(stderr, "a cue ends before it starts\n");
      std::abort();
    }
  }
  return 0;
}
