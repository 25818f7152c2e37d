// The framework as the tests of this folder use it: initialised once per
// test process, with the core and scripted plug-ins of the build tree only.
#pragma once

#include <tlx/tlx.h>

#include <string>
#include <vector>

namespace tlx::test {

// Points the registry at the build tree's plug-ins (and the private cache
// of the test process) and initialises the framework.
void init_framework();

// Runs a pipeline description until end of stream or error and returns the
// types of the messages the pipeline posted, in order. Fails the test on a
// time-out (seconds).
struct RunOutcome {
  std::vector<TlxMessage *> messages;  // owned references
  bool eos = false;
  bool error = false;
  ~RunOutcome();
};
void run_to_end(TlxElement *pipeline, RunOutcome *outcome, int timeout_seconds = 20);

// The first message of the type, or NULL.
TlxMessage *find_message(const RunOutcome &outcome, TlxMessageType type);

}  // namespace tlx::test
