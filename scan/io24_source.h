#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "feedback/feedback_sender.h"
#include "scan/clock.h"
#include "scan/input_log.h"
#include "scan/source.h"
#include "scan/steady_input.h"
#include "serial/serial_link.h"
#include "settings/value_file.h"

namespace retrosig {

// An IO24 module on its own link: each Poll sends "abc" and expects exactly 3 bytes within
// 0.1 s; the first two, inverted, are reported as low and high when their sum changes.
// Conditioned, each of the 16 bits (bit 1 the low byte's lowest) is read through its
// SteadyInput, and the sum rule runs on the bytes those believe.
class Io24Source final : public Source {
public:
    static constexpr double kReplySeconds = 0.1;

    // `port` is "portIO24.txt" as read before the run, bad or good: a bad one is told when
    // the source starts, as the source's own set-up fault.
    Io24Source(SerialLink& link, Clock& clock, FeedbackSender& sender, ValueRead port)
        : link_(link), clock_(clock), sender_(sender), portFile_(std::move(port)) {}

    // Opens the port "portIO24.txt" named with the link's stored 9600 8N1 settings.
    std::optional<SourceFault> Start() override;
    std::optional<SourceFault> Poll() override;
    void Stop() override;

    // Reads the bits as `settings.io24` says and tells `log` (may be null) of every change
    // of a believed bit. Called before Start; without it the bits are plain.
    void Condition(const InputSettings& settings, InputLog* log);
    // When a Poll may find a delayed change ripe with no new reading: empty when none pends.
    std::optional<double> NextDue() const override { return inputs_.NextDue(); }

private:
    // The 16 bits believed, high byte in bits 8..15, told to the log when they change.
    unsigned Believe(unsigned bits, double now);

    std::optional<SourceFault> NoReply(std::size_t waiting) const;
    // What is left of the reply's 0.1 s after `t0`, by the clock; zero once they are over.
    std::chrono::microseconds TimeLeft(double t0);

    SerialLink& link_;
    Clock& clock_;
    FeedbackSender& sender_;
    const ValueRead portFile_;
    int port_ = 0;
    int previousSum_ = 0;
    SteadyInputs inputs_{16};
    InputLog* log_ = nullptr;
    unsigned toldBits_ = 0;  // all off, as the sum starts at 0
    std::array<std::uint8_t, 64> reply_{};
};

}  // namespace retrosig
