#include "scan/io24_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "settings/file_table.h"
#include "settings/value_file.h"

namespace retrosig {
namespace {

constexpr std::array<std::uint8_t, 3> kRequest{'a', 'b', 'c'};
constexpr std::size_t kReplyLength = 3;
constexpr auto kReplyTime = std::chrono::duration_cast<std::chrono::microseconds>(
    std::chrono::duration<double>(Io24Source::kReplySeconds));
constexpr auto kSlice = std::chrono::duration_cast<std::chrono::microseconds>(
    std::chrono::duration<double>(Io24Source::kSliceSeconds));

}  // namespace

std::optional<SourceFault> Io24Source::Start() {
    if (!portFile_.ok()) {
        return SourceFault{
            "Module IO24 : " +
                DescribeValueFileError(files::kPortIo24, portFile_.error, portFile_.detail),
            true};
    }
    port_ = portFile_.value;
    const LinkFailure failure = link_.Open(Io24LinkSettings(port_));
    if (!failure.ok()) {
        return SourceFault{"Module IO24 : " + DescribeLinkFailure(port_, link_.Device(), failure),
                           IsSetUpFailure(failure)};
    }
    // Whatever the module sent before this run is no answer to this run's requests.
    link_.Input(reply_);
    return std::nullopt;
}

std::optional<SourceFault> Io24Source::NoReply(std::size_t waiting) const {
    std::string text = "Module IO24 : pas de réponse correcte (";
    text += std::to_string(waiting);
    text += " octet(s) reçu(s) au lieu de 3), programme arrêté";
    return SourceFault{std::move(text)};
}

template <typename Wait>
void Io24Source::WaitSlice(std::chrono::microseconds& left, Wait wait) {
    const std::chrono::microseconds slice = std::min(left, kSlice);
    const double from = clock_.Seconds();
    wait(slice);
    const auto took = std::chrono::microseconds(std::llround((clock_.Seconds() - from) * 1e6));
    // At least a microsecond, so that waits that come back at once still use the time up.
    left -= std::clamp(took, std::chrono::microseconds(1), slice);
}

std::optional<SourceFault> Io24Source::Poll() {
    const LinkFailure written = link_.Output(kRequest);
    if (!written.ok()) {
        return SourceFault{"Module IO24 : " + DescribeLinkFailure(port_, link_.Device(), written)};
    }
    const std::span<std::uint8_t> reply(reply_.data(), kReplyLength);
    // The link blocks for the reply a slice at a time, and each of its waits ends with a last
    // look at what the OS holds: a reply that came while this thread waited for the processor
    // is taken all the same.
    std::chrono::microseconds left = kReplyTime;
    std::size_t got = 0;
    while (got < kReplyLength && left.count() > 0 && link_.Failure().ok()) {
        WaitSlice(left, [&](std::chrono::microseconds slice) {
            got += link_.ReadExactly(reply.subspan(got), slice);
        });
    }
    // What came along with the reply is held already: the read that took it took all there was.
    std::size_t waiting = got;
    if (got == kReplyLength) waiting += link_.Held();
    if (waiting > kReplyLength) {
        // More than a reply: the count can only grow, so the wait lasts the module's whole time.
        while (left.count() > 0)
            WaitSlice(left, [&](std::chrono::microseconds slice) { link_.WaitForInput(slice); });
        waiting = got + link_.InBufferCount();
    }
    if (waiting != kReplyLength) {
        if (!link_.Failure().ok()) {
            return SourceFault{"Module IO24 : " +
                               DescribeLinkFailure(port_, link_.Device(), link_.Failure())};
        }
        return NoReply(waiting);
    }
    // Plain bits need no time, so a module without conditioning never reads the clock.
    const double now = inputs_.Conditioned() ? clock_.Seconds() : 0.0;
    const unsigned bits = Believe(((255u - reply_[1]) << 8) | (255u - reply_[0]), now);
    const int low = static_cast<int>(bits & 0xFF);
    const int high = static_cast<int>(bits >> 8);
    const int sum = low + high;
    if (sum != previousSum_) {
        sender_.Report(static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low));
        previousSum_ = sum;
    }
    return std::nullopt;
}

void Io24Source::Condition(const InputSettings& settings, InputLog* log) {
    inputs_ = SteadyInputs(settings.io24);
    log_ = log;
}

unsigned Io24Source::Believe(unsigned bits, double now) {
    if (inputs_.Conditioned()) {
        unsigned believed = 0;
        for (unsigned bit = 0; bit < 16; ++bit)
            if (inputs_.Read(bit, static_cast<int>((bits >> bit) & 1u), now) == 1)
                believed |= 1u << bit;
        bits = believed;
    }
    if (log_ != nullptr && bits != toldBits_) {
        for (unsigned bit = 0; bit < 16; ++bit) {
            const unsigned mask = 1u << bit;
            if ((bits ^ toldBits_) & mask)
                log_->InputChanged(Io24InputLabel(static_cast<int>(bit) + 1), inputs_.Name(bit),
                                   (bits & mask) != 0);
        }
        toldBits_ = bits;
    }
    return bits;
}

void Io24Source::Stop() {
    if (link_.PortOpen()) link_.Close();
}

}  // namespace retrosig
