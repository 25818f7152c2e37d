// Small elements for the negotiation and timing tests, made directly (not
// through the registry):
//  - a source of "test/a" data whose caps and fixation the test chooses,
//  - a sink that records the caps it was told, the buffers and the times
//    they were rendered, and can refuse caps,
//  - a converter from "test/a" to "test/b" that doubles every byte (a
//    "test/b" unit is two bytes), with an "n" field it may change.
#pragma once

#include <tlx/basetransform.h>
#include <tlx/tlx.h>

#include <mutex>
#include <string>
#include <vector>

namespace tlx::test {

struct SourceSetup {
  std::string offer = "test/a, n=(int)[ 1, 100 ]";  // what the source can produce
  int want_n = 0;                                    // > 0: fixate n nearest to it
  guint blocksize = 16;                              // bytes per buffer
  gint num_buffers = 4;
  TlxClockTime buffer_duration = TLX_CLOCK_TIME_NONE;
};
TlxElement *make_test_source(const SourceSetup &setup);  // floating

struct SinkRecord {
  std::mutex lock;
  std::vector<std::string> caps;            // each set_caps, as text
  std::vector<std::string> caps_at_buffer;  // the pad's caps when each buffer arrived
  std::vector<std::vector<guint8>> data;    // each buffer's bytes
  std::vector<TlxClockTime> pts;            // each buffer's timestamp
  std::vector<TlxClockTime> rendered_at;    // running time at each render
  std::vector<std::string> events;          // names of the events seen, in order
};
// accept: the caps the sink takes ("ANY" for all); refuse: set_caps says no.
TlxElement *make_test_sink(const std::string &accept, bool refuse, SinkRecord *record);  // floating

// unit_b: bytes per "test/b" unit (2: every input byte twice).
TlxElement *make_doubler(gsize unit_b = 2);  // floating

std::string caps_text(const TlxCaps *caps);

}  // namespace tlx::test
