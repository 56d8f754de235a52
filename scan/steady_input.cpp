#include "scan/steady_input.h"

namespace retrosig {

int SteadyInput::Read(int reading, double now) {
    if (inverted_) reading = On(reading) ? 0 : 1;
    if (!read_ || On(reading) == On(believed_)) {
        read_ = true;
        believed_ = reading;
        since_.reset();
        return believed_;
    }
    if (!since_) since_ = now;
    // A microsecond's grace: delays in ms are not exact in binary, and a wake-up at Due()
    // must find the change ripe.
    if (now + kGraceSeconds >= *since_ + (On(reading) ? onSeconds_ : offSeconds_)) {
        believed_ = reading;
        since_.reset();
    }
    return believed_;
}

std::optional<double> SteadyInput::Due() const {
    if (!since_) return std::nullopt;
    // The pending state is the other one than the believed state.
    return *since_ + (On(believed_) ? offSeconds_ : onSeconds_);
}

SteadyInputs::SteadyInputs(std::span<const InputSetting> settings) {
    for (const InputSetting& setting : settings) {
        inputs_.emplace_back(setting.inverted, setting.debounceMs / 1000.0,
                             setting.offDelayMs / 1000.0);
        names_.push_back(setting.name);
        if (!inputs_.back().Plain()) conditioned_ = true;
    }
}

std::optional<double> SteadyInputs::NextDue() const {
    std::optional<double> earliest;
    for (const SteadyInput& input : inputs_) {
        const std::optional<double> due = input.Due();
        if (due && (!earliest || *due < *earliest)) earliest = due;
    }
    return earliest;
}

}  // namespace retrosig
