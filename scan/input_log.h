#pragma once

#include <string_view>

namespace retrosig {

// Told of every change of a hardware input once its source believes it, for the trace and
// the service's log: the input in the words of "entrees.txt" ("carte 3", "io24 12") and the
// name that file gives it (empty when none).
class InputLog {
public:
    virtual ~InputLog() = default;
    virtual void InputChanged(std::string_view input, std::string_view name, bool on) = 0;
};

}  // namespace retrosig
