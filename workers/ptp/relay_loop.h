// The relay's working life: network datagrams to the parent as records,
// parent records to the network with a send-time acknowledgement.
#pragma once

#include "error.h"
#include "poller.h"
#include "records.h"

namespace ptp {

// At most this many datagrams are read from one socket per wake-up, so that
// a flood on one socket cannot starve the others or the parent's input.
constexpr int kMaxDatagramsPerDrain = 64;

// Runs until the first error, which it returns.
Error run_relay_loop(Poller &poller, const ClockIdentity &clock_identity);

}  // namespace ptp
