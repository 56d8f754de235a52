#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace retrosig {

// Reports waiting for a lost feedback link to come back, oldest first. Holds at most
// `capacity` of them: past that the oldest give way, and that loss is told once.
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
    bool Empty() const { return reports_.empty(); }
    std::size_t Size() const { return reports_.size(); }
    const Report& Oldest() const { return reports_.front(); }
    void DropOldest() { reports_.pop_front(); }
    std::size_t Dropped() const { return dropped_; }

    // The French notice of the first drop, the first time it is asked after that drop;
    // nothing before and ever after.
    std::optional<std::string> TakeDropNotice();

private:
    std::size_t capacity_;
    std::deque<Report> reports_;
    std::size_t dropped_ = 0;
    bool dropTold_ = false;
};

}  // namespace retrosig
