#pragma once

#include <array>
#include <cstdint>

namespace retrosig {

// 69 01 01 high low 0D 0D 0A: the frame's six characters then CR LF. No escaping: a high or
// low of 0x0D or 0x0A stands in its place like any other value.
using FeedbackFrame = std::array<std::uint8_t, 8>;

constexpr FeedbackFrame MakeFeedbackFrame(std::uint8_t high, std::uint8_t low) {
    return {0x69, 0x01, 0x01, high, low, 0x0D, 0x0D, 0x0A};
}

}  // namespace retrosig
