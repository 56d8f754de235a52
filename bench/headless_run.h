#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// The built tool as a service (`--headless`, no DISPLAY) scanning an IO24 module that answers
// at 9600-baud wire pace: the CPU of the whole process (every thread), beside a bare
// write/read loop on the same module; and its peak resident memory, beside the window started
// on the same settings and shown on the bench's Xvfb (no run). Rounds alternate the three.
std::vector<Row> MeasureHeadlessRun(const BenchConfig& config);

}  // namespace retrosig::bench
