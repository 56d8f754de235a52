#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// The built tool started under the bench's Xvfb: process start -> its window mapped and first
// painted (seen by an X client of the bench), and its peak resident memory while running.
// Floor: this program re-run to show nothing but an empty window of the same size and title.
std::vector<Row> MeasureStartUp(const BenchConfig& config);

// The floor's side: `retrosig-bench --empty-window`. Returns the exit code.
int ShowEmptyWindow(int argc, char* argv[]);

}  // namespace retrosig::bench
