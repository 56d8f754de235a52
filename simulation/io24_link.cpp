/*
 * Runs an Io24Module inside the process behind the SerialLink interface. Output hands the bytes to
 * the module and, for each request they complete, rereads the script file and queues the reply
 * with the moment it is due; Arrive moves replies whose moment has passed into the inbox, and each
 * reading call goes through it first. Close empties both queues; a script file that cannot be used
 * makes Output fail until Open runs again.
 */
#include "simulation/io24_link.h"

#include <algorithm>
#include <thread>

namespace retrosig {
namespace {

// A byte on the wire: a start bit, 8 data bits and a stop bit at 9600 baud.
constexpr std::chrono::nanoseconds kByteTime{10 * 1'000'000'000LL / 9600};

// Seconds from the steady clock's epoch, the unit Io24Module::Answer expects.
double Seconds(std::chrono::steady_clock::time_point moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

}  // namespace

// Until Open reads the file, the module holds one state with every input off.
SimulatedIo24Link::SimulatedIo24Link(std::string path)
    : module_({{Io24Step{Io24Reply(0)}}}), file_(std::move(path)) {}

std::string SimulatedIo24Link::Device() const { return "module IO24 simulé, " + file_.Path(); }

// Clears any failure a previous Output left; fails only when something other than a regular file
// stands at the path. The settings play no part.
LinkFailure SimulatedIo24Link::Open(const LinkSettings&) {
    Close();
    failure_ = {};
    if (!file_.Refresh(module_)) return {LinkError::Unusable, file_.Problem()};
    open_ = true;
    return {};
}

void SimulatedIo24Link::Close() {
    open_ = false;
    wire_.clear();
    inbox_.clear();
}

LinkFailure SimulatedIo24Link::Output(std::span<const std::uint8_t> bytes) {
    if (!open_) return {LinkError::NotOpen, {}};
    // After a failed refresh every later Output returns that same failure and sends nothing, until
    // Open.
    if (!failure_.ok()) return failure_;
    sent_ += bytes.size();
    // Every request completed by this one call is stamped with the same moment.
    const auto now = std::chrono::steady_clock::now();
    for (int request = module_.Receive(bytes); request > 0; --request) {
        if (!file_.Refresh(module_)) {
            failure_ = {LinkError::Unusable, file_.Problem()};
            return failure_;
        }
        const Io24Step* step = module_.Answer(Seconds(now));
        // Silence or an empty reply queues nothing, though the request still moved the script on.
        if (step == nullptr || step->reply.empty()) continue;
        // Example: a 3-byte request and a 3-byte reply take 6 byte times, about 6.25 ms, plus the
        // step's delay, counted from this call.
        const auto wire = kByteTime * static_cast<long>(bytes.size() + step->reply.size());
        wire_.push_back({now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   wire + step->delay),
                         step->reply});
    }
    return {};
}

std::optional<SimulatedIo24Link::Moment> SimulatedIo24Link::Arrive() {
    const auto now = std::chrono::steady_clock::now();
    while (!wire_.empty() && wire_.front().due <= now) {
        inbox_.insert(inbox_.end(), wire_.front().bytes.begin(), wire_.front().bytes.end());
        wire_.pop_front();
    }
    if (wire_.empty()) return std::nullopt;
    return wire_.front().due;
}

std::size_t SimulatedIo24Link::InBufferCount() {
    Arrive();
    return inbox_.size();
}

std::size_t SimulatedIo24Link::Take(std::span<std::uint8_t> into) {
    const std::size_t count = std::min(into.size(), inbox_.size());
    std::copy_n(inbox_.begin(), count, into.begin());
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<long>(count));
    return count;
}

// Reports every byte that had arrived, copies as many as fit and drops the rest. Example: 6 bytes
// waiting and a 4-byte span give 6, copy 4 and discard 2.
std::size_t SimulatedIo24Link::Input(std::span<std::uint8_t> into) {
    Arrive();
    const std::size_t waiting = inbox_.size();
    Take(into);
    inbox_.clear();
    return waiting;
}

// Returns at once when new bytes came in; otherwise sleeps until the next reply is due or the
// deadline, whichever is first, and collects once more.
void SimulatedIo24Link::WaitForInput(std::chrono::microseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::size_t before = inbox_.size();
    const auto next = Arrive();
    if (inbox_.size() > before) return;
    std::this_thread::sleep_until(next ? std::min(*next, deadline) : deadline);
    Arrive();
}

// Sleeps from one due moment to the next while the inbox is short and the next reply comes by the
// deadline; still short, it waits out the whole timeout before taking what is there. Bytes beyond
// into.size() stay in the inbox.
std::size_t SimulatedIo24Link::ReadExactly(std::span<std::uint8_t> into,
                                           std::chrono::microseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto next = Arrive();
        if (inbox_.size() >= into.size() || !next || *next > deadline) break;
        std::this_thread::sleep_until(*next);
    }
    if (inbox_.size() < into.size()) {
        std::this_thread::sleep_until(deadline);
        Arrive();
    }
    return Take(into);
}

}  // namespace retrosig
