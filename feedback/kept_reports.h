#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_link.h"

namespace retrosig {

// "Rétrosignalisation : N rapport(s) perdu(s)": the one wording of a loss, wherever it is told.
std::string LostReportsNotice(std::size_t lost);

// The reports the feedback link has not yet wholly taken, oldest first: a report stays here
// until the OS has taken both copies of its frame, so nothing the link discards on a close
// (unplug, stall, stop) is lost: its copies are due again, and go first once the link is back.
// Holds at most `capacity` reports: past that the oldest not yet handed to the link give way.
// Every report lost (given way, or given up at a stop) is counted, and told once.
class KeptReports {
public:
    static constexpr std::size_t kCapacity = 10000;

    struct Report {
        std::uint8_t high;
        std::uint8_t low;
        bool operator==(const Report&) const = default;
    };

    explicit KeptReports(std::size_t capacity = kCapacity) : capacity_(capacity) {}

    void Keep(std::uint8_t high, std::uint8_t low);
    bool Empty() const { return entries_.empty(); }
    std::size_t Size() const { return entries_.size(); }
    // Reports of which no copy is with the link.
    std::size_t Waiting() const { return entries_.size() - inFlight_; }
    // Every report held, oldest first.
    std::vector<Report> Reports() const;
    // Goes up whenever what Reports() gives changes.
    std::uint64_t Changes() const { return changes_; }

    // The sender's side. The next copy to hand to the link, oldest report first; none when
    // every report has both copies with the link.
    std::optional<Report> NextCopy() const;
    // The copy NextCopy named was queued, its last byte at `end` in the link's Progress count.
    void CopyQueued(std::uint64_t end);
    // Reports whose copies the OS has both taken leave; copies the link discarded are due
    // again. Returns how many reports left.
    std::size_t Settle(const LinkProgress& progress);

    // Reports sent so far (both copies taken), over this object's life.
    std::uint64_t Sent() const { return sent_; }
    // Reports lost so far: given way at the bound, or given up.
    std::size_t Lost() const { return lost_; }
    // The stop path, once the link is closed and settled: every report still held is lost.
    void GiveUp();
    // "plus de N rapports en attente…", once per outage: the first time it is asked after a
    // report gave way, then not again until the queue has emptied.
    std::optional<std::string> TakeDropNotice();
    // LostReportsNotice of the losses not told yet, if any; they count as told after this.
    std::optional<std::string> TakeLostNotice();

private:
    struct Entry {
        Report report;
        int queued = 0;                 // copies with the link
        std::uint64_t end[2] = {0, 0};  // where each of those copies ends, in Progress bytes
    };
    void Lose(std::size_t count);
    void Emptied();

    std::size_t capacity_;
    std::deque<Entry> entries_;
    std::size_t inFlight_ = 0;  // the first inFlight_ entries have a copy with the link
    std::uint64_t changes_ = 0;
    std::uint64_t sent_ = 0;
    std::size_t lost_ = 0;
    std::size_t lostUntold_ = 0;
    bool dropped_ = false;  // a report gave way since the queue last emptied
    bool dropTold_ = false;
};

}  // namespace retrosig
