#include "feedback/kept_reports.h"

namespace retrosig {

std::string LostReportsNotice(std::size_t lost) {
    return "Rétrosignalisation : " + std::to_string(lost) + " rapport(s) perdu(s)";
}

void KeptReports::Keep(std::uint8_t high, std::uint8_t low) {
    if (entries_.size() >= capacity_) {
        dropped_ = true;
        // A report with a copy on its way cannot be called back; with none left to give way,
        // the new one does.
        if (Waiting() == 0) {
            Lose(1);
            return;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(inFlight_));
        Lose(1);
    }
    entries_.push_back({{high, low}});
    ++changes_;
}

std::vector<KeptReports::Report> KeptReports::Reports() const {
    std::vector<Report> reports;
    reports.reserve(entries_.size());
    for (const Entry& entry : entries_) reports.push_back(entry.report);
    return reports;
}

std::optional<KeptReports::Report> KeptReports::NextCopy() const {
    if (inFlight_ > 0 && entries_[inFlight_ - 1].queued < 2) return entries_[inFlight_ - 1].report;
    if (inFlight_ < entries_.size()) return entries_[inFlight_].report;
    return std::nullopt;
}

void KeptReports::CopyQueued(std::uint64_t end) {
    if (inFlight_ == 0 || entries_[inFlight_ - 1].queued == 2) {
        if (inFlight_ == entries_.size()) return;
        ++inFlight_;
    }
    Entry& entry = entries_[inFlight_ - 1];
    entry.end[entry.queued++] = end;
}

std::size_t KeptReports::Settle(const LinkProgress& progress) {
    // Copies ending beyond what the link still counts as queued were discarded by a close; as
    // copies go in order, they are the last ones handed over.
    while (inFlight_ > 0) {
        Entry& entry = entries_[inFlight_ - 1];
        while (entry.queued > 0 && entry.end[entry.queued - 1] > progress.queued) --entry.queued;
        if (entry.queued > 0) break;
        --inFlight_;
    }
    std::size_t left = 0;
    while (inFlight_ > 0 && entries_.front().queued == 2 &&
           entries_.front().end[1] <= progress.taken) {
        entries_.pop_front();
        --inFlight_;
        ++left;
    }
    if (left > 0) {
        sent_ += left;
        ++changes_;
        if (entries_.empty()) Emptied();
    }
    return left;
}

void KeptReports::GiveUp() {
    if (entries_.empty()) return;
    Lose(entries_.size());
    entries_.clear();
    inFlight_ = 0;
    ++changes_;
    Emptied();
}

std::optional<std::string> KeptReports::TakeDropNotice() {
    if (!dropped_ || dropTold_) return std::nullopt;
    dropTold_ = true;
    return "Rétrosignalisation : plus de " + std::to_string(capacity_) +
           " rapports en attente, les plus anciens sont abandonnés";
}

std::optional<std::string> KeptReports::TakeLostNotice() {
    if (lostUntold_ == 0) return std::nullopt;
    const std::size_t count = lostUntold_;
    lostUntold_ = 0;
    return LostReportsNotice(count);
}

void KeptReports::Lose(std::size_t count) {
    lost_ += count;
    lostUntold_ += count;
    ++changes_;
}

void KeptReports::Emptied() {
    // The outage is over: the next one that overflows is told again.
    dropped_ = false;
    dropTold_ = false;
}

}  // namespace retrosig
