#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "serial/serial_link.h"
#include "simulation/io24_module.h"

namespace retrosig {

// An IO24 module inside the program, in the place of the serial link it would sit behind
// (`--io24 simulé`): for trying the tool without the module, on any system. Its states come
// from a file (by default "io24-sim.txt" in the working directory, see io24_script.h) that
// the user edits while the scan runs; no file means every input off. Each reply comes after
// the time the request and the reply take on a 9600-baud wire, as the real module's would.
// The port number the run opens is taken as it is: the module answers whatever it is.
class SimulatedIo24Link final : public SerialLink {
public:
    static constexpr const char* kDefaultFile = "io24-sim.txt";

    explicit SimulatedIo24Link(std::string path = kDefaultFile);

    LinkFailure Open(const LinkSettings& settings) override;
    void Close() override;
    bool PortOpen() const override { return open_; }
    std::string Device() const override;

    LinkFailure Output(std::span<const std::uint8_t> bytes) override;
    std::size_t InBufferCount() override;
    std::size_t Held() const override { return inbox_.size(); }
    std::size_t Input(std::span<std::uint8_t> into) override;
    void WaitForInput(std::chrono::microseconds timeout) override;
    std::size_t ReadExactly(std::span<std::uint8_t> into,
                            std::chrono::microseconds timeout) override;
    LinkProgress Progress() const override { return {sent_, sent_}; }
    const LinkFailure& Failure() const override { return failure_; }

private:
    using Moment = std::chrono::steady_clock::time_point;
    struct OnTheWire {
        Moment due;
        std::vector<std::uint8_t> bytes;
    };

    // Moves the replies that have come by now into the inbox; when the next one is due.
    std::optional<Moment> Arrive();
    std::size_t Take(std::span<std::uint8_t> into);

    Io24Module module_;
    Io24ScriptFile file_;
    bool open_ = false;
    LinkFailure failure_;
    std::uint64_t sent_ = 0;
    std::deque<OnTheWire> wire_;
    std::vector<std::uint8_t> inbox_;
};

}  // namespace retrosig
