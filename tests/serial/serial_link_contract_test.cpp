// The serial link seam's contract (serial/serial_link.h), one suite run on every
// implementation: the fake the core's tests use and QtSerialLink on a pseudo-terminal. What
// the core may count on holds for both, or the fake's tests prove nothing about the real port.

#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "serial/qt_serial_link.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// One implementation with the far end of its cable. Port 1 opens; port 2 names nothing.
class Cable {
public:
    virtual ~Cable() = default;
    virtual SerialLink& Link() = 0;
    // Bytes the far end got, `count` of them or what came by a generous ceiling.
    virtual Bytes FarEndReads(std::size_t count) = 0;
    virtual void FarEndSends(const Bytes& bytes) = 0;
    // The device goes away while open; Replug puts a fresh one under port 1.
    virtual void Unplug() = 0;
    virtual void Replug() = 0;
    // Bytes that reached the far end after Unplug, where one can still look.
    virtual std::size_t ReadAfterUnplug() = 0;
    // Returns once what the far end sent is with the OS on the link's side, nothing taken.
    virtual void SentBytesArrive() = 0;
};

class FakeCable final : public Cable {
public:
    SerialLink& Link() override { return link_; }
    Bytes FarEndReads(std::size_t count) override {
        Bytes got(link_.written.begin() + static_cast<std::ptrdiff_t>(read_),
                  link_.written.begin() +
                      static_cast<std::ptrdiff_t>(std::min(read_ + count, link_.written.size())));
        read_ += got.size();
        return got;
    }
    void FarEndSends(const Bytes& bytes) override {
        link_.incoming.insert(link_.incoming.end(), bytes.begin(), bytes.end());
    }
    void Unplug() override {
        link_.writeFailure = {LinkError::Lost, "débranché"};
        unpluggedAt_ = link_.written.size();
    }
    void Replug() override { link_.writeFailure = {}; }
    std::size_t ReadAfterUnplug() override { return link_.written.size() - unpluggedAt_; }
    void SentBytesArrive() override {}

    // The fake has one answer for every Open: port 2 is refused by setting it for that call.
    struct Refusing : test::FakeLink {
        LinkFailure Open(const LinkSettings& settings) override {
            openFailure =
                settings.port == 2 ? LinkFailure{LinkError::NoSuchDevice, "absent"} : LinkFailure{};
            return FakeLink::Open(settings);
        }
    };

private:
    Refusing link_;
    std::size_t read_ = 0;
    std::size_t unpluggedAt_ = 0;
};

class PtyCable final : public Cable {
public:
    PtyCable() {
        naming_.SetDevice(1, pty_->SlavePath());
        naming_.SetDevice(2, "/dev/retrosig-no-such-tty");
    }
    SerialLink& Link() override { return link_; }
    Bytes FarEndReads(std::size_t count) override { return pty_->ReadMaster(count, 10s); }
    void FarEndSends(const Bytes& bytes) override { ASSERT_TRUE(pty_->WriteMaster(bytes)); }
    void Unplug() override { pty_->Unplug(); }
    void Replug() override {
        pty_ = std::make_unique<test::PtyPair>();
        naming_.SetDevice(1, pty_->SlavePath());
    }
    // The master is closed: nothing can be read there any more.
    std::size_t ReadAfterUnplug() override { return 0; }
    void SentBytesArrive() override {
        pollfd slave{pty_->SlaveFd(), POLLIN, 0};
        ASSERT_EQ(poll(&slave, 1, 10000), 1) << "the bytes never reached the slave side";
    }

private:
    std::unique_ptr<test::PtyPair> pty_ = std::make_unique<test::PtyPair>();
    PortNaming naming_{"/dev/retrosig-unused{n}"};
    QtSerialLink link_{naming_};
};

struct Implementation {
    const char* name;
    std::function<std::unique_ptr<Cable>()> make;
};

void PrintTo(const Implementation& implementation, std::ostream* out) {
    *out << implementation.name;
}

class SerialLinkContract : public testing::TestWithParam<Implementation> {
protected:
    void SetUp() override { cable_ = GetParam().make(); }

    // Waits for input the way a scan loop does, until `count` bytes wait or the ceiling.
    std::size_t WaitForCount(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (link().InBufferCount() < count && std::chrono::steady_clock::now() < deadline)
            link().WaitForInput(100ms);
        return link().InBufferCount();
    }

