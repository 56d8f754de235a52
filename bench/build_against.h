#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// This build of the tool beside the one given with --against: two windows on the bench's
// Xvfb, each running an IO24 run on a module of its own, timed over the same seconds. A
// change worth a tenth of an exchange hides in the floor's swings from one run to the next;
// two builds side by side swing together. No row without --against.
std::vector<Row> MeasureAgainst(const BenchConfig& config);

}  // namespace retrosig::bench
