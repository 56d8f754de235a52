/*
 * Trims surrounding spaces, takes an optional leading "-", and parses the rest with a limit of
 * 32768 for negative numbers and 32767 otherwise, so -32768 fits.
 */
#include "app/entry_number.h"

#include "base/decimal.h"

namespace retrosig {

std::optional<int> ParseEntryNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    // At most six digits, so "-000012" is still parsed.
    if (digits.size() > 6) return std::nullopt;
    const std::optional<long> magnitude = ParseDecimal(digits, negative ? 32768 : 32767);
    if (!magnitude) return std::nullopt;
    return static_cast<int>(negative ? -*magnitude : *magnitude);
}

}  // namespace retrosig
