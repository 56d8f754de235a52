/*
 * Exercises QtSerialLink's input and output over a pseudo-terminal pair that stands in for the
 * serial device. The fixture points port 1 of a PortNaming at the pty's slave side, each test
 * opens a link on that port, and the master side plays the far end. The tests check four things:
 * output reaches the OS without an event loop; input counts, waits and reads see what the OS
 * holds; a discarding link keeps draining its peer; and a stalled output queue keeps every frame
 * and clears once drained. Every loop has a deadline, so a broken link fails its expectation
 * instead of hanging the run.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <numeric>
#include <thread>

#include "serial/qt_serial_link.h"
#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Only port 1 is set to the given device, and every test here opens port 1; other ports keep the
// pattern's path.
PortNaming NamingFor(const std::string& device) {
    PortNaming naming("/dev/retrosig-unused{n}");
    naming.SetDevice(1, device);
    return naming;
}

// Waits for input the way a scan loop does, until `count` bytes wait or a generous deadline.
std::size_t WaitForCount(QtSerialLink& link, std::size_t count) {
    // The count is returned rather than asserted, so a link that falls short makes the caller's
    // EXPECT show how many bytes did arrive before the 10 s deadline.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waiting in 100 ms slices rechecks the count after each wait, so a wait that returns early or
    // late still ends as soon as `count` bytes are there.
    while (link.InBufferCount() < count && std::chrono::steady_clock::now() < deadline)
        link.WaitForInput(100ms);
    return link.InBufferCount();
}

// Polls InBufferCount alone: it must see what the OS holds without any other call's help.
std::size_t PollForCount(QtSerialLink& link, std::size_t count) {
    // No WaitForInput and no processEvents here, only 5 ms sleeps: a count that grows proves
    // InBufferCount asks the OS itself.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (link.InBufferCount() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return link.InBufferCount();
}

class QtSerialLinkIo : public testing::Test {
protected:
    // Declared before `naming` on purpose: members initialise in declaration order, and `naming`
    // reads pty.SlavePath().
    test::PtyPair pty;
    PortNaming naming = NamingFor(pty.SlavePath());
};

TEST_F(QtSerialLinkIo, OutputHandsEveryByteValueToTheOsWithoutAnEventLoop) {
    // Bytes 0 through 255, each value once, so any byte that is changed, dropped or added on the
    // way shows up in the comparison.
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    // Both kinds of settings are run; SCOPED_TRACE tells the two runs apart by their handshake
    // flag.
    for (const LinkSettings& settings : {WindowLinkSettings(1), Io24LinkSettings(1)}) {
        SCOPED_TRACE(settings.rtsCtsHandshake ? "window" : "IO24");
        QtSerialLink link(naming);
        ASSERT_TRUE(link.Open(settings).ok());
        const LinkFailure sent = link.Output(all);
        ASSERT_TRUE(sent.ok()) << sent.detail;
        // No processEvents anywhere: the bytes must already be with the OS.
        EXPECT_EQ(pty.ReadMaster(all.size(), 5s), all);
        EXPECT_TRUE(link.Failure().ok());
    }
}

TEST_F(QtSerialLinkIo, TakesInputArrivingInPieces) {
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());
    EXPECT_EQ(link.InBufferCount(), 0u);
    EXPECT_TRUE(link.Failure().ok()) << "an empty poll is no failure";

    ASSERT_TRUE(pty.WriteMaster(Bytes{0x69, 0x0D}));
    // The first two bytes are seen by polling alone and the third by waiting, on the same link, so
    // the count must grow from 2 to 3 across both paths.
    EXPECT_EQ(PollForCount(link, 2), 2u);
    ASSERT_TRUE(pty.WriteMaster(Bytes{0x0A}));
    EXPECT_EQ(WaitForCount(link, 3), 3u);

    std::array<std::uint8_t, 8> into{};
    // Input returns how many bytes it took (3); only those first 3 of the 8-byte array are
    // compared.
    EXPECT_EQ(link.Input(into), 3u);
    EXPECT_EQ(Bytes(into.begin(), into.begin() + 3), (Bytes{0x69, 0x0D, 0x0A}));
    EXPECT_EQ(link.InBufferCount(), 0u);
    EXPECT_TRUE(link.Failure().ok());
}

TEST_F(QtSerialLinkIo, InputDropsWhatDoesNotFit) {
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());
    ASSERT_TRUE(pty.WriteMaster(Bytes{1, 2, 3, 4, 5}));
    ASSERT_EQ(WaitForCount(link, 5), 5u);

    std::array<std::uint8_t, 2> into{};
    // Input reports all 5 bytes as taken though only 2 fit; the other 3 are dropped, not kept for
    // a later call, so the count falls to 0.
    EXPECT_EQ(link.Input(into), 5u);
    EXPECT_EQ(into, (std::array<std::uint8_t, 2>{1, 2}));
    EXPECT_EQ(link.InBufferCount(), 0u);
}

TEST_F(QtSerialLinkIo, WaitForInputReturnsWhenBytesArrive) {
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());
    // The far end writes from another thread after 100 ms, because WaitForInput blocks this one.
    std::thread farEnd([this] {
        std::this_thread::sleep_for(100ms);
        pty.WriteMaster(Bytes{0x42});
    });
    const auto start = std::chrono::steady_clock::now();
    link.WaitForInput(60s);
    const auto waited = std::chrono::steady_clock::now() - start;
    farEnd.join();
    // The 30 s bound is half the 60 s timeout: loose for a slow machine, yet it fails if the wait
    // ignores the arriving byte.
    EXPECT_LT(waited, 30s) << "WaitForInput must not sit out its whole timeout";
    EXPECT_EQ(WaitForCount(link, 1), 1u);
}

TEST_F(QtSerialLinkIo, WaitForInputTimesOutOnASilentLine) {
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());
    const auto start = std::chrono::steady_clock::now();
    link.WaitForInput(300ms);
    // A 150 ms floor, half the timeout, proves the call really waited instead of returning at
    // once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(link.InBufferCount(), 0u);
    EXPECT_TRUE(link.Failure().ok()) << "a timeout is no failure";
}

// A module's reply may come in pieces, and bytes the event loop read meanwhile come first.
TEST_F(QtSerialLinkIo, ReadExactlyGathersAReplyInPiecesInOrder) {
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());
    // The first byte is read by the event loop, into QSerialPort's own buffer.
    ASSERT_TRUE(pty.WriteMaster(Bytes{0x01}));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // First wait up to 10 s for the byte to become readable, then pump events until the slave fd
    // is no longer readable, meaning QSerialPort has pulled the byte into its own buffer.
    pollfd slave{pty.SlaveFd(), POLLIN, 0};
    ASSERT_EQ(poll(&slave, 1, 10000), 1);
    while (poll(&slave, 1, 0) == 1 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Without this, the test would not cover a reply whose first byte sits in QSerialPort's buffer
    // rather than with the OS.
    ASSERT_EQ(poll(&slave, 1, 0), 0) << "the event loop never read the first byte";
    // The rest comes in two writes 50 ms apart, so ReadExactly must gather across several reads; a
    // failed ASSERT here only leaves the lambda.
    std::thread farEnd([this] {
        ASSERT_TRUE(pty.WriteMaster(Bytes{0x02}));
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(pty.WriteMaster(Bytes{0x03, 0x04}));
    });
    std::array<std::uint8_t, 4> reply{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.ReadExactly(reply, 60s), 4u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "not the whole timeout";
    farEnd.join();
    // The order 1, 2, 3, 4 shows the buffered byte is handed over before the bytes still with the
    // OS.
    EXPECT_EQ(reply, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_TRUE(link.Failure().ok());
}

TEST_F(QtSerialLinkIo, ReadExactlyOnASilentLineWaitsItsTimeout) {
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());
    std::array<std::uint8_t, 3> reply{};
    const auto start = std::chrono::steady_clock::now();
    // On silence ReadExactly returns 0 and must sit out the full 300 ms.
    EXPECT_EQ(link.ReadExactly(reply, 300ms), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_TRUE(link.Failure().ok()) << "a timeout is no failure";
}

TEST_F(QtSerialLinkIo, DiscardingLinkKeepsDrainingAChattyPeer) {
    QtSerialLink link(naming, QtSerialLink::Incoming::Discard);
    ASSERT_TRUE(link.Open(WindowLinkSettings(1)).ok());
    const int flags = fcntl(pty.MasterFd(), F_GETFL);
    // A non-blocking master lets write return short or fail when the pty is full, instead of
    // blocking the only thread that pumps events.
    ASSERT_EQ(fcntl(pty.MasterFd(), F_SETFL, flags | O_NONBLOCK), 0);

    // Far more than a pty buffers: it only all goes through if the link keeps reading.
    constexpr std::size_t kTotal = 4 << 20;
    const Bytes chunk(4096, 0x55);
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sent < kTotal && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = write(pty.MasterFd(), chunk.data(), chunk.size());
        // A write that would block (n <= 0) is simply retried after processEvents gives the link a
        // chance to read.
        if (n > 0) sent += static_cast<std::size_t>(n);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_GE(sent, kTotal);
    // Discarded input never shows in InBufferCount, and the link can still send.
    EXPECT_EQ(link.InBufferCount(), 0u);
    EXPECT_TRUE(link.Output(Bytes{0x69}).ok());
    EXPECT_TRUE(link.Failure().ok());
}

// Eight bytes with n as a big-endian 16-bit number in bytes 1 and 2, e.g. n = 300 gives 0x01,
// 0x2C, so every frame is distinct and the order can be checked.
Bytes NumberedFrame(int n) {
    return {0x69,
            static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n),
            0x00,
            0x01,
            0x0D,
            0x0D,
            0x0A};
}

TEST_F(QtSerialLinkIo, AStalledPortKeepsItsQueueWholeAndDropsNothing) {
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());
    int accepted = 0;
    // Each accepted frame must be the next by number, so `accepted` also proves frames are taken
    // in order.
    link.OnAccepted([&](std::span<const std::uint8_t> bytes) {
        EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), NumberedFrame(accepted));
        ++accepted;
    });
    // Nobody reads the master: the pty fills up, as a port with CTS held low would.
    int queued = 0;
    LinkFailure result;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Queue frames until Output refuses one; events are pumped only while something is queued,
        // which gives the link its chance to flush.
        result = link.Output(NumberedFrame(queued));
        if (!result.ok()) break;
        ++queued;
        if (link.QueuedOutputs() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The refusal must be a stall, not some other failure.
    ASSERT_EQ(result.code, LinkError::Stalled) << result.detail;
    EXPECT_EQ(link.Failure().code, LinkError::Stalled);
    EXPECT_GT(link.QueuedOutputs(), 0u);
    // Fewer accepted than queued: some frames wait in the queue and none has been lost.
    EXPECT_LT(accepted, queued);
    EXPECT_EQ(link.Output(NumberedFrame(queued)).code, LinkError::Stalled)
        << "a stalled port takes nothing more";

    // The far end reads again: every frame queued arrives, whole and in order, and nothing else.
    const int flags = fcntl(pty.MasterFd(), F_GETFL);
    ASSERT_EQ(fcntl(pty.MasterFd(), F_SETFL, flags | O_NONBLOCK), 0);
    Bytes got;
    const auto readDeadline = std::chrono::steady_clock::now() + 60s;
    // Read until all queued frames' bytes are in, e.g. 1000 frames give 8000 bytes, pumping events
    // so the link can push out the rest of its queue.
    while (got.size() < static_cast<std::size_t>(queued) * 8 &&
           std::chrono::steady_clock::now() < readDeadline) {
        std::uint8_t chunk[4096];
        const ssize_t n = read(pty.MasterFd(), chunk, sizeof chunk);
        if (n > 0) got.insert(got.end(), chunk, chunk + n);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // A last 300 ms drain picks up any extra bytes, which the size check below would then catch.
    const Bytes rest = pty.DrainMaster(300ms);
    got.insert(got.end(), rest.begin(), rest.end());
    Bytes expected;
    for (int n = 0; n < queued; ++n) {
        const Bytes frame = NumberedFrame(n);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(accepted, queued) << "every frame that arrived was reported as taken";
    EXPECT_TRUE(link.Failure().ok()) << "the stall clears once the queue has drained";
    // Once the queue has drained, a new frame is taken again.
    EXPECT_TRUE(link.Output(NumberedFrame(queued)).ok());
}

}  // namespace
}  // namespace retrosig
