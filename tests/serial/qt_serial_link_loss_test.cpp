/*
 * Checks how QtSerialLink notices a device that vanishes, cut off with PtyPair::Unplug on the pty
 * that stands for the port. The loss must come out as LinkError::Lost however it is found: by an
 * output, by the event loop while idle, by Watch with no loop or I/O, or by the input calls. It
 * stays until a new Open clears it. Several cases run under both the Keep and the Discard incoming
 * modes.
 */
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <array>
#include <chrono>
#include <functional>

#include "serial/qt_serial_link.h"
#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A fixed 8-byte frame; its contents matter only where it must arrive intact after a reopen.
const Bytes kFrame = {0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0A};

PortNaming NamingFor(const std::string& device) {
    PortNaming naming("/dev/retrosig-unused{n}");
    naming.SetDevice(1, device);
    return naming;
}

TEST(QtSerialLinkLoss, PulledCableIsLostOnTheNextOutput) {
    // Both incoming modes are run, so the loss must be seen whether the link keeps its input or
    // discards it.
    for (const auto incoming : {QtSerialLink::Incoming::Keep, QtSerialLink::Incoming::Discard}) {
        test::PtyPair pty;
        const PortNaming naming = NamingFor(pty.SlavePath());
        QtSerialLink link(naming, incoming);
        ASSERT_TRUE(link.Open(WindowLinkSettings(1)).ok());
        // A first output that succeeds shows the later Lost comes from the unplug, not from the
        // open.
        ASSERT_TRUE(link.Output(kFrame).ok());

        pty.Unplug();
        EXPECT_EQ(link.Output(kFrame).code, LinkError::Lost);
        EXPECT_EQ(link.Failure().code, LinkError::Lost);
        // A second output on the lost line must not turn back to ok or to another code.
        EXPECT_EQ(link.Output(kFrame).code, LinkError::Lost) << "stays lost";
        EXPECT_EQ(link.Failure().code, LinkError::Lost);
        link.Close();
        EXPECT_FALSE(link.PortOpen());
    }
}

TEST(QtSerialLinkLoss, PulledCableIsNoticedWhileIdle) {
    for (const auto incoming : {QtSerialLink::Incoming::Keep, QtSerialLink::Incoming::Discard}) {
        test::PtyPair pty;
        const PortNaming naming = NamingFor(pty.SlavePath());
        QtSerialLink link(naming, incoming);
        ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());

        pty.Unplug();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // No output at all: only the event loop runs, in 50 ms slices for up to 10 s, stopping at
        // the first failure, which must then be Lost.
        while (link.Failure().ok() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(link.Failure().code, LinkError::Lost) << link.Failure().detail;
    }
}

// The window's watch: no event loop, no read, no write, yet the hang-up is seen, and a line
// that is still there is left alone.
TEST(QtSerialLinkLoss, WatchTellsAHungUpLineFromALiveOne) {
    test::PtyPair pty;
    const PortNaming naming = NamingFor(pty.SlavePath());
    QtSerialLink link(naming, QtSerialLink::Incoming::Discard);
    ASSERT_TRUE(link.Open(WindowLinkSettings(1)).ok());
    // On a live line Watch must leave Failure ok.
    link.Watch();
    EXPECT_TRUE(link.Failure().ok()) << link.Failure().detail;

    pty.Unplug();
    link.Watch();
    EXPECT_EQ(link.Failure().code, LinkError::Lost);
    EXPECT_EQ(link.Output(kFrame).code, LinkError::Lost);
    link.Close();
    // After Close, Watch must simply return; nothing else is checked.
    link.Watch();  // closed: nothing to ask
}

TEST(QtSerialLinkLoss, PulledCableIsNoticedByTheInputCalls) {
    // Each Way pairs a trace label with one sequence of input calls to try on the unplugged line.
    struct Way {
        const char* name;
        std::function<void(QtSerialLink&)> look;
    };
    const Way ways[] = {
        {"a wait, then a count",
         [](QtSerialLink& link) {
             link.WaitForInput(1s);
             link.InBufferCount();
         }},
        {"the wait for a reply",
         [](QtSerialLink& link) {
             std::array<std::uint8_t, 3> reply{};
             // On the lost line the reply wait gives back no bytes.
             EXPECT_EQ(link.ReadExactly(reply, 10s), 0u);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        test::PtyPair pty;
        const PortNaming naming = NamingFor(pty.SlavePath());
        QtSerialLink link(naming);
        ASSERT_TRUE(link.Open(Io24LinkSettings(1)).ok());

        pty.Unplug();
        way.look(link);
        EXPECT_EQ(link.Failure().code, LinkError::Lost) << link.Failure().detail;
        // A lost link must not turn a polling loop into a busy spin.
        const auto start = std::chrono::steady_clock::now();
        // After the loss, a 200 ms wait must still take at least 100 ms.
        link.WaitForInput(200ms);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    }
}

TEST(QtSerialLinkLoss, OpenClearsAnEarlierLoss) {
    test::PtyPair first;
    PortNaming naming = NamingFor(first.SlavePath());
    QtSerialLink link(naming);
    ASSERT_TRUE(link.Open(WindowLinkSettings(1)).ok());
    first.Unplug();
    ASSERT_EQ(link.Output(kFrame).code, LinkError::Lost);

    test::PtyPair second;
    // The link keeps `naming`; the test relies on the next Open seeing port 1's new device.
    naming.SetDevice(1, second.SlavePath());
    ASSERT_TRUE(link.Open(WindowLinkSettings(1)).ok());
    EXPECT_TRUE(link.Failure().ok());
    EXPECT_TRUE(link.Output(kFrame).ok());
    // The frame must arrive whole on the second pty's master.
    EXPECT_EQ(second.ReadMaster(kFrame.size(), 5s), kFrame);
}

}  // namespace
}  // namespace retrosig