    SerialLink& link() { return cable_->Link(); }
    std::unique_ptr<Cable> cable_;
};

const Bytes kFrame = {0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0A};

TEST_P(SerialLinkContract, OpensClosesAndOpensAgain) {
    for (const LinkSettings& settings : {WindowLinkSettings(1), Io24LinkSettings(1)}) {
        SCOPED_TRACE(settings.rtsCtsHandshake ? "window settings" : "IO24 settings");
        const LinkFailure opened = link().Open(settings);
        ASSERT_TRUE(opened.ok()) << opened.detail;
        EXPECT_TRUE(link().PortOpen());
        EXPECT_TRUE(link().Failure().ok());
        EXPECT_FALSE(link().Device().empty()) << "the device the port resolved to";
        link().Close();
        EXPECT_FALSE(link().PortOpen());
        link().Close();  // closing a closed link is harmless
        EXPECT_FALSE(link().PortOpen());
        EXPECT_EQ(link().Output(kFrame).code, LinkError::NotOpen);
    }
}

// The core reopens a lost link in place: a refusal must not leave the old port open behind
// a failure, nor the earlier failure standing.
TEST_P(SerialLinkContract, ARefusedOpenLeavesTheLinkClosedAndSaysWhy) {
    const LinkFailure never = link().Open(WindowLinkSettings(2));
    EXPECT_FALSE(never.ok());
    EXPECT_FALSE(link().PortOpen());
    EXPECT_EQ(link().Output(kFrame).code, LinkError::NotOpen);

    ASSERT_TRUE(link().Open(WindowLinkSettings(1)).ok());
    const LinkFailure second = link().Open(WindowLinkSettings(2));
    EXPECT_FALSE(second.ok());
    EXPECT_FALSE(link().PortOpen()) << "a refused second Open leaves the link closed";
    EXPECT_EQ(link().Output(kFrame).code, LinkError::NotOpen);

    const LinkFailure again = link().Open(WindowLinkSettings(1));
    EXPECT_TRUE(again.ok()) << again.detail;
}

TEST_P(SerialLinkContract, OutputReachesTheFarEndWholeAndInOrderEvenWhenClosedAtOnce) {
    ASSERT_TRUE(link().Open(WindowLinkSettings(1)).ok());
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_TRUE(link().Output(kFrame).ok());
    ASSERT_TRUE(link().Output(all).ok());
    ASSERT_TRUE(link().Output(kFrame).ok());
    EXPECT_TRUE(link().Output({}).ok()) << "nothing to send is no failure";
    link().Close();  // queued bytes go to the OS first

    Bytes expected = kFrame;
    expected.insert(expected.end(), all.begin(), all.end());
    expected.insert(expected.end(), kFrame.begin(), kFrame.end());
    EXPECT_EQ(cable_->FarEndReads(expected.size() + 1), expected);
}

