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

}  // namespace retrosig::bench
