#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scan/input_log.h"
#include "station/trace.h"

namespace retrosig {

// "io24 3 « Canton 3 » à 1": an input change in French, with the name entrees.txt gives it.
std::string DescribeInputChange(std::string_view input, std::string_view name, bool on);

// Each input change in the trace ("input: io24 3 « Canton 3 » à 1") and, when `tell` is
// given, as a line of the service's log ("Entrée io24 3 « Canton 3 » à 1").
class InputTrace final : public InputLog {
public:
    explicit InputTrace(Trace& trace, std::function<void(std::string_view)> tell = {})
        : trace_(trace), tell_(std::move(tell)) {}

    void InputChanged(std::string_view input, std::string_view name, bool on) override;

private:
    Trace& trace_;
    std::function<void(std::string_view)> tell_;
};

}  // namespace retrosig
