#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// Key down (XTEST) to both frames readable on the far end of the feedback pty, p50 and p99:
// the listening run (the real window, offscreen, with the raw-key backend on the bench's
// Xvfb and QSerialPort on a pty), beside its floor, a minimal client that hears the same raw
// key event and writes the 16 bytes to a pty, and beside the spinning loop of the sampled key
// state, kept here only as the comparison. Each contender runs only in its own block.
std::vector<Row> MeasureKeyDown(const BenchConfig& config);

// The same from outside the built tool, as users run it: its own process, its window on the
// bench's Xvfb focused by the click on "Départ ", the keyboard simulation chosen; XTEST presses
// A to L once each per run (a key's latch belongs to its run), each timed to the 16th byte on
// the feedback pty; beside the minimal raw-key client, in alternating blocks.
std::vector<Row> MeasureToolKeyDown(const BenchConfig& config);

}  // namespace retrosig::bench
