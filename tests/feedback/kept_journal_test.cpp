/*
 * Tests the journal that stores kept feedback reports in a file. Each report becomes an 8-byte
 * record: two marker bytes, the report's high and low bytes, then a 4-byte check. Save and Update
 * write the whole content through a JournalFile, and Load appends the records that pass their
 * check to a KeptReports, returning a count and problem texts. Most tests use an in-memory file so
 * writes can be counted and made to fail. The last two use real files in a scratch directory, and
 * the final one runs the scan loop twice to show that reports kept during an outage are sent first
 * after a restart.
 */
#include "feedback/kept_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "feedback/feedback_stop.h"
#include "scan/scan_run.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using Report = KeptReports::Report;
using Reports = std::vector<Report>;
using Frames = std::vector<std::pair<int, int>>;
using test::FramesOf;

// The journal's file in memory; `replaced` counts the writes.
class FakeJournalFile final : public JournalFile {
public:
    // Returns at most atMost bytes but always the full size, which lets Load tell how many bytes
    // lay past its bound.
    JournalRead Read(std::size_t atMost) override {
        return {content.substr(0, atMost), content.size(), readFault};
    }
    // Every call counts, failing ones too, and a failing write leaves content untouched, so tests
    // can tell a retried write from a skipped one.
    JournalFault Replace(std::string_view bytes) override {
        ++replaced;
        if (!writeFault.ok()) return writeFault;
        content = bytes;
        return {};
    }
    std::string content;
    int replaced = 0;
    JournalFault readFault;
    JournalFault writeFault;
};

// The raw pointer sits beside the unique_ptr the journal owns, so tests can seed and inspect the
// file after handing it over. It relies on file being declared, and so initialised, before
// journal.
struct Journal {
    FakeJournalFile* file = new FakeJournalFile;
    KeptJournal journal{std::unique_ptr<JournalFile>(file), "rapports.dat"};
};

