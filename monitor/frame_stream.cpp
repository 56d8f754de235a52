/*
 * Splits a byte stream into 8-byte feedback frames and runs of stray bytes, and words frames in
 * French for display. Feed appends to pending_ and matches it position by position against the
 * frame's fixed bytes. It hands each whole frame to onFrame after any stray bytes gathered before
 * it, keeps a trailing start of a frame in pending_, and moves any byte that cannot start one to
 * stray_. Flush turns what is pending into stray bytes. The Describe functions read only bytes 3
 * and 4 of a frame.
 */
#include "monitor/frame_stream.h"

#include <algorithm>
#include <cstdio>

namespace retrosig {

namespace {

// Positions 3 and 4 carry the value; every other position has one byte it must hold.
bool FitsFrame(std::size_t position, std::uint8_t byte) {
    // The frame built with value 0, 0 is the template for the fixed positions.
    static constexpr FeedbackFrame kShape = MakeFeedbackFrame(0, 0);
    return position == 3 || position == 4 || kShape[position] == byte;
}

// How many leading bytes of `bytes` are a frame, or a start of one (0 when byte 0 is not).
std::size_t FrameLength(std::span<const std::uint8_t> bytes) {
    std::size_t length = 0;
    while (length < bytes.size() && length < 8 && FitsFrame(length, bytes[length])) ++length;
    return length;
}

std::string Value(const FeedbackFrame& frame) {
    char value[32];
    std::snprintf(value, sizeof value, "haut 0x%02X bas 0x%02X", frame[3], frame[4]);
    return value;
}

std::string Named(std::string text, const std::string& name) {
    if (!name.empty()) text += " « " + name + " »";
    return text;
}

}  // namespace

void FrameStream::Feed(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::span<const std::uint8_t> rest(pending_.data() + at, pending_.size() - at);
        const std::size_t length = FrameLength(rest);
        if (length == 8) {
            // Stray bytes go out before the frame, so the callbacks see bytes in stream order.
            EmitStray();
            FeedbackFrame frame;
            std::copy_n(rest.begin(), 8, frame.begin());
            if (onFrame) onFrame(frame);
            at += 8;
        } else if (length == rest.size()) {
            break;  // a frame may be on its way
        } else {
            // Only the first byte is given up, and scanning restarts one byte later, so a frame
            // that begins inside a false start is still found.
            stray_.push_back(rest[0]);
            ++at;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    // Strays are reported at the end of each call, not held until a frame comes.
    EmitStray();
}

void FrameStream::Flush() {
    stray_.insert(stray_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    EmitStray();
}

void FrameStream::EmitStray() {
    if (stray_.empty()) return;
    if (onStray) onStray(stray_);
    stray_.clear();
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", byte);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}

std::string DescribeFrame(const FeedbackFrame& frame) { return DescribeFrame(frame, BitNames{}); }

std::string DescribeBoardFrame(const FeedbackFrame& frame, const BoardNames& names) {
    static constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 6> kOn{
        {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {1, 16}, {1, 32}}};
    std::string text = Value(frame) + "  ";
    if (frame[3] == 0 && frame[4] == 0) return text + "une entrée de la carte à 0";
    for (std::size_t input = 0; input < kOn.size(); ++input) {
        // The matching pair's index picks the input: high 0 low 4 matches index 2, read as "carte
        // 3", and index 5 is the analog input. A value matching no pair falls through to the last
        // line.
        if (kOn[input] != std::pair{frame[3], frame[4]}) continue;
        const std::string label =
            input == 5 ? "carte analogique" : "carte " + std::to_string(input + 1);
        return text + Named(label, names[input]) + " à 1";
    }
    return text + "pas un rapport de la carte";
}

std::string DescribeFrame(const FeedbackFrame& frame, const BitNames& names) {
    // Bit 0 is the low byte's lowest and counts as input 1: high 0x00 low 0x05 sets bits 0 and 2,
    // giving inputs 1 and 3.
    const unsigned bits = (unsigned{frame[3]} << 8) | frame[4];
    std::vector<int> inputs;
    for (int bit = 0; bit < 16; ++bit)
        if (bits & (1u << bit)) inputs.push_back(bit + 1);

    std::string text = Value(frame) + "  ";
    if (inputs.empty()) return text + "entrée(s) à 0";
    text += inputs.size() == 1 ? "entrée " : "entrées ";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) text += ", ";
        // inputs count from 1 while names is indexed from 0.
        text += Named(std::to_string(inputs[i]), names[inputs[i] - 1]);
    }
    return text;
}

}  // namespace retrosig
