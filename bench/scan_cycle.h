#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// Scan cycles per second of a run on the real window (offscreen) with the keyboard source
// chosen and no key down, the cycle kept spinning: with the X11 raw-key state users run (the
// goal), the fallback event key state and the sampled X11 key state, on the bench's Xvfb;
// floor: a loop of nothing but the cycle's two processEvents(). With the sampled state also: a key
// pressed through XTEST -> first seen down by the scan; floor: a loop of nothing but QueryKeymap
// round trips.
std::vector<Row> MeasureScanCycle(const BenchConfig& config);

}  // namespace retrosig::bench
