#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/timing.h"

namespace retrosig::bench {

// One line of the results table. `ratio` is always value ÷ floor; the goal is phrased in
// the same terms. `met` is empty where a row has no goal or was not measured.
struct Row {
    std::string measure;
    std::string value;
    std::string floor;
    std::string ratio;
    std::string goal;
    std::optional<bool> met;
};

// A row for a measure that could not run here, with the reason in place of the value.
Row SkippedRow(std::string measure, std::string reason, std::string goal);

void PrintTable(const std::vector<Row>& rows, std::FILE* out);

std::string FormatDuration(double seconds);  // "48.2 µs", "3.10 ms", "0.214 s"
std::string FormatRate(double perSecond);    // "512 300 /s"
std::string FormatRatio(double ratio);       // "1.23×"
std::string FormatMegabytes(double bytes);   // "31.4 MB" (MB = 10^6 bytes)
std::string FormatPercent(double share);     // "1.04 %" (share of 1)

// "median (min–max)" of the samples, each in `format`.
std::string Spread(Samples& samples, std::string (*format)(double));

}  // namespace retrosig::bench
