#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace retrosig {

// `text` as a JSON string, quotes included: quote, backslash and control characters escaped,
// the rest (UTF-8 already checked where the text was read) as it is.
std::string JsonString(std::string_view text);

// A moment as JSON and Home Assistant read it: "2026-12-15T01:20:08.123Z" (UTC).
std::string UtcStamp(std::chrono::system_clock::time_point when);

}  // namespace retrosig
