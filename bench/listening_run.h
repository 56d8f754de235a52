#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// What the listening scan run costs, measured on the built tool as users start it (its own
// process, its real window on the bench's Xvfb with the raw-key backend, QSerialPort links on
// ptys): CPU of the whole process with the window idle, during a keyboard run with no key
// down, and during an IO24 run against a module at 9600-baud wire pace, beside a bare
// write/read loop on the same module.
std::vector<Row> MeasureListeningRun(const BenchConfig& config);

}  // namespace retrosig::bench
