#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/input_file.h"

namespace retrosig {

// One hardware input between its reading and its source's change rule. Inversion comes
// first; then a change of state (a reading of 1 is on, any other off) is believed only once
// the reading has stayed in the new state, poll after poll, for its delay (`onSeconds` for
// on, `offSeconds` for off), counted from the first poll that saw it. A flicker shorter than
// the delay is never believed. A reading in the believed state passes through as it is, so an
// input with no inversion and no delay gives its source exactly what it read.
class SteadyInput {
public:
    SteadyInput() = default;
    SteadyInput(bool inverted, double onSeconds, double offSeconds)
        : inverted_(inverted), onSeconds_(onSeconds), offSeconds_(offSeconds) {}

    // The believed reading, given this one taken at `now`. The first reading of a run is
    // believed at once: there is no earlier state to hold against it.
    int Read(int reading, double now);
    // When the pending change will be believed if the reading holds; empty when none is.
    std::optional<double> Due() const;
    // Neither inverted nor delayed: Read is the identity and needs no clock.
    bool Plain() const { return !inverted_ && onSeconds_ == 0 && offSeconds_ == 0; }

private:
    static constexpr double kGraceSeconds = 1e-6;
    static bool On(int reading) { return reading == 1; }

    bool inverted_ = false;
    double onSeconds_ = 0;
    double offSeconds_ = 0;
    bool read_ = false;
    int believed_ = 0;
    std::optional<double> since_;  // when the reading first left the believed state
};

// The inputs of one source, set as "entrees.txt" says, with their names.
class SteadyInputs {
public:
    // Plain inputs without names, `count` of them.
    explicit SteadyInputs(std::size_t count) : inputs_(count), names_(count) {}
    explicit SteadyInputs(std::span<const InputSetting> settings);

    // Some input is inverted or delayed: the source must read the clock for them.
    bool Conditioned() const { return conditioned_; }
    int Read(std::size_t input, int reading, double now) {
        return inputs_[input].Read(reading, now);
    }
    const std::string& Name(std::size_t input) const { return names_[input]; }
    // The earliest Due() of all inputs.
    std::optional<double> NextDue() const;

private:
    std::vector<SteadyInput> inputs_;
    std::vector<std::string> names_;
    bool conditioned_ = false;
};

}  // namespace retrosig
