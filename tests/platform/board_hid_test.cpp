/*
 * Checks HidBoard against a scripted HidTransport. The fixture hands a FakeHid to the board and
 * keeps a raw pointer to it. Tests queue input reports, then inspect what the board wrote, which
 * read timeouts it used and what it reports. Together they pin down the report layout, the output
 * reports sent on open and clear, and how a poll that starts at channel 1 picks its report. They
 * also cover how a failed transfer leaves the board lost until it is reopened, and how each failed
 * open is classified without leaving the device open.
 */
#include "platform/board_hid.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <vector>

namespace retrosig {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A board behind hidapi, scripted: `queued` holds what a read finds at once (nothing: an
// error), `arriving` what comes in while a read waits.
class FakeHid : public HidTransport {
public:
    // Every lookup must use the one vendor id; each product asked for is recorded, so a test can
    // check which card address was looked up.
    bool Attached(std::uint16_t vendor, std::uint16_t product) override {
        EXPECT_EQ(vendor, 0x10CF);
        enumerated.push_back(product);
        return attached;
    }
    bool Open(std::uint16_t, std::uint16_t product) override {
        opened = openAllowed ? std::optional(product) : std::nullopt;
        return openAllowed;
    }
    // Closes are counted only while something is open, so a close after a refused open leaves
    // closes unchanged.
    void Close() override {
        if (opened) ++closes;
        opened.reset();
    }
    int Write(std::span<const std::uint8_t> report) override {
        writes.emplace_back(report.begin(), report.end());
        return writeFails ? -1 : static_cast<int>(report.size());
    }
    // A non-waiting read (timeout 0), or any read while reports are queued, takes from queued;
    // only a waiting read on an empty queue takes from arriving. An empty source returns 0 as a
    // timeout would, a nullopt entry returns -1 as an error, and into must hold the whole report.
    int Read(std::span<std::uint8_t> into, int timeoutMs) override {
        readTimeouts.push_back(timeoutMs);
        std::deque<std::optional<Bytes>>& source =
            !queued.empty() || timeoutMs == 0 ? queued : arriving;
        if (source.empty()) return 0;
        const std::optional<Bytes> next = source.front();
        source.pop_front();
        if (!next) return -1;
        std::copy(next->begin(), next->end(), into.begin());
        return static_cast<int>(next->size());
    }
    std::string LastError() override { return error; }

    bool attached = true;
    bool openAllowed = true;
    bool writeFails = false;
    std::string error = "LIBUSB_ERROR_ACCESS";
    std::optional<std::uint16_t> opened;
    int closes = 0;
    std::vector<std::uint16_t> enumerated;
    std::vector<Bytes> writes;
    std::vector<int> readTimeouts;
    std::deque<std::optional<Bytes>> queued;
    std::deque<std::optional<Bytes>> arriving;
};

// Eight bytes: the digital inputs are in byte 0, the analog values in bytes 2 and 3, and the rest
// are zero.
Bytes InputReport(std::uint8_t digital, std::uint8_t analog1 = 0, std::uint8_t analog2 = 0) {
    return {digital, 0, analog1, analog2, 0, 0, 0, 0};
}

struct Poll {
    std::array<int, 5> digital{};
    // Starting at -1 makes a value that ReadAllAnalog left unwritten differ from any byte the
    // board can report.
    std::int32_t analog1 = -1;
    std::int32_t analog2 = -1;
    bool operator==(const Poll&) const = default;
};

// Reads as the VM110 source does: channels 1..5, then the analog inputs.
Poll ReadPoll(Board& board) {
    Poll poll;
    for (int channel = 1; channel <= 5; ++channel) {
        poll.digital[channel - 1] = board.ReadDigitalChannel(channel);
    }
    board.ReadAllAnalog(poll.analog1, poll.analog2);
    return poll;
}

class HidBoardTest : public ::testing::Test {
protected:
    // The board owns the transport, so hid stays valid only while board lives.
    HidBoardTest() {
        auto transport = std::make_unique<FakeHid>();
        hid = transport.get();
        board = std::make_unique<HidBoard>(std::move(transport));
    }

    // OpenDevice needs a first input report to succeed, so one is queued. The open's writes and
    // read timeouts are then dropped, so each test sees only its own.
    void Open() {
        hid->queued.push_back(InputReport(0));
        ASSERT_TRUE(board->OpenDevice(0).ok());
        hid->writes.clear();
        hid->readTimeouts.clear();
    }

    FakeHid* hid = nullptr;
    std::unique_ptr<HidBoard> board;
};

TEST_F(HidBoardTest, EachInputReadsItsOwnBit) {
    struct Case {
        int channel;
        std::uint8_t bit;
    };
    // Inputs are not in bit order: channel 3 is bit 0 (0x01), channels 1 and 2 are 0x10 and 0x20,
    // and channels 4 and 5 are 0x40 and 0x80.
    const Case cases[] = {{1, 0x10}, {2, 0x20}, {3, 0x01}, {4, 0x40}, {5, 0x80}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE("input " + std::to_string(c.channel));
        std::array<int, 5> alone{};
        alone[c.channel - 1] = 1;
        hid->queued.push_back(InputReport(c.bit));
        EXPECT_EQ(ReadPoll(*board).digital, alone);

        std::array<int, 5> allBut{1, 1, 1, 1, 1};
        allBut[c.channel - 1] = 0;
        // The complement sets every other bit, for example ~0x10 = 0xEF for channel 1, so a
        // channel that read a neighbour's bit would show up here.
        hid->queued.push_back(InputReport(static_cast<std::uint8_t>(~c.bit)));
        EXPECT_EQ(ReadPoll(*board).digital, allBut);
    }
}

TEST_F(HidBoardTest, AnalogInputsAreBytesTwoAndThree) {
    Open();
    hid->queued.push_back(InputReport(0, 99, 201));
    EXPECT_EQ(ReadPoll(*board), (Poll{{}, 99, 201}));
    hid->queued.push_back(InputReport(0, 255, 0));
    EXPECT_EQ(ReadPoll(*board), (Poll{{}, 255, 0}));
}

TEST_F(HidBoardTest, OpenResetsThenClearsSendWholeOutputReports) {
    struct Case {
        int cardAddress;
        std::uint16_t product;
    };
    // The product id is 0x5500 plus the card address, so card 3 opens 0x5503.
    for (const Case c : {Case{0, 0x5500}, Case{3, 0x5503}}) {
        SCOPED_TRACE("card " + std::to_string(c.cardAddress));
        hid->writes.clear();
        hid->queued.push_back(InputReport(0));
        ASSERT_TRUE(board->OpenDevice(c.cardAddress).ok());
        EXPECT_EQ(hid->opened, c.product);
        board->ClearAllDigital();
        board->ClearAllAnalog();
        // Each write is a whole nine-byte report starting with 0: opening sends all zeros, and
        // each clear sends 5 in the second byte.
        EXPECT_EQ(hid->writes, (std::vector<Bytes>{{0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                   {0, 5, 0, 0, 0, 0, 0, 0, 0},
                                                   {0, 5, 0, 0, 0, 0, 0, 0, 0}}));
    }
    board->CloseDevice();
    EXPECT_FALSE(hid->opened);
}

TEST_F(HidBoardTest, APollTakesTheNewestQueuedReportAndKeepsItToTheEnd) {
    Open();
    hid->queued = {InputReport(0x20, 10), InputReport(0x01, 20), InputReport(0x90, 150)};
    // Reading channel 1 starts a poll. It drains all three queued reports and keeps the newest,
    // 0x90 with analog 150; 0x90 = 0x80 | 0x10 turns on channels 5 and 1.
    EXPECT_EQ(board->ReadDigitalChannel(1), 1);
    // Arrives mid-poll: it belongs to the next poll.
    hid->queued.push_back(InputReport(0x20, 30));
    // Channel 1 was already read above, so only channels 2 to 5 and the analog values are filled
    // in below.
    Poll rest{{1}};
    for (int channel = 2; channel <= 5; ++channel) {
        rest.digital[channel - 1] = board->ReadDigitalChannel(channel);
    }
    board->ReadAllAnalog(rest.analog1, rest.analog2);
    EXPECT_EQ(rest, (Poll{{1, 0, 0, 0, 1}, 150, 0}));

    // The next poll takes the report that came in mid-poll: 0x20 turns on channel 2, with analog
    // 30.
    EXPECT_EQ(ReadPoll(*board), (Poll{{0, 1, 0, 0, 0}, 30, 0}));
    EXPECT_TRUE(hid->queued.empty());
    for (int timeout : hid->readTimeouts) EXPECT_EQ(timeout, 0) << "waited with reports queued";
}

TEST_F(HidBoardTest, WithNothingQueuedAPollWaitsBrieflyThenKeepsThePreviousReport) {
    Open();
    hid->queued.push_back(InputReport(0x10, 40));
    ReadPoll(*board);

    hid->readTimeouts.clear();
    hid->arriving.push_back(InputReport(0x20, 60));
    EXPECT_EQ(ReadPoll(*board), (Poll{{0, 1, 0, 0, 0}, 60, 0}));
    // First a non-waiting read finds the queue empty, then one read waits kFreshReportMs and takes
    // the report from arriving.
    EXPECT_EQ(hid->readTimeouts, (std::vector<int>{0, HidBoard::kFreshReportMs}));

    // With nothing queued or arriving, both reads return 0; the board keeps the last report, and
    // this does not count as a failure.
    EXPECT_EQ(ReadPoll(*board), (Poll{{0, 1, 0, 0, 0}, 60, 0}));
    EXPECT_TRUE(board->Failure().ok());
}

TEST_F(HidBoardTest, AFailedReadOrWriteLosesTheBoardUntilReopened) {
    for (bool failWrite : {false, true}) {
        SCOPED_TRACE(failWrite ? "write" : "read");
        Open();
        hid->queued.push_back(InputReport(0xFF, 200));
        ReadPoll(*board);
        if (failWrite) {
            hid->writeFails = true;
            board->ClearAllDigital();
        } else {
            // The first report reads fine, then the nullopt makes the next read return -1, so
            // channel 1 reads 0 even though the good report had every bit set.
            hid->queued = {InputReport(0xFF, 200), std::nullopt};
            EXPECT_EQ(board->ReadDigitalChannel(1), 0);
        }
        EXPECT_EQ(board->Failure().code, BoardError::Lost);

        // Once the board is lost, clears and polls must not reach the transport, so the read and
        // write counts taken here must not grow.
        const std::size_t reads = hid->readTimeouts.size();
        const std::size_t writes = hid->writes.size();
        board->ClearAllAnalog();
        ReadPoll(*board);
        EXPECT_EQ(hid->readTimeouts.size(), reads);
        EXPECT_EQ(hid->writes.size(), writes);
        EXPECT_EQ(board->Failure().code, BoardError::Lost);

        hid->writeFails = false;
        hid->queued = {InputReport(0)};
        ASSERT_TRUE(board->OpenDevice(0).ok());
        EXPECT_TRUE(board->Failure().ok());
    }
}

TEST_F(HidBoardTest, FailedOpensSayWhyAndLeaveNothingOpen) {
    struct Case {
        const char* name;
        int cardAddress;
        bool attached;
        bool openAllowed;
        bool writeFails;
        bool firstReport;
        BoardError expected;
    };
    // Card address 4 gives NotFound even though the fake reports every product attached. A failed
    // first write gives Lost, and a missing first input report gives Other.
    const Case cases[] = {
        {"not enumerated", 0, false, true, false, true, BoardError::NotFound},
        {"no such card address", 4, true, true, false, true, BoardError::NotFound},
        {"open refused", 0, true, false, false, true, BoardError::AccessDenied},
        {"reset refused", 0, true, true, true, true, BoardError::Lost},
        {"no input report", 0, true, true, false, false, BoardError::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_unique<FakeHid>();
        FakeHid& fake = *transport;
        HidBoard fresh(std::move(transport));
        fake.attached = c.attached;
        fake.openAllowed = c.openAllowed;
        fake.writeFails = c.writeFails;
        if (c.firstReport) fake.queued.push_back(InputReport(0));

        const BoardFailure failure = fresh.OpenDevice(c.cardAddress);
        EXPECT_EQ(failure.code, c.expected);
        // Even after the transport opened, a failed reset write or a missing first report must
        // close it again. A failed open is only returned, never kept as the board's lasting
        // failure.
        EXPECT_FALSE(fake.opened);
        EXPECT_TRUE(fresh.Failure().ok());
    }
}

TEST_F(HidBoardTest, RefusedOpenCarriesHidapisWords) {
    hid->openAllowed = false;
    const BoardFailure failure = board->OpenDevice(0);
    EXPECT_EQ(failure.code, BoardError::AccessDenied);
    // The detail is the transport's LastError text.
    EXPECT_EQ(failure.detail, "LIBUSB_ERROR_ACCESS");
    // Card 0 looks up only product 0x5500, and only once.
    EXPECT_TRUE(hid->enumerated == std::vector<std::uint16_t>{0x5500});
}

}  // namespace
}  // namespace retrosig
