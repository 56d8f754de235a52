#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "feedback/feedback_sender.h"
#include "base/clock.h"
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
//
// The 0.1 s are waited in slices of kSliceSeconds, each counted for no longer than it was
// asked to last: a wait that comes back late means the machine ran neither this thread nor,
// most likely, the module's side of the line (a virtual machine held still by its host, every
// core given to others), and that time is not the module's. On a machine that runs as asked, the
// 0.1 s are the clock's.
class Io24Source final : public Source {
public:
    static constexpr double kReplySeconds = 0.1;
    // Short against the 0.1 s, so a stretch the machine stood still costs the module at most
    // this much of its time; long against the 6.25 ms of an exchange at 9600 baud, so one wait
    // takes a reply that comes at the wire's pace.
    static constexpr double kSliceSeconds = 0.01;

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
    // Runs `wait` for a slice of the reply's time `left` and takes from `left` what the wait
    // took, up to the slice.
    template <typename Wait>
    void WaitSlice(std::chrono::microseconds& left, Wait wait);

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
