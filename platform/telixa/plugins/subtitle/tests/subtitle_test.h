// What the subtitle tests share: a sink that records the cues and events
// that reach it, a SubRip file of three cues at known times, and a fixture
// that runs one pipeline.
#pragma once

#include <gtest/gtest.h>
#include <tlx/tlx.h>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tlx::srt::test {

constexpr TlxClockTime kMs = TLX_MSECOND;

// A text buffer as it reached the sink.
struct Shown {
  TlxClockTime pts;
  TlxClockTime duration;
  std::string text;
  bool operator==(const Shown &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Shown &shown);

struct Record {
  std::mutex lock;
  std::condition_variable changed;  // at each end of stream
  std::vector<std::string> log;     // event names and "buffer", in order
  std::vector<Shown> shown;         // since the last flush
  std::vector<TlxSegment> segments;
  std::vector<guint32> segment_seqnums;
  int ends = 0;

  int ends_now();
  // Waits (at most 10 s) until more than before ends of stream were seen.
  bool wait_for_end(int before);
};

// A sink of text/x-raw into record (which must outlive it), not synced
// to the clock; floating.
TlxElement *make_cue_sink(Record *record);

// Three cues with gaps between them; the last ends at 6.5 s.
inline constexpr const char *kThreeCues =
    "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n"
    "2\n00:00:03,000 --> 00:00:05,000\nTwo\nlines\n\n"
    "3\n00:00:06,000 --> 00:00:06,500\nThree\n\n";
inline const Shown kOne = {1000 * kMs, 1000 * kMs, "One"};
inline const Shown kTwo = {3000 * kMs, 2000 * kMs, "Two\nlines"};
inline const Shown kThree = {6000 * kMs, 500 * kMs, "Three"};

// The cue as shown from start on, or until stop.
Shown from(TlxClockTime start, Shown cue);
Shown until(TlxClockTime stop, Shown cue);

// A test of one pipeline (pipeline_, stopped and released after the test),
// whose text goes to a cue sink recording into record_.
class PipelineTest : public testing::Test {
 protected:
  // Loads these plug-ins (the paths of their modules) alone, once for the
  // test program.
  static void use_plugins(std::initializer_list<const char *> modules);
  void TearDown() override;
  // Pauses the pipeline and waits for its preroll.
  void pause();
  // Plays until the cue sink has seen more than ends_before ends of stream.
  void play_to_end(int ends_before);

  tlx::test::TempDir temp_;
  TlxElement *pipeline_ = nullptr;
  Record record_;
};

}  // namespace tlx::srt::test
