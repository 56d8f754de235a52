/*
 * Prints the result rows as a Markdown table and formats values for its cells. Each row becomes
 * one six-column line. Empty text cells show a dash, and met prints yes, a bold no, or a dash when
 * it holds no value. The number formatters all go through a 64-byte snprintf buffer.
 */
#include "bench/table.h"

#include <cmath>

namespace retrosig::bench {
namespace {

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An em dash keeps empty cells visible in the table.
std::string Cell(const std::string& text) { return text.empty() ? "—" : text; }

}  // namespace

Row SkippedRow(std::string measure, std::string reason, std::string goal) {
    return {std::move(measure), "skipped: " + std::move(reason), {}, {}, std::move(goal), {}};
}

void PrintTable(const std::vector<Row>& rows, std::FILE* out) {
    std::fputs("| measure | value | floor | ratio | goal | met? |\n", out);
    std::fputs("|---|---|---|---|---|---|\n", out);
    for (const Row& row : rows) {
        // An empty optional gives "—", true gives "yes", and false gives "**no**", bold so that
        // failures stand out.
        const char* met = !row.met ? "—" : *row.met ? "yes" : "**no**";
        std::fprintf(out, "| %s | %s | %s | %s | %s | %s |\n", row.measure.c_str(),
                     Cell(row.value).c_str(), Cell(row.floor).c_str(), Cell(row.ratio).c_str(),
                     Cell(row.goal).c_str(), met);
    }
}

std::string FormatDuration(double seconds) {
    // Units switch at 1 ms and 1 s: 0.00048 gives "480.0 µs", 0.0031 gives "3.10 ms" and 0.214
    // gives "0.214 s".
    if (seconds < 1e-3) return Printf("%.1f µs", seconds * 1e6);
    if (seconds < 1.0) return Printf("%.2f ms", seconds * 1e3);
    return Printf("%.3f s", seconds);
}

std::string FormatRate(double perSecond) {
    // Thin spaces between thousands keep large rates readable in the table.
    const auto whole = static_cast<long long>(std::llround(perSecond));
    std::string digits = std::to_string(whole);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes before digit i when the digits left from i are a multiple of three:
        // "512300" has six digits, so i = 3 gives "512 300".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return grouped + " /s";
}

std::string FormatRatio(double ratio) { return Printf("%.2f×", ratio); }

std::string FormatMegabytes(double bytes) { return Printf("%.1f MB", bytes / 1e6); }

std::string FormatPercent(double share) { return Printf("%.2f %%", 100.0 * share); }

// Percentile 0 and 100 serve as the minimum and maximum.
std::string Spread(Samples& samples, std::string (*format)(double)) {
    return format(samples.Median()) + " (" + format(samples.Percentile(0)) + "–" +
           format(samples.Percentile(100)) + ")";
}

}  // namespace retrosig::bench
