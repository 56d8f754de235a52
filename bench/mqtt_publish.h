#pragma once

#include <vector>

#include "bench/bench_config.h"
#include "bench/table.h"

namespace retrosig::bench {

// The service publishing to a mosquitto broker the bench starts on 127.0.0.1: from a raw
// change of an IO24 module's input (the module answering at 9600-baud wire pace) to the
// ACTIVE/INACTIVE message at a subscriber, p50 and p99, beside a bare libmosquitto publisher
// to the same broker and subscriber; and the service's CPU with --mqtt beside without it,
// its module's input changing ten times a second. Skipped without the mosquitto program.
std::vector<Row> MeasureMqttPublish(const BenchConfig& config);

}  // namespace retrosig::bench