// Consecutive numbers split into high and low bytes; for example, Numbered(2, 255) gives {0,255}
// then {1,0}.
Reports Numbered(int count, int from = 0) {
    Reports reports;
    for (int i = from; i < from + count; ++i)
        reports.push_back({static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
    return reports;
}

void KeepAll(KeptReports& kept, const Reports& reports) {
    for (const Report& report : reports) kept.Keep(report.high, report.low);
}

TEST(KeptJournalTest, RecordsAreEightBytesWithTheirCheck) {
    // CRC-32 of "RK" 00 01, least significant byte first.
    const std::string record = KeptJournal::Encode({{0, 1}});
    ASSERT_EQ(record.size(), 8u);
    EXPECT_EQ(record.substr(0, 4), std::string("RK\x00\x01", 4));
    // Recomputes the check from an all-ones start with the reflected polynomial, inverts it, then
    // compares bytes 4 to 7 one shift of 8 bits at a time.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : record.substr(0, 4)) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(record[4 + i]),
                  static_cast<std::uint8_t>(crc >> (8 * i)));
}

TEST(KeptJournalTest, WhatIsSavedLoadsBackInOrder) {
    Journal saved;
    KeptReports kept;
    KeepAll(kept, Numbered(300));
    // Save returns no problem on success.
    EXPECT_FALSE(saved.journal.Save(kept));
    EXPECT_EQ(saved.file->content, KeptJournal::Encode(Numbered(300)));

    Journal restarted;
    restarted.file->content = saved.file->content;
    KeptReports again;
    again.Keep(9, 9);  // kept before the load: the journal's reports come after it
    // Load appends after what is already kept instead of replacing it, and counts the records it
    // took.
    const KeptJournal::Loaded loaded = restarted.journal.Load(again);
    EXPECT_EQ(loaded.reports, 300u);
    EXPECT_TRUE(loaded.problems.empty());
    Reports expected{{9, 9}};
    for (const Report& report : Numbered(300)) expected.push_back(report);
    EXPECT_EQ(again.Reports(), expected);
}

// A cut or damaged journal is told, and only its damaged records are left out.
TEST(KeptJournalTest, DamageIsToldAndSkippedRecordByRecord) {
    // Four records make 32 bytes, and flipping bit 0x10 of one byte spoils exactly one record.
    // Byte 8 is the second record's marker, byte 11 its low report byte, and byte 31 the last
    // record's check.
    const std::string four = KeptJournal::Encode(Numbered(4));
    const auto flipped = [&](std::size_t at) {
        std::string bytes = four;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string content;
        Reports loaded;
        std::vector<std::string> problems;
    };
    const std::string where = "Rapports en attente (rapports.dat) : ";
    for (const Case& c : {
             // A cut of 29 bytes leaves 3 whole records and 5 stray bytes. Dropping byte 5 leaves
             // 31 bytes, which is three misaligned 8-byte slots plus 7 cut bytes. The text sample
             // is exactly one 8-byte slot, so it counts as one damaged record.
             Case{"empty", "", {}, {}},
             Case{"cut last record",
                  four.substr(0, 29),
                  Numbered(3),
                  {where + "dernier enregistrement coupé (5 octet(s)), écarté"}},
             Case{"flipped marker",
                  flipped(8),
                  {{0, 0}, {0, 2}, {0, 3}},
                  {where + "1 enregistrement(s) abîmé(s), écarté(s)"}},
             Case{"flipped report",
                  flipped(11),
                  {{0, 0}, {0, 2}, {0, 3}},
                  {where + "1 enregistrement(s) abîmé(s), écarté(s)"}},
             Case{"flipped check",
                  flipped(31),
                  Numbered(3),
                  {where + "1 enregistrement(s) abîmé(s), écarté(s)"}},
             // Records are found by their place: one byte fewer spoils every one after it.
             Case{"a byte lost",
                  four.substr(0, 5) + four.substr(6),
                  {},
                  {where + "3 enregistrement(s) abîmé(s), écarté(s)",
                   where + "dernier enregistrement coupé (7 octet(s)), écarté"}},
             Case{"not a journal",
                  "10\r\n20\r\n",
                  {},
                  {where + "1 enregistrement(s) abîmé(s), écarté(s)"}},
         }) {
        Journal journal;
        journal.file->content = c.content;
        KeptReports kept;
        const KeptJournal::Loaded loaded = journal.journal.Load(kept);
        EXPECT_EQ(kept.Reports(), c.loaded) << c.name;
        EXPECT_EQ(loaded.reports, c.loaded.size()) << c.name;
        EXPECT_EQ(loaded.problems, c.problems) << c.name;
        // The first update writes it back clean, whatever the link does.
        EXPECT_FALSE(journal.journal.Update(kept, false, 0)) << c.name;
        EXPECT_EQ(journal.file->content, KeptJournal::Encode(c.loaded)) << c.name;
    }
}

TEST(KeptJournalTest, ReadsAtMostItsBoundAndKeepsTheNewestTenThousand) {
    Journal journal;
    // 10050 records all load, but only kCapacity are kept: reports 0 to 49 give way, so the front
    // is report 50, and their loss shows in the lost notice.
    journal.file->content = KeptJournal::Encode(Numbered(10050));
    KeptReports kept;
    EXPECT_EQ(journal.journal.Load(kept).reports, 10050u);
    EXPECT_EQ(kept.Size(), KeptReports::kCapacity);
    EXPECT_EQ(kept.Reports().front(), Numbered(1, 50).front());
    EXPECT_EQ(kept.TakeLostNotice(), "Rétrosignalisation : 50 rapport(s) perdu(s)");

    Journal huge;
    // Only the bound is read; the second problem names the 3 bytes left beyond it.
    huge.file->content = std::string(KeptJournal::kReadBound + 3, 'x');
    KeptReports none;
    const KeptJournal::Loaded loaded = huge.journal.Load(none);
    EXPECT_TRUE(none.Empty());
    ASSERT_EQ(loaded.problems.size(), 2u);
    EXPECT_EQ(loaded.problems[1],
              "Rapports en attente (rapports.dat) : 3 octet(s) au-delà de la borne, écarté(s)");
}

// Writes happen while the link is away (second argument true), at most once per second of the
// given clock, and only when the kept reports differ from the last write. So 10.0 writes, 10.5 and
// 10.9 fall within the second, 11.0 writes the new report, and 15.0 finds nothing changed.
TEST(KeptJournalTest, FollowsTheKeptReportsWhileTheLinkIsAwayAtMostOnceASecond) {
    Journal journal;
    KeptReports kept;
    kept.Keep(0, 1);
    EXPECT_FALSE(journal.journal.Update(kept, false, 10.0));
    EXPECT_EQ(journal.file->replaced, 0) << "nothing is written while the link is there";

    journal.journal.Update(kept, true, 10.0);
    EXPECT_EQ(journal.file->content, KeptJournal::Encode({{0, 1}}));
    kept.Keep(0, 2);
    journal.journal.Update(kept, true, 10.5);
    journal.journal.Update(kept, true, 10.9);
    EXPECT_EQ(journal.file->replaced, 1) << "not more than once a second";
    journal.journal.Update(kept, true, 11.0);
    EXPECT_EQ(journal.file->content, KeptJournal::Encode({{0, 1}, {0, 2}}));
    journal.journal.Update(kept, true, 15.0);
    EXPECT_EQ(journal.file->replaced, 2) << "nothing changed";

    // The link is back: the file follows the backlog down, then goes.
    test::FakeLink link;
    link.open = true;
    test::FakeWindow window;
    FeedbackSender sender(link, window, &kept);
    // SendKept empties the kept reports onto the open fake link, so the next Update brings the
    // file down to nothing.
    sender.SendKept();
    journal.journal.Update(kept, false, 16.0);
    EXPECT_EQ(journal.file->content, "");
    EXPECT_EQ(journal.file->replaced, 3);
    kept.Keep(0, 3);
    // With the link present and the file already empty, this call writes nothing even though a
    // report was just kept.
    journal.journal.Update(kept, false, 20.0);
    EXPECT_EQ(journal.file->replaced, 3);
}

TEST(KeptJournalTest, AWriteThatFailsIsToldOnceAndTriedAgain) {
    Journal journal;
    journal.file->writeFault = {JournalError::DiskFull, "No space left on device"};
    KeptReports kept;
    kept.Keep(0, 1);
    // The calls are a second apart, so the rate limit never holds back the retry.
    EXPECT_EQ(journal.journal.Update(kept, true, 1.0),
              "Rapports en attente (rapports.dat) : écriture impossible, disque plein (No space "
              "left on device)");
    // The same failure again is still attempted, since replaced reaches 2, but its text is not
    // returned a second time.
    EXPECT_FALSE(journal.journal.Update(kept, true, 2.0));
    EXPECT_EQ(journal.file->replaced, 2);
    journal.file->writeFault = {};
    EXPECT_FALSE(journal.journal.Update(kept, true, 3.0));
    EXPECT_EQ(journal.file->content, KeptJournal::Encode({{0, 1}}));
    // At the stop a failure is told whatever came before: the reports are then given up.
    journal.file->writeFault = {JournalError::ReadOnly, {}};
    kept.Keep(0, 2);
    // After a successful write, a new failure is told again.
    EXPECT_TRUE(journal.journal.Update(kept, true, 4.0));
    EXPECT_TRUE(journal.journal.Save(kept));
}

TEST(KeptJournalTest, ARealFileIsReplacedWholeAndReadBack) {
    test::ScratchDirectory scratch;
    KeptReports kept;
    KeepAll(kept, Numbered(3));
    {
        KeptJournal journal(MakeJournalFile("rapports.dat"), "rapports.dat");
        EXPECT_FALSE(journal.Save(kept));
    }
    EXPECT_EQ(test::ReadFileBytes("rapports.dat"), KeptJournal::Encode(Numbered(3)));
    std::string damaged = test::ReadFileBytes("rapports.dat");
    // Byte 10 is the second record's high report byte, so that record fails its check. The
    // appended marker is a cut 2-byte record, which gives the two problems and leaves reports 0
    // and 2.
    damaged[10] = 'x';
    test::WriteFileBytes("rapports.dat", damaged + "RK");

    KeptJournal journal(MakeJournalFile("rapports.dat"), "rapports.dat");
    KeptReports again;
    const KeptJournal::Loaded loaded = journal.Load(again);
    EXPECT_EQ(again.Reports(), (Reports{{0, 0}, {0, 2}}));
    EXPECT_EQ(loaded.problems.size(), 2u);
    EXPECT_FALSE(journal.Update(again, true, 0));
    EXPECT_EQ(test::ReadFileBytes("rapports.dat"), KeptJournal::Encode({{0, 0}, {0, 2}}));
    again.GiveUp();
    // Once GiveUp has emptied the reports, Update removes the file rather than writing it empty,
    // and the name with .nouveau added is gone as well.
    EXPECT_FALSE(journal.Update(again, true, 5));
    EXPECT_FALSE(std::filesystem::exists("rapports.dat"));
    EXPECT_FALSE(std::filesystem::exists("rapports.dat.nouveau"));

    std::filesystem::create_directory("dossier");
    // A directory at the journal's path is refused when read.
    KeptJournal folder(MakeJournalFile("dossier"), "dossier");
    KeptReports none;
    EXPECT_EQ(folder.Load(none).problems,
              (std::vector<std::string>{"Rapports en attente (dossier) : lecture impossible, ce "
                                        "n'est pas un fichier ordinaire"}));
}

// The service stops during an outage (a source failed: exit 3, restarted by systemd): the
// reports it kept are sent first by the next start, in order, before its own.
TEST(KeptJournalTest, ReportsKeptDuringAnOutageAreSentFirstAfterARestart) {
    test::ScratchDirectory scratch;
    // Each yield advances the fake clock 0.1 s and lets the journal follow the kept reports. The
    // link counts as away when its port is closed or it has failed. Every tenth yield releases the
    // keys and presses the next listed one alone (key n as kVkA + n), or asks to close once the
    // list is done. Afterwards the reports are drained on the wall clock and the rest saved; a
    // failed save gives them up, so they count as lost.
    const auto runService = [](test::FakeLink& feedback, const std::vector<int>& keys,
                               test::FakeWindow& window) {
        test::FakeKeys keyState;
        test::FakeClock clock;
        test::FakeLink io24;
        test::IdleBoard board;
        KeptReports kept;
        KeptJournal journal(MakeJournalFile("rapports.dat"), "rapports.dat");
        for (const std::string& problem : journal.Load(kept).problems) window.ReportError(problem);
        std::size_t next = 0;
        window.onYield = [&] {
            clock.now += 0.1;
            const bool away = !feedback.PortOpen() || !feedback.Failure().ok();
            if (auto problem = journal.Update(kept, away, clock.now)) window.ReportError(*problem);
            if (window.yields % 10 != 0) return;
            keyState.down.clear();
            if (next < keys.size()) {
                keyState.down.insert(kVkA + keys[next++]);
            } else {
                window.closeRequested = true;
            }
        };
        ScanRun(ScanDevices{window, keyState, clock, feedback, 2, io24, {}, board, &kept}).Run();
        SteadyClock wall;
        DrainFeedback(feedback, window, wall, kept);
        if (auto problem = journal.Save(kept)) {
            window.ReportError(*problem);
            kept.GiveUp();
        }
        if (auto notice = kept.TakeLostNotice()) window.ReportError(*notice);
    };

    test::FakeLink away;
    away.openFailure = {LinkError::NoSuchDevice, {}};
    test::FakeWindow first;
    runService(away, {0, 1, 2}, first);
    EXPECT_TRUE(away.written.empty());
    // The link never opens, so keys 0, 1 and 2 (bits 1, 2 and 4) end up only in the journal.
    EXPECT_EQ(test::ReadFileBytes("rapports.dat"), KeptJournal::Encode({{0, 1}, {0, 2}, {0, 4}}));

    test::FakeLink back;
    back.open = true;
    test::FakeWindow second;
    runService(back, {3}, second);
    // The journal's three reports leave before key 3's bit 8, each frame twice.
    EXPECT_EQ(FramesOf(back.written),
              (Frames{{0, 1}, {0, 1}, {0, 2}, {0, 2}, {0, 4}, {0, 4}, {0, 8}, {0, 8}}));
    EXPECT_FALSE(std::filesystem::exists("rapports.dat"));
    // Nothing was dropped across the restart, so no loss notice appears.
    for (const std::string& error : second.errors)
        EXPECT_EQ(error.find("perdu"), std::string::npos) << error;
}

}  // namespace
}  // namespace retrosig
