#pragma once

#include "serial/serial_link.h"
#include "station/trace.h"

namespace retrosig {

// Puts a link's opening, closing and failures in the trace. The link itself stays unaware of
// tracing; whoever learns that the OS took a frame whole passes it to TraceFrame.
class TracedLink final : public SerialLink {
public:
    TracedLink(SerialLink& link, Trace& trace, bool traceFrames)
        : link_(link), trace_(trace), traceFrames_(traceFrames) {}

    LinkFailure Open(const LinkSettings& settings) override;
    void Close() override;
    bool PortOpen() const override { return link_.PortOpen(); }
    std::string Device() const override { return link_.Device(); }
    LinkFailure Output(std::span<const std::uint8_t> bytes) override;
    std::size_t InBufferCount() override { return link_.InBufferCount(); }
    std::size_t Held() const override { return link_.Held(); }
    std::size_t Input(std::span<std::uint8_t> into) override { return link_.Input(into); }
    void WaitForInput(std::chrono::microseconds timeout) override { link_.WaitForInput(timeout); }
    std::size_t ReadExactly(std::span<std::uint8_t> into,
                            std::chrono::microseconds timeout) override {
        return link_.ReadExactly(into, timeout);
    }
    const LinkFailure& Failure() const override { return link_.Failure(); }
    LinkProgress Progress() const override { return link_.Progress(); }

    // "frame: 69 01 ..." on a link that traces frames: the OS has taken these bytes, whole.
    void TraceFrame(std::span<const std::uint8_t> bytes);

private:
    SerialLink& link_;
    Trace& trace_;
    bool traceFrames_;
    int port_ = 0;
};

}  // namespace retrosig
