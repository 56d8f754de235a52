#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// The service scanning an IO24 module at wire pace while two busy loops take both cores, in
// runs of 60 s: how many runs it ended with "pas de réponse correcte" although the module had
// answered every request within 0.1 s (a false stop), and how many after a reply the module
// itself wrote late.
std::vector<Row> MeasureFalseStops(const BenchConfig& config);

}  // namespace retrosig::bench
