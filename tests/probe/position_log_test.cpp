/*
 * Checks PositionLog against real files and against a FakeLogFile whose shared FakeDisk the tests
 * change between calls: its room, the fault it reports, whether the file or folder is gone, and
 * whether it refuses truncation. Open starts the file anew with the origin "0,0\r\n", and each
 * Append writes one "x,y\r\n" record. What the disk refuses waits in order and goes out on a later
 * Append, Retry or Close. State, Notice and ClosingNotice report the waiting count and the French
 * status lines, and Close returns how many positions never reached the file.
 */
#include "probe/position_log.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <string>

#include "tests/support/fake_log_file.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::FakeDisk;
using test::FakeLogFile;
using test::ReadFileBytes;
using test::ScratchDirectory;
using test::WriteFileBytes;

class PositionLogTest : public testing::Test {
protected:
    // Declared before log_, so the scratch directory exists before the log is built and is
    // destroyed only after the log.
    ScratchDirectory scratch_;
    PositionLog log_;
};

TEST_F(PositionLogTest, OpenStartsAFreshFileWithTheOrigin) {
    // The previous contents run from empty, to the origin alone, to records with trailing junk;
    // each must end up as exactly the origin, so Open truncates the file rather than appending to
    // it.
    for (const char* before : {"", "0,0\r\n", "812,44\r\n19,3\r\n12,12\r\nautre chose"}) {
        WriteFileBytes("temp.txt", before);
        ASSERT_TRUE(log_.Open("temp.txt")) << log_.Error();
        EXPECT_EQ(ReadFileBytes("temp.txt"), "0,0\r\n") << "was: " << before;
        log_.Close();
    }
}

TEST_F(PositionLogTest, OpenCreatesAMissingFile) {
    ASSERT_TRUE(log_.Open("temp.txt")) << log_.Error();
    EXPECT_EQ(ReadFileBytes("temp.txt"), "0,0\r\n");
}

TEST_F(PositionLogTest, EachRecordIsOnDiskAsSoonAsItIsAppended) {
    ASSERT_TRUE(log_.Open("temp.txt")) << log_.Error();
    struct Case {
        long x, y;
        const char* record;
    };
    std::string expected = "0,0\r\n";
    // Covers negative values, zero and a six-digit value; every record is plain decimal with no
    // padding, ending in CRLF.
    for (const Case& c : {Case{312, 87, "312,87\r\n"}, Case{-4, -7, "-4,-7\r\n"},
                          Case{0, 1023, "0,1023\r\n"}, Case{100000, -1, "100000,-1\r\n"}}) {
        ASSERT_EQ(log_.Append(c.x, c.y).waiting, 0u) << log_.Notice();
        expected += c.record;
        EXPECT_EQ(ReadFileBytes("temp.txt"), expected);
    }
    EXPECT_TRUE(log_.IsOpen());
    EXPECT_EQ(log_.Notice(), "");
}

// The folder is missing, so Open fails. The later Append queues nothing, which is why Close counts
// 0 unwritten.
TEST_F(PositionLogTest, AFileThatCannotBeCreatedIsReported) {
    EXPECT_FALSE(log_.Open("pas-de-dossier/temp.txt"));
    EXPECT_FALSE(log_.Error().empty());
    EXPECT_FALSE(log_.IsOpen());
    log_.Append(1, 2);
    EXPECT_EQ(log_.Close(), 0u);
}

TEST_F(PositionLogTest, CloseReleasesTheFile) {
    ASSERT_TRUE(log_.Open("temp.txt")) << log_.Error();
    ASSERT_TRUE(test::HeldOpen("temp.txt"));
    EXPECT_EQ(log_.Close(), 0u);
    EXPECT_FALSE(test::HeldOpen("temp.txt"));
    // After Close, an Append no longer reaches the file, which still holds only the origin.
    log_.Append(1, 2);
    EXPECT_EQ(ReadFileBytes("temp.txt"), "0,0\r\n");
}

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

class PositionLogFaults : public testing::Test {
protected:
    // The room is set before Open so that the write of the origin itself meets the limit. The log
    // gets a FakeLogFile over the same disk_, so the test can change the disk under it.
    void Open(std::size_t room) {
        disk_->room = room;
        log_->Open(std::make_unique<FakeLogFile>(disk_), "temp.txt");
    }
    std::shared_ptr<FakeDisk> disk_ = std::make_shared<FakeDisk>();
    // Held by pointer so that a test can swap in a fresh log, as the gone-file cases do.
    std::unique_ptr<PositionLog> log_ = std::make_unique<PositionLog>();
};

struct Fault {
    const char* name;
    LogFileError error;
    const char* detail;
    // gtest prints rows through PrintTo, so each row shows by its name in test output.
    const char* cause;  // as the status line words it
};

