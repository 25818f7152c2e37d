// What the pipeline uses of the bin inside the library.
#pragma once

#include <tlx/bin.h>
#include <tlx/clock.h>

G_BEGIN_DECLS

// Gives every element below bin the clock and base time.
void _tlx_bin_distribute_time(TlxBin *bin, TlxClock *clock, TlxClockTime base_time);

G_END_DECLS
