#pragma once

namespace retrosig {

// The watched feedback source, as stored in "retro.txt".
enum class SourceChoice { Keyboard = 1, Vm110 = 2, Io24 = 3 };

}  // namespace retrosig
