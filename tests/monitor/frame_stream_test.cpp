/*
 * Checks how FrameStream splits a byte stream into eight-byte feedback frames, and how the French
 * describers turn a frame's two value bytes into text. Events feeds chunks to a fresh stream and
 * records each onFrame and onStray callback, in order, as a hex string. It can call Flush at the
 * end. The table test compares those strings for whole, split, noisy and broken input. The other
 * two tables build frames with MakeFeedbackFrame and check DescribeFrame and DescribeBoardFrame,
 * with and without input names.
 */
#include "monitor/frame_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retrosig {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the stream reported, one string per event: "F <hex>" for a frame, "? <hex>" for strays.
std::vector<std::string> Events(const std::vector<Bytes>& chunks, bool flush) {
    std::vector<std::string> events;
    FrameStream stream;
    // The callbacks capture events by reference and fire from inside Feed and Flush, so events
    // must outlive every call made below.
    stream.onFrame = [&](const FeedbackFrame& f) { events.push_back("F " + HexBytes(f)); };
    stream.onStray = [&](std::span<const std::uint8_t> b) { events.push_back("? " + HexBytes(b)); };
    for (const Bytes& chunk : chunks) stream.Feed(chunk);
    // Flush is what reports a partial frame still held at the end as a stray; without it such
    // bytes give no event at all, as the "held" case shows.
    if (flush) stream.Flush();
    return events;
}

// Eight bytes: the 69 01 01 start, high value byte 0x00, low value byte 0x01, then the 0D 0D 0A
// trailer; kOneText is how the stream reports it.
const Bytes kOne = {0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0A};
const std::string kOneText = "F 69 01 01 00 01 0D 0D 0A";

// Concatenates the parts into one chunk, so a case can check bytes that arrive in a single Feed.
Bytes Join(std::initializer_list<Bytes> setup) {
    Bytes all;
    for (const Bytes& part : setup) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// One chunk per byte puts every boundary between Feed calls, so the stream must keep a partial
// frame across calls.
std::vector<Bytes> OneByteAtATime(const Bytes& bytes) {
    std::vector<Bytes> chunks;
    for (const std::uint8_t b : bytes) chunks.push_back({b});
    return chunks;
}

// A byte that cannot start or continue a frame is reported and the search restarts: in "false
// start" the lone 0x69 is stray because the next 0x69 begins a real frame. A frame whose trailer
// ends in 0B is given back whole, as one stray event.
TEST(FrameStream, FindsFramesAndReportsEveryOtherByte) {
    const struct {
        const char* what;
        std::vector<Bytes> chunks;
        bool flush;
        std::vector<std::string> events;
    } cases[] = {
        {"one frame", {kOne}, false, {kOneText}},
        {"one frame a byte at a time", OneByteAtATime(kOne), false, {kOneText}},
        {"frame, noise, frame", {Join({kOne, {0x55}, kOne})}, false, {kOneText, "? 55", kOneText}},
        {"noise alone in its chunk", {{0x55, 0xAA}, kOne}, false, {"? 55 AA", kOneText}},
        {"joined mid-frame", {Join({{0x0D, 0x0A}, kOne})}, false, {"? 0D 0A", kOneText}},
        {"false start", {Join({{0x69}, kOne})}, false, {"? 69", kOneText}},
        {"value bytes that look like a header",
         {{0x69, 0x01, 0x01, 0x69, 0x01, 0x0D, 0x0D, 0x0A}},
         false,
         {"F 69 01 01 69 01 0D 0D 0A"}},
        {"value bytes that look like the trailer",
         OneByteAtATime({0x69, 0x01, 0x01, 0x0D, 0x0A, 0x0D, 0x0D, 0x0A}),
         false,
         {"F 69 01 01 0D 0A 0D 0D 0A"}},
        {"broken trailer",
         {Join({{0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0B}, kOne})},
         false,
         {"? 69 01 01 00 01 0D 0D 0B", kOneText}},
        {"unfinished frame is held", {{0x69, 0x01, 0x01}}, false, {}},
        {"unfinished frame given up", {{0x69, 0x01, 0x01}}, true, {"? 69 01 01"}},
        {"frame finished in the next chunk",
         {{0x69, 0x01, 0x01}, {0x00, 0x01, 0x0D, 0x0D, 0x0A}},
         false,
         {kOneText}},
    };
    // All cases share this one EXPECT, so c.what names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(Events(c.chunks, c.flush), c.events) << c.what;
}

// Input n is bit n-1 of the value, low byte first. For example, high 0x0A and low 0x0D set low
// bits 0, 2 and 3 (inputs 1, 3, 4) and high bits 1 and 3 (inputs 10, 12).
TEST(FrameStream, ReadsTheValueInFrench) {
    const struct {
        std::uint8_t high, low;
        const char* text;
    } cases[] = {
        {0x00, 0x00, "haut 0x00 bas 0x00  entrée(s) à 0"},
        {0x00, 0x01, "haut 0x00 bas 0x01  entrée 1"},
        {0x01, 0x00, "haut 0x01 bas 0x00  entrée 9"},
        {0x80, 0x00, "haut 0x80 bas 0x00  entrée 16"},
        {0x80, 0x05, "haut 0x80 bas 0x05  entrées 1, 3, 16"},
        {0x0A, 0x0D, "haut 0x0A bas 0x0D  entrées 1, 3, 4, 10, 12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeFrame(MakeFeedbackFrame(c.high, c.low)), c.text) << c.text;
}

// bits is indexed from zero, so bits[0] names input 1 and bits[15] names input 16. In the board
// reading, one set low bit picks the input: 0x04 gives carte 3, named by board[2], and board[5] is
// shown as the analog input. No bit set reads as a zero, and two bits, as in 0x03, are not a board
// report.
TEST(FrameStream, NamesTheInputsTheInputsFileNames) {
    BitNames bits;
    bits[0] = "Gare voie 1";
    bits[15] = "Dépôt";
    BoardNames board;
    board[2] = "Quai";
    board[5] = "Tunnel";
    const struct {
        bool board;
        std::uint8_t high, low;
        const char* text;
    } cases[] = {
        {false, 0x80, 0x05, "haut 0x80 bas 0x05  entrées 1 « Gare voie 1 », 3, 16 « Dépôt »"},
        {false, 0x00, 0x00, "haut 0x00 bas 0x00  entrée(s) à 0"},
        {true, 0x00, 0x04, "haut 0x00 bas 0x04  carte 3 « Quai » à 1"},
        {true, 0x00, 0x01, "haut 0x00 bas 0x01  carte 1 à 1"},
        {true, 0x01, 0x10, "haut 0x01 bas 0x10  carte 5 à 1"},
        {true, 0x01, 0x20, "haut 0x01 bas 0x20  carte analogique « Tunnel » à 1"},
        {true, 0x00, 0x00, "haut 0x00 bas 0x00  une entrée de la carte à 0"},
        {true, 0x00, 0x03, "haut 0x00 bas 0x03  pas un rapport de la carte"},
    };
    for (const auto& c : cases) {
        const FeedbackFrame frame = MakeFeedbackFrame(c.high, c.low);
        EXPECT_EQ(c.board ? DescribeBoardFrame(frame, board) : DescribeFrame(frame, bits), c.text);
    }
}

}  // namespace
}  // namespace retrosig
