#pragma once

#include <string>
#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// The service as its unit starts it (retrosig-service, no DISPLAY) scanning an IO24 module
// that answers at 9600-baud wire pace, in rounds that alternate it with its floors: its CPU
// per exchange (every thread) beside a bare termios write/poll/read loop on the same module
// and beside a minimal QtCore + QSerialPort program; its start → first request and its peak
// resident memory beside that minimal program; `retrosig --headless`'s start, which hands
// over; and its memory beside the window shown on the same settings on the bench's Xvfb.
std::vector<Row> MeasureHeadlessRun(const BenchConfig& config);

// The service's own program beside the tool, or empty for a tool built before it had one
// (its --headless is then the service).
std::string ServiceProgram(const BenchConfig& config);

}  // namespace retrosig::bench
