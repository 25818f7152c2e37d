// Time stamps: nanoseconds of the system's monotonic performance counter,
// the one clock of every record. Called on the main thread only.
#pragma once

#include <cstdint>

#include "error.h"

namespace ptp::clock {

uint64_t time();

// counter * 1e9 / frequency, formed in 128 bits, cut to the low 64 bits.
uint64_t counter_to_nanoseconds(uint64_t counter, uint64_t frequency);

}  // namespace ptp::clock

namespace ptp {

// Makes the calling thread time-critical.
Status set_thread_priority();

}  // namespace ptp
