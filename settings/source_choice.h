#pragma once

#include <optional>

namespace retrosig {

// The watched feedback source, as stored in "retro.txt".
enum class SourceChoice { Keyboard = 1, Vm110 = 2, Io24 = 3 };

// Values outside 1..3 name no source: the caller keeps its current selection.
inline std::optional<SourceChoice> SourceChoiceFromValue(int value) {
    if (value >= 1 && value <= 3) return static_cast<SourceChoice>(value);
    return std::nullopt;
}

}  // namespace retrosig
