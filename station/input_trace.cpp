/*
 * Words each input change in French for the trace and, when a tell callback is given, for it too.
 */
#include "station/input_trace.h"

namespace retrosig {

std::string DescribeInputChange(std::string_view input, std::string_view name, bool on) {
    std::string text(input);
    // An empty name adds nothing, giving "io24 3 à 1".
    if (!name.empty()) {
        text += " « ";
        text += name;
        text += " »";
    }
    text += on ? " à 1" : " à 0";
    return text;
}

void InputTrace::InputChanged(std::string_view input, std::string_view name, bool on) {
    const std::string change = DescribeInputChange(input, name, on);
    trace_.Line("input", change);
    if (tell_) tell_("Entrée " + change);
}

}  // namespace retrosig
