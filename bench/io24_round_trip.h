#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// Polls of the real IO24 source over QSerialPort against a module simulator on the far end
// of a pty that answers every "abc" at once; floor: write 3 / poll / read 3 with plain file
// descriptors on the same pty and the same simulator.
std::vector<Row> MeasureIo24RoundTrip(const BenchConfig& config);

}  // namespace retrosig::bench
