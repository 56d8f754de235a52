#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// Scan cycles per second of a run on the real window (offscreen) with the keyboard source
// chosen and no key down, once with the fallback event key state and once with the X11 key
// state on the bench's Xvfb; floor: a loop of nothing but the cycle's two processEvents().
// With X11 also: a key pressed through XTEST -> first seen down by the scan; floor: a loop of
// nothing but QueryKeymap round trips.
std::vector<Row> MeasureScanCycle(const BenchConfig& config);

}  // namespace retrosig::bench
