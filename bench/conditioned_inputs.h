#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// IO24 inputs read through entrees.txt: time from a raw change (the module's first changed
// reply) to both frames on the far end of the feedback pty, with no file, with a file whose
// delays are all 0, and with conditioning at work on another bit; and how late an off-delay's
// report comes after its deadline, beside a bare loop's (plain descriptors: exchange until
// the deadline, then write the frames). Io24Source over QSerialPort polled in a loop, which is
// how a run polls the module: the cycle never waits while a hardware source is watched.
std::vector<Row> MeasureConditionedInputs(const BenchConfig& config);

}  // namespace retrosig::bench
