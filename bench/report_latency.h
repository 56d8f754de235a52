#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// Key A flipped under a running scan -> the report's 16 bytes readable on the far end of the
// feedback pty, through the real window, run, keyboard source, sender and QSerialPort.
// Floor: a thread spinning on the same flip that write()s the 16 bytes on the pty itself; a
// comparison (not a floor) writes them in the sender's own shape (8 bytes, event-loop pass, 8
// bytes, pass).
std::vector<Row> MeasureReportLatency(const BenchConfig& config);

}  // namespace retrosig::bench
