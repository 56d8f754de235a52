#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// The shortest tap the listening run still hears: taps of B of 1, 5 and 15 ms while two busy
// loops take both cores, each to be reported exactly once, byte for byte.
std::vector<Row> MeasureShortTaps(const BenchConfig& config);

}  // namespace retrosig::bench
