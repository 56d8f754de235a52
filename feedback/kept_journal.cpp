/*
 * Keeps the kept reports in a file of 8-byte checked records and restores them at start. Load
 * reads at most kReadBound bytes, turns each whole record that passes its check into a Keep on the
 * given KeptReports, and gathers one French line for each kind of damage. Update and Save both go
 * through Write, which replaces the file with the encoding of every report held. onDisk_,
 * written_, lastTry_ and failureTold_ carry between calls what the file holds, which Changes() it
 * matches, when a write was last tried and whether a failure was already told.
 */
#include "feedback/kept_journal.h"

#include <array>

namespace retrosig {
namespace {

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        // The CRC works bit by bit, least significant first. 0u - (crc & 1u) is all ones when the
        // low bit is set and zero otherwise, so the polynomial is XORed in only when a 1 is
        // shifted out, with no branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

using Record = std::array<std::uint8_t, KeptJournal::kRecordSize>;

Record RecordOf(const KeptReports::Report& report) {
    // The check bytes start at zero and are filled after the CRC over bytes 0..3, least
    // significant byte first: a CRC of 0x11223344 is stored as 44 33 22 11.
    Record record{'R', 'K', report.high, report.low, 0, 0, 0, 0};
    const std::uint32_t crc = Crc32(record.data(), 4);
    for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return record;
}

std::optional<KeptReports::Report> ReportOf(const std::uint8_t* bytes) {
    Record record;
    std::copy(bytes, bytes + record.size(), record.begin());
    if (record[0] != 'R' || record[1] != 'K') return std::nullopt;
    const KeptReports::Report report{record[2], record[3]};
    // Rebuilding the record from its own high and low bytes and comparing all 8 bytes catches a
    // change in the data and in the check bytes alike.
    if (RecordOf(report) != record) return std::nullopt;
    return report;
}

}  // namespace

std::string KeptJournal::Encode(const std::vector<KeptReports::Report>& reports) {
    std::string bytes;
    bytes.reserve(reports.size() * kRecordSize);
    for (const KeptReports::Report& report : reports) {
        const Record record = RecordOf(report);
        bytes.append(record.begin(), record.end());
    }
    return bytes;
}

KeptJournal::Loaded KeptJournal::Load(KeptReports& kept) {
    Loaded loaded;
    const JournalRead read = file_->Read(kReadBound);
    const std::string where = "Rapports en attente (" + name_ + ") : ";
    if (!read.fault.ok()) {
        loaded.problems.push_back(where + "lecture impossible, " +
                                  DescribeJournalFault(read.fault));
        return loaded;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(read.bytes.data());
    std::size_t damaged = 0;
    std::size_t at = 0;
    // at stops at the first offset where a whole record no longer fits: 20 bytes read give records
    // at 0 and 8, and at ends at 16 with 4 bytes left over.
    for (; at + kRecordSize <= read.bytes.size(); at += kRecordSize) {
        if (const auto report = ReportOf(bytes + at)) {
            kept.Keep(report->high, report->low);
            ++loaded.reports;
        } else {
            ++damaged;
        }
    }
    if (damaged > 0) {
        loaded.problems.push_back(where + std::to_string(damaged) +
                                  " enregistrement(s) abîmé(s), écarté(s)");
    }
    if (at < read.bytes.size()) {
        loaded.problems.push_back(where + "dernier enregistrement coupé (" +
                                  std::to_string(read.bytes.size() - at) + " octet(s)), écarté");
    }
    // A size larger than what came back means the file went past kReadBound; only the part read
    // was used.
    if (read.size > read.bytes.size()) {
        loaded.problems.push_back(where + std::to_string(read.size - read.bytes.size()) +
                                  " octet(s) au-delà de la borne, écarté(s)");
    }
    // The file is rewritten clean at the first Update, whatever the link does.
    onDisk_ = read.size > 0;
    return loaded;
}

std::optional<std::string> KeptJournal::Update(const KeptReports& kept, bool away, double now) {
    // While the link is up and the file holds nothing, nothing is written, so a normal run never
    // touches the disk.
    if (!away && !onDisk_) return std::nullopt;
    // written_ starts empty and compares unequal to any count, so the first call that gets this
    // far always writes.
    if (written_ == kept.Changes()) return std::nullopt;
    // Failed tries also set lastTry_, so retries keep the same pace: a try at 10.0 blocks every
    // call until now reaches 11.0.
    if (lastTry_ && now - *lastTry_ < kWriteSeconds) return std::nullopt;
    return Write(kept, now);
}

std::optional<std::string> KeptJournal::Save(const KeptReports& kept) {
    if (!onDisk_ && kept.Empty()) return std::nullopt;
    // At the stop a failure is told again: the reports are given up after it.
    failureTold_ = false;
    // The time passed matters only to the pace of later Update calls.
    return Write(kept, lastTry_.value_or(0));
}

std::optional<std::string> KeptJournal::Write(const KeptReports& kept, double now) {
    // Set before the attempt, so a failure also starts the kWriteSeconds wait.
    lastTry_ = now;
    const JournalFault fault = file_->Replace(Encode(kept.Reports()));
    if (!fault.ok()) {
        if (failureTold_) return std::nullopt;
        failureTold_ = true;
        return "Rapports en attente (" + name_ + ") : écriture impossible, " +
               DescribeJournalFault(fault);
    }
    failureTold_ = false;
    written_ = kept.Changes();
    // Once an empty set has been written, onDisk_ turns false and Update stops writing while the
    // link is up.
    onDisk_ = !kept.Empty();
    return std::nullopt;
}

std::string DescribeJournalFault(const JournalFault& fault) {
    std::string words;
    switch (fault.error) {
        case JournalError::None:
            return "aucune erreur";
        case JournalError::DiskFull:
            words = "disque plein";
            break;
        case JournalError::ReadOnly:
            words = "écriture refusée (lecture seule ou droits)";
            break;
        case JournalError::NotRegular:
            words = "ce n'est pas un fichier ordinaire";
            break;
        case JournalError::Other:
            words = "erreur du système";
            break;
    }
    // For None the early return above adds no detail; every other error gets it in parentheses.
    if (!fault.detail.empty()) words += " (" + fault.detail + ")";
    return words;
}

}  // namespace retrosig
