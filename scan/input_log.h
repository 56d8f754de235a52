#pragma once

#include <string_view>

#include "settings/source_choice.h"

namespace retrosig {

// Told of every change of an input once its source believes it, for the trace, the
// service's log and the broker: the input in the words of "entrees.txt" ("carte 3",
// "io24 12", and "clavier A" for the keyboard simulation) and the name that file gives it
// (empty when none). An input never told of is off.
class InputLog {
public:
    virtual ~InputLog() = default;
    virtual void InputChanged(std::string_view input, std::string_view name, bool on) = 0;
    // The run has started `source`: what was known of its inputs is known no more.
    virtual void SourceStarted(SourceChoice /*source*/) {}
    // A poll of `source` has read every input: its inputs not told of since it started are off.
    virtual void SourceRead(SourceChoice /*source*/) {}
};

// Two logs told the same.
class InputLogs final : public InputLog {
public:
    InputLogs(InputLog& first, InputLog& second) : first_(first), second_(second) {}
    void InputChanged(std::string_view input, std::string_view name, bool on) override {
        first_.InputChanged(input, name, on);
        second_.InputChanged(input, name, on);
    }
    void SourceStarted(SourceChoice source) override {
        first_.SourceStarted(source);
        second_.SourceStarted(source);
    }
    void SourceRead(SourceChoice source) override {
        first_.SourceRead(source);
        second_.SourceRead(source);
    }

private:
    InputLog& first_;
    InputLog& second_;
};

}  // namespace retrosig