TEST_P(SerialLinkContract, InputTakesEveryWaitingByteAndDropsWhatDoesNotFit) {
    ASSERT_TRUE(link().Open(Io24LinkSettings(1)).ok());
    EXPECT_EQ(link().InBufferCount(), 0u);
    cable_->FarEndSends({1, 2, 3});
    ASSERT_EQ(WaitForCount(3), 3u);
    std::array<std::uint8_t, 8> roomy{};
    EXPECT_EQ(link().Input(roomy), 3u);
    EXPECT_EQ(Bytes(roomy.begin(), roomy.begin() + 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(link().InBufferCount(), 0u);

    cable_->FarEndSends({4, 5, 6, 7, 8});
    ASSERT_EQ(WaitForCount(5), 5u);
    std::array<std::uint8_t, 2> tight{};
    EXPECT_EQ(link().Input(tight), 5u) << "how many were waiting";
    EXPECT_EQ(tight, (std::array<std::uint8_t, 2>{4, 5}));
    EXPECT_EQ(link().InBufferCount(), 0u) << "the rest is dropped";
    EXPECT_TRUE(link().Failure().ok());
}

TEST_P(SerialLinkContract, WaitForInputEndsOnceBytesWait) {
    ASSERT_TRUE(link().Open(Io24LinkSettings(1)).ok());
    cable_->FarEndSends({0x42});
    const auto start = std::chrono::steady_clock::now();
    link().WaitForInput(60s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "not the whole timeout";
    EXPECT_EQ(WaitForCount(1), 1u);
    EXPECT_TRUE(link().Failure().ok()) << "a wait is no failure";
}

// The IO24 module's exchange: exactly the reply, what came with it left waiting; a look with
// no time left still takes what has come; a silent line gives what it has once time is up.
TEST_P(SerialLinkContract, ReadExactlyTakesThatManyBytesAndLeavesTheRest) {
    ASSERT_TRUE(link().Open(Io24LinkSettings(1)).ok());
    std::array<std::uint8_t, 3> reply{};
    cable_->FarEndSends({1, 2, 3, 4, 5});
    EXPECT_EQ(link().ReadExactly(reply, 60s), 3u);
    EXPECT_EQ(reply, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_LE(link().Held(), 2u) << "held: what came along with them, no more";
    EXPECT_EQ(WaitForCount(2), 2u) << "what came with them still waits";
    EXPECT_EQ(link().Held(), 2u);
    std::array<std::uint8_t, 8> rest{};
    EXPECT_EQ(link().Input(rest), 2u);

    cable_->FarEndSends({7, 8, 9});
    cable_->SentBytesArrive();
    EXPECT_EQ(link().ReadExactly(reply, 0us), 3u) << "no time left, yet the bytes are there";
    EXPECT_EQ(reply, (std::array<std::uint8_t, 3>{7, 8, 9}));

    cable_->FarEndSends({0x42});
    cable_->SentBytesArrive();
    EXPECT_EQ(link().ReadExactly(reply, 50ms), 1u) << "a short reply, once time is up";
    EXPECT_EQ(reply[0], 0x42);
    EXPECT_EQ(link().ReadExactly(reply, 50ms), 0u);
    EXPECT_TRUE(link().Failure().ok()) << "a timeout is no failure";
}

TEST_P(SerialLinkContract, ALostLinkSaysSoAndTakesNothingMore) {
    ASSERT_TRUE(link().Open(WindowLinkSettings(1)).ok());
    ASSERT_TRUE(link().Output(kFrame).ok());
    EXPECT_EQ(cable_->FarEndReads(kFrame.size()), kFrame);

    cable_->Unplug();
    EXPECT_EQ(link().Output(kFrame).code, LinkError::Lost);
    EXPECT_EQ(link().Failure().code, LinkError::Lost);
    EXPECT_EQ(link().Output(kFrame).code, LinkError::Lost) << "stays lost";
    EXPECT_EQ(cable_->ReadAfterUnplug(), 0u);
    cable_->Replug();
    EXPECT_EQ(link().Output(kFrame).code, LinkError::Lost) << "until it is opened again";
    EXPECT_TRUE(link().PortOpen()) << "closing is the caller's choice";
    link().Close();
    EXPECT_FALSE(link().PortOpen());
}

TEST_P(SerialLinkContract, OpenClearsAnEarlierFailure) {
    struct Row {
        const char* name;
        int port;  // the port of the Open after the loss
        bool opens;
    };
    for (const Row& row : {Row{"reopened", 1, true}, Row{"refused", 2, false}}) {
        SCOPED_TRACE(row.name);
        cable_ = GetParam().make();
        ASSERT_TRUE(link().Open(WindowLinkSettings(1)).ok());
        cable_->Unplug();
        ASSERT_EQ(link().Output(kFrame).code, LinkError::Lost);
        cable_->Replug();

        EXPECT_EQ(link().Open(WindowLinkSettings(row.port)).ok(), row.opens);
        EXPECT_TRUE(link().Failure().ok()) << link().Failure().detail;
        EXPECT_EQ(link().PortOpen(), row.opens);
        if (row.opens) {
            EXPECT_TRUE(link().Output(kFrame).ok());
            EXPECT_EQ(cable_->FarEndReads(kFrame.size()), kFrame);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryLink, SerialLinkContract,
    testing::Values(Implementation{"FakeLink", [] { return std::make_unique<FakeCable>(); }},
                    Implementation{"QtSerialLinkOnPty",
                                   [] { return std::make_unique<PtyCable>(); }}),
    [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
}  // namespace retrosig
