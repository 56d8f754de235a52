#pragma once

#include <optional>
#include <string_view>

namespace retrosig {

// A whole decimal number written with digits only (no sign, no blanks), at most `max`. Any
// number of leading zeros is accepted; the value stops growing once past `max`, so no text,
// however long, can overflow it. Every number the settings files, the command line and the
// window's entry accept is read here.
constexpr std::optional<long> ParseDecimal(std::string_view digits, long max) {
    if (digits.empty()) return std::nullopt;
    long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        if (value <= max) value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

}  // namespace retrosig
