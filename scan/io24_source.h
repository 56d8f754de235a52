#pragma once

#include <array>
#include <cstdint>

#include "feedback/feedback_sender.h"
#include "scan/clock.h"
#include "scan/source.h"
#include "serial/serial_link.h"
#include "settings/value_file.h"

namespace retrosig {

// An IO24 module on its own link: each Poll sends "abc" and expects exactly 3 bytes within
// 0.1 s; the first two, inverted, are reported as low and high when their sum changes.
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

private:
    std::optional<SourceFault> NoReply(std::size_t waiting) const;

    SerialLink& link_;
    Clock& clock_;
    FeedbackSender& sender_;
    const ValueRead portFile_;
    int port_ = 0;
    int previousSum_ = 0;
    std::array<std::uint8_t, 64> reply_{};
};

}  // namespace retrosig
