#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// IO24 exchanges against a module on the far end of a pty that answers every "abc" at once.
// As users run it: the built tool's whole run (window, yields, Escape tests, QSerialPort),
// counted and timed at the module. Also the source alone in a loop (Io24Source over
// QSerialPort), which is not the path users run. Floor for both: write 3 / poll / read 3 with
// a plain descriptor on the same pty and module.
std::vector<Row> MeasureIo24RoundTrip(const BenchConfig& config);

}  // namespace retrosig::bench
