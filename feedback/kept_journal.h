#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feedback/journal_file.h"
#include "feedback/kept_reports.h"

namespace retrosig {

// The kept reports on disk, so that they outlive the process (a restart by systemd after a
// failed source, a stop during an outage): the next start sends them first, in order.
//
// Format: records of 8 bytes back to back, oldest report first, nothing else:
//   'R' 'K' high low crc0 crc1 crc2 crc3
// where crc is the CRC-32 (IEEE 802.3, as zlib's) of the record's first 4 bytes, least
// significant byte first. An empty or absent file keeps nothing. A record that fails its
// check is told and skipped, and reading goes on at the next 8 bytes; a cut last record is
// told and skipped. The file holds at most KeptReports::kCapacity records (80,000 bytes); a
// longer one is read up to four times that, the rest told and skipped, and the bound of the
// kept reports then drops the oldest as it does for any outage (counted lost).
//
// The file is replaced whole (journal_file.h), never appended to: at most once every
// kWriteSeconds while reports change, synced each time; so a crash loses at most the last
// second's changes (a report sent in it may go again, one kept in it is lost).
class KeptJournal {
public:
    static constexpr double kWriteSeconds = 1.0;
    static constexpr std::size_t kRecordSize = 8;
    static constexpr std::size_t kReadBound = 4 * KeptReports::kCapacity * kRecordSize;

    struct Loaded {
        std::size_t reports = 0;            // joined the kept reports
        std::vector<std::string> problems;  // French, one line each: to be told as errors
    };

    // `name` is the file's name for messages.
    KeptJournal(std::unique_ptr<JournalFile> file, std::string name)
        : file_(std::move(file)), name_(std::move(name)) {}

    // At start, before any report: the journal's reports join `kept`, oldest first.
    Loaded Load(KeptReports& kept);
    // Each scan cycle. While the feedback link is `away` (lost, stalled, not open), or while
    // the file still holds reports, the file follows `kept`, at most every kWriteSeconds of
    // `now`; once `kept` is empty the file is removed. A write that fails is told once (until
    // one succeeds) and tried again later.
    std::optional<std::string> Update(const KeptReports& kept, bool away, double now);
    // At the stop, after the feedback link has been drained and closed: `kept` as it is now,
    // whatever the rate. A failure is told; the caller then gives the reports up.
    std::optional<std::string> Save(const KeptReports& kept);

    static std::string Encode(const std::vector<KeptReports::Report>& reports);

private:
    std::optional<std::string> Write(const KeptReports& kept, double now);

    std::unique_ptr<JournalFile> file_;
    std::string name_;
    bool onDisk_ = false;                   // the file holds reports
    std::optional<std::uint64_t> written_;  // kept's Changes() at the last good write
    std::optional<double> lastTry_;
    bool failureTold_ = false;
};

}  // namespace retrosig
