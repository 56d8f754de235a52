#include "scan/io24_source.h"

#include <chrono>

#include "settings/file_table.h"
#include "settings/value_file.h"

namespace retrosig {
namespace {

constexpr std::array<std::uint8_t, 3> kRequest{'a', 'b', 'c'};
constexpr std::size_t kReplyLength = 3;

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

std::optional<SourceFault> Io24Source::Poll() {
    const LinkFailure written = link_.Output(kRequest);
    if (!written.ok()) {
        return SourceFault{"Module IO24 : " + DescribeLinkFailure(port_, link_.Device(), written)};
    }
    const double t0 = clock_.Seconds();
    for (;;) {
        const std::size_t waiting = link_.InBufferCount();
        const double elapsed = clock_.Seconds() - t0;
        if (waiting == kReplyLength || elapsed >= kReplySeconds) break;
        link_.WaitForInput(
            std::chrono::microseconds(static_cast<long long>((kReplySeconds - elapsed) * 1e6) + 1));
    }
    const std::size_t waiting = link_.InBufferCount();
    if (waiting != kReplyLength) {
        if (!link_.Failure().ok()) {
            return SourceFault{"Module IO24 : " +
                               DescribeLinkFailure(port_, link_.Device(), link_.Failure())};
        }
        return NoReply(waiting);
    }
    link_.Input(reply_);
    const int low = 255 - reply_[0];
    const int high = 255 - reply_[1];
    const int sum = low + high;
    if (sum != previousSum_) {
        sender_.Report(static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low));
        previousSum_ = sum;
    }
    return std::nullopt;
}

void Io24Source::Stop() {
    if (link_.PortOpen()) link_.Close();
}

}  // namespace retrosig