void PrintTo(const Fault& row, std::ostream* out) { *out << row.name; }

class EachFault : public PositionLogFaults, public testing::WithParamInterface<Fault> {};

TEST_P(EachFault, IsToldAndTheRecordsWaitUntilTheDiskTakesThemAgain) {
    const Fault& fault = GetParam();
    // The fault is set before Open, yet the origin still goes in because room is unlimited there,
    // as the content check further down expects; the fault only shows once room runs short.
    disk_->fault = fault.error;
    disk_->detail = fault.detail;
    Open(kUnlimited);
    disk_->room = 0;
    // With one waiting the notice says "position ... écrite"; with two it turns plural.
    EXPECT_EQ(log_->Append(1, 2).waiting, 1u);
    EXPECT_EQ(log_->Notice(), std::string("Fichier \"temp.txt\" : écriture impossible (") +
                                  fault.cause +
                                  ") ; 1 position en attente, écrite dès que possible");
    const LogState& state = log_->Append(3, 4);
    EXPECT_EQ(state.fault, fault.error);
    EXPECT_EQ(state.waiting, 2u);
    EXPECT_EQ(log_->Notice(), std::string("Fichier \"temp.txt\" : écriture impossible (") +
                                  fault.cause +
                                  ") ; 2 positions en attente, écrites dès que possible");
    // Still refused: nothing new to tell.
    EXPECT_FALSE(log_->Retry().caughtUp);
    // Neither refused record has any byte on the disk.
    EXPECT_EQ(disk_->content, "0,0\r\n");

    disk_->room = kUnlimited;
    // Once room returns, one Retry writes both records in order, clears the fault and reports the
    // recovery once; the next Retry neither catches up nor leaves a notice.
    EXPECT_TRUE(log_->Retry().caughtUp);
    EXPECT_EQ(log_->State().waiting, 0u);
    EXPECT_EQ(log_->State().fault, LogFileError::None);
    EXPECT_EQ(log_->Notice(),
              "Fichier \"temp.txt\" : écriture rétablie, les positions en attente sont écrites");
    EXPECT_EQ(disk_->content, "0,0\r\n1,2\r\n3,4\r\n");
    EXPECT_FALSE(log_->Retry().caughtUp);
    EXPECT_EQ(log_->Notice(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, EachFault,
    testing::Values(
        Fault{"DiskFull", LogFileError::DiskFull, "No space left on device", "disque plein"},
        Fault{"Quota", LogFileError::QuotaExceeded, "Disk quota exceeded", "quota disque dépassé"},
        Fault{"SizeLimit", LogFileError::FileTooLarge, "File too large",
              "taille maximale de fichier atteinte"},
        Fault{"InputOutput", LogFileError::InputOutput, "Input/output error",
              "erreur d'entrée-sortie du disque"},
        Fault{"ReadOnly", LogFileError::ReadOnly, "Read-only file system",
              "disque en lecture seule"},
        // Anything else is said in the OS's own words.
        Fault{"Other", LogFileError::Other, "No such device", "No such device"}),
    [](const auto& info) { return std::string(info.param.name); });

// Room 0 at Open means the origin itself waits. Later records queue behind it, and the first
// Append that finds room writes all three in order, origin first.
TEST_F(PositionLogFaults, ARefusedOriginStillComesFirst) {
    Open(0);
    EXPECT_EQ(log_->State().waiting, 1u);
    EXPECT_EQ(log_->Notice(),
              "Fichier \"temp.txt\" : écriture impossible (disque plein) ; "
              "1 position en attente, écrite dès que possible");
    log_->Append(5, 6);
    disk_->room = kUnlimited;
    EXPECT_TRUE(log_->Append(7, 8).caughtUp);
    EXPECT_EQ(disk_->content, "0,0\r\n5,6\r\n7,8\r\n");
}

// However the room runs out, mid-record included, the file only ever holds whole records in
// the order they were appended, and all of them once there is room again.
TEST_F(PositionLogFaults, TheFileNeverHoldsACutRecordAndKeepsTheOrder) {
    // The fixed seed makes every round repeat the same room changes and coordinates.
    std::mt19937 random(12);
    for (int round = 0; round < 50; ++round) {
        disk_->content.clear();
        // Room at Open is 0 to 7 bytes, so the 5-byte origin is sometimes refused, cut or taken
        // whole.
        Open(random() % 8);
        std::string all = "0,0\r\n";
        for (int i = 0; i < 40; ++i) {
            // About one Append in four resets room to 0 to 11 bytes, often less than a record, so
            // records get cut mid-way.
            if (random() % 4 == 0) disk_->room = random() % 12;
            // x spans -500 to 1499 and y spans 0 to 899, so records vary in length and sign.
            const long x = static_cast<long>(random() % 2000) - 500;
            const long y = static_cast<long>(random() % 900);
            log_->Append(x, y);
            all += std::to_string(x) + "," + std::to_string(y) + "\r\n";
            // What is in the file is a beginning of everything appended...
            ASSERT_EQ(all.compare(0, disk_->content.size(), disk_->content), 0)
                << "file: " << disk_->content;
        }
        // ...the rest waits, and goes in once the disk takes data again.
        disk_->room = kUnlimited;
        // With no limit left, a single Retry must flush every waiting record.
        log_->Retry();
        ASSERT_EQ(disk_->content, all);
    }
}

TEST_F(PositionLogFaults, TheMissingTailOfACutRecordIsWrittenFirst) {
    Open(kUnlimited);
    disk_->room = 4;
    // Of the 10-byte record "100,2007\r\n" only the 4 bytes "100," fit; the remainder counts as
    // one waiting position.
    const LogState& state = log_->Append(100, 2007);
    EXPECT_EQ(state.waiting, 1u);  // the tail "7\r\n"
    EXPECT_EQ(disk_->content, "0,0\r\n100,");
    log_->Append(101, 1);
    disk_->room = kUnlimited;
    // The first Append that finds room writes the rest of the cut record, then 101,1, then 102,2,
    // so the file holds only whole records in order.
    log_->Append(102, 2);
    EXPECT_EQ(disk_->content, "0,0\r\n100,2007\r\n101,1\r\n102,2\r\n");
}

TEST_F(PositionLogFaults, AtMostTenThousandWaitAndTheShortageIsToldOncePerShortage) {
    Open(0);  // "0,0" is the first to wait
    // Each refused Append adds one: after appending i, the origin plus i records wait, so the
    // count is i + 1.
    for (long i = 1; i < 10000; ++i) ASSERT_EQ(log_->Append(i, i).waiting, std::size_t(i + 1));
    // The 10001st record is dropped. Waiting stays at 10000, shortageBegan is set, and the notice
    // gains the sentence about records that will not be saved.
    const LogState& full = log_->Append(-1, -1);
    EXPECT_EQ(full.waiting, 10000u);
    EXPECT_TRUE(full.shortageBegan);
    EXPECT_EQ(log_->Notice(),
              "Fichier \"temp.txt\" : écriture impossible (disque plein) ; 10000 positions en "
              "attente, écrites dès que possible ; au-delà de 10000 en attente, les positions "
              "suivantes ne sont pas enregistrées");
    // A second dropped record does not mark a new shortage, and the notice goes back to its
    // shorter form.
    EXPECT_FALSE(log_->Append(-2, -2).shortageBegan);
    EXPECT_EQ(log_->Notice(),
              "Fichier \"temp.txt\" : écriture impossible (disque plein) ; 10000 positions en "
              "attente, écrites dès que possible");

    // Room for two records: the two oldest go, two new ones fit, the next starts a new shortage.
    disk_->room = 5 + 5;
    // Room 10 fits exactly "0,0\r\n" and "1,1\r\n". Writing them frees two slots, so 20000,0 and
    // 20001,0 join the queue and the count is back at 10000.
    log_->Append(20000, 0);
    log_->Append(20001, 0);
    EXPECT_EQ(disk_->content, "0,0\r\n1,1\r\n");
    EXPECT_EQ(log_->State().waiting, 10000u);
    // The queue is full again, so -3,-3 is dropped and starts a new shortage.
    EXPECT_TRUE(log_->Append(-3, -3).shortageBegan);

    disk_->room = kUnlimited;
    EXPECT_TRUE(log_->Retry().caughtUp);
    std::string expected = "0,0\r\n";
    // Expected content: the origin, 1,1 to 9999,9999, then 20000,0 and 20001,0. The three dropped
    // records never appear.
    for (long i = 1; i < 10000; ++i)
        expected += std::to_string(i) + "," + std::to_string(i) + "\r\n";
    expected += "20000,0\r\n20001,0\r\n";
    EXPECT_EQ(disk_->content, expected);
}

TEST_F(PositionLogFaults, AGoneFileOrFolderIsToldAndNothingMoreIsWritten) {
    struct Case {
        LogPlace place;
        const char* notice;
    };
    for (const Case& c :
         {Case{LogPlace::FileRemoved,
               "Fichier \"temp.txt\" supprimé : les positions ne sont plus enregistrées"},
          Case{LogPlace::FolderDeleted,
               "Dossier de \"temp.txt\" supprimé : les positions ne sont plus enregistrées"}}) {
        // A fresh disk and log for each case, so the second case does not start with the first
        // case's removal.
        disk_ = std::make_shared<FakeDisk>();
        log_ = std::make_unique<PositionLog>();
        Open(kUnlimited);
        disk_->place = c.place;
        // The change of place is reported once, by the first Retry that sees it. After that the
        // notice stays the removal message and no write reaches the disk, so writes stays at the
        // single write of the origin.
        EXPECT_TRUE(log_->Retry().placeChanged);  // found by the window's timer: told once
        EXPECT_EQ(log_->Notice(), c.notice);
        EXPECT_FALSE(log_->Retry().placeChanged);
        EXPECT_FALSE(log_->Append(1, 2).placeChanged);
        EXPECT_EQ(log_->Notice(), c.notice);  // and again under each click
        EXPECT_EQ(disk_->content, "0,0\r\n");
        EXPECT_EQ(disk_->writes, 1);
    }
}

TEST_F(PositionLogFaults, CloseTriesOnceMoreAndCountsWhatNeverReachedTheFile) {
    Open(kUnlimited);
    disk_->room = 0;
    log_->Append(1, 2);
    log_->Append(3, 4);
    // Close makes one last attempt, finds no room and returns 2. ClosingNotice words the count in
    // the singular or plural.
    EXPECT_EQ(log_->Close(), 2u);
    EXPECT_EQ(log_->ClosingNotice(2),
              "Fichier \"temp.txt\" : 2 positions n'ont pas pu être écrites avant la fermeture");
    EXPECT_EQ(log_->ClosingNotice(1),
              "Fichier \"temp.txt\" : 1 position n'a pas pu être écrite avant la fermeture");

    disk_->content.clear();
    Open(kUnlimited);
    disk_->room = 0;
    log_->Append(1, 2);
    // Room returns before Close, so Close's last attempt writes the waiting record and returns 0.
    disk_->room = kUnlimited;
    EXPECT_EQ(log_->Close(), 0u);
    EXPECT_EQ(disk_->content, "0,0\r\n1,2\r\n");
}

// Closed while the disk still refuses: a record the OS took only part of is cut away, so the
// file ends on a whole record, and the count of positions never written stays exact.
struct ClosingCut {
    const char* name;
    std::size_t roomAtOpen;
    std::size_t roomAfterOpen;  // for the two clicks (1,2) and (345,678)
    const char* file;
    // The value Close must return. The origin counts as a position, so a file that took nothing
    // leaves 3.
    std::size_t unwritten;
};

void PrintTo(const ClosingCut& row, std::ostream* out) { *out << row.name; }

class ClosedStillRefusing : public PositionLogFaults,
                            public testing::WithParamInterface<ClosingCut> {};

TEST_P(ClosedStillRefusing, LeavesOnlyWholeRecords) {
    const ClosingCut& row = GetParam();
    Open(row.roomAtOpen);
    disk_->room = row.roomAfterOpen;
    log_->Append(1, 2);
    log_->Append(345, 678);
    EXPECT_EQ(log_->Close(), row.unwritten);
    EXPECT_EQ(disk_->content, row.file);
}

// Worked rows: room 3 takes "0,0" of the origin, which is then cut back to empty. Room 4 after
// Open takes "1,2\r", which is cut back to the origin. Room 5 + 6 takes the whole 5-byte "1,2\r\n"
// and 6 of the 9 bytes of "345,678\r\n", which are cut away, leaving 1 unwritten.
INSTANTIATE_TEST_SUITE_P(
    Table, ClosedStillRefusing,
    testing::Values(ClosingCut{"NothingTaken", 0, 0, "", 3}, ClosingCut{"OriginCut", 3, 0, "", 3},
                    ClosingCut{"OriginWhole", 5, 0, "0,0\r\n", 2},
                    ClosingCut{"FirstClickCut", kUnlimited, 2, "0,0\r\n", 2},
                    ClosingCut{"FirstClickCutBeforeItsLineEnd", kUnlimited, 4, "0,0\r\n", 2},
                    ClosingCut{"SecondClickCut", kUnlimited, 5 + 6, "0,0\r\n1,2\r\n", 1},
                    ClosingCut{"AllWhole", kUnlimited, kUnlimited, "0,0\r\n1,2\r\n345,678\r\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PositionLogFaults, ATailThatCannotBeCutAwayIsToldAtClose) {
    Open(kUnlimited);
    disk_->room = 3;
    log_->Append(345, 678);
    // Room 3 took "345" of the record. Since truncation is now refused, Close cannot cut it away,
    // still counts 1 unwritten, and ClosingNotice adds the sentence about the cut last line with
    // the I/O cause.
    disk_->refusesTruncation = true;
    EXPECT_EQ(log_->Close(), 1u);
    EXPECT_EQ(disk_->content, "0,0\r\n345");
    EXPECT_EQ(log_->ClosingNotice(1),
              "Fichier \"temp.txt\" : 1 position n'a pas pu être écrite avant la fermeture ; "
              "la dernière ligne du fichier reste coupée (erreur d'entrée-sortie du disque)");
}

}  // namespace
}  // namespace retrosig
