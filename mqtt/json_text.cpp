/*
 * Quotes text as JSON strings and formats UTC timestamps for payloads built by hand, with no JSON
 * library and no time-zone lookup.
 */
#include "mqtt/json_text.h"

#include <cstdio>

namespace retrosig {

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                json += "\\\"";
                break;
            case '\\':
                json += "\\\\";
                break;
            case '\n':
                json += "\\n";
                break;
            case '\r':
                json += "\\r";
                break;
            case '\t':
                json += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    json += escaped;
                } else {
                    json += c;
                }
        }
    }
    json += '"';
    return json;
}

std::string UtcStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // The calendar from the day count, so that no C library's time zone is involved.
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Integer division truncates toward zero, so before the epoch the remainder is negative.
    // Stepping one day back keeps inDay in 0..86'399'999. Example: ms = -1 gives days -1 and inDay
    // 86'399'999, which is 23:59:59.999 of the day before.
    long long days = ms / 86'400'000;
    long long inDay = ms % 86'400'000;
    if (inDay < 0) {
        inDay += 86'400'000;
        --days;
    }
    const year_month_day date{sys_days{std::chrono::days{days}}};
    char text[32];
    // A four-digit year gives 24 characters, well inside the 32-byte buffer.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), inDay / 3'600'000, inDay / 60'000 % 60,
                  inDay / 1000 % 60, inDay % 1000);
    return text;
}

}  // namespace retrosig
