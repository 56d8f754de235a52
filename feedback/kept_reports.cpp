#include "feedback/kept_reports.h"

namespace retrosig {

void KeptReports::Keep(std::uint8_t high, std::uint8_t low) {
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    if (reports_.size() == capacity_) {
        reports_.pop_front();
        ++dropped_;
    }
    reports_.push_back({high, low});
}

std::optional<std::string> KeptReports::TakeDropNotice() {
    if (dropped_ == 0 || dropTold_) return std::nullopt;
    dropTold_ = true;
    return "Rétrosignalisation : plus de " + std::to_string(capacity_) +
           " rapports en attente, les plus anciens sont abandonnés";
}

}  // namespace retrosig
