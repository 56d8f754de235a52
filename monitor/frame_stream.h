#pragma once

#include <array>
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

// The names "entrees.txt" gives the inputs, empty for none: the 16 bits of a frame (bit 1
// the low byte's lowest, as the IO24 module and the keyboard report), and the board's.
using BitNames = std::array<std::string, 16>;
using BoardNames = std::array<std::string, 6>;  // digital 1..5, analog 1
// "haut 0x00 bas 0x05  entrées 1 « Gare », 3": each input with its name when it has one.
std::string DescribeFrame(const FeedbackFrame& frame, const BitNames& names);
// The board reports one input turning on by its own bytes, any turning off by 0, 0:
// "haut 0x01 bas 0x20  carte analogique « Tunnel » à 1", "... une entrée de la carte à 0".
std::string DescribeBoardFrame(const FeedbackFrame& frame, const BoardNames& names);

}  // namespace retrosig
