#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "feedback/feedback_frame.h"

namespace retrosig {

// Finds feedback frames (69 01 01 high low 0D 0D 0A) in a byte stream that may start in the
// middle of one or carry noise. Every byte comes out exactly once: inside a frame, or in a
// run of stray bytes reported before whatever follows it.
class FrameStream {
public:
    std::function<void(const FeedbackFrame&)> onFrame;
    std::function<void(std::span<const std::uint8_t>)> onStray;

    // Bytes that could still begin a frame are kept for the next call.
    void Feed(std::span<const std::uint8_t> bytes);
    // Gives up on a frame begun but never finished: its bytes become stray.
    void Flush();

private:
    void EmitStray();

    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> stray_;
};

// "69 01 01 00 01 0D 0D 0A"
std::string HexBytes(std::span<const std::uint8_t> bytes);
// "haut 0x00 bas 0x01  entrée 1": the frame's value and the inputs it sets, in French.
std::string DescribeFrame(const FeedbackFrame& frame);

}  // namespace retrosig
