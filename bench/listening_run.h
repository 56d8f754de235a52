#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// The scan run as users run it on X11 (the real window, the raw-key backend on the bench's
// Xvfb, QSerialPort links on ptys): its CPU share while idle, on the keyboard and on an IO24
// module at wire pace; key down to both frames on the wire, beside a minimal client hearing
// the same event and beside the spinning loop; and how short a tap it still hears under load.
std::vector<Row> MeasureListeningRun(const BenchConfig& config);

}  // namespace retrosig::bench
