/*
 * Opens board 0, clears its digital and analog outputs, and then polls digital channels 1..5 and
 * one analog value. Each value passes through its SteadyInput, and the source reports a believed
 * change: on with the input's own pair of bytes, off with 0, 0. The board's failure state is
 * checked after every read, so a lost board ends the Poll before anything is reported for that
 * read. Condition replaces the plain inputs before Start; the clock is read only when some input
 * is conditioned.
 */
#include "scan/vm110_source.h"

namespace retrosig {
namespace {

struct OnBytes {
    std::uint8_t high;
    std::uint8_t low;
};
constexpr std::array<OnBytes, 5> kDigitalOn{{{0, 1}, {0, 2}, {0, 4}, {0, 8}, {1, 16}}};
constexpr OnBytes kAnalogOn{1, 32};
constexpr std::int32_t kAnalogThreshold = 100;

}  // namespace

std::optional<SourceFault> Vm110Source::Start() {
    const BoardFailure failure = board_.OpenDevice(0);
    if (!failure.ok()) return SourceFault{DescribeBoardFailure(failure)};
    open_ = true;
    board_.ClearAllDigital();
    board_.ClearAllAnalog();
    auto fault = Lost();
    // open_ is already set, so Stop closes the device that OpenDevice opened.
    if (fault) Stop();
    return fault;
}

std::optional<SourceFault> Vm110Source::Lost() const {
    if (board_.Failure().ok()) return std::nullopt;
    return SourceFault{DescribeBoardFailure(board_.Failure())};
}

void Vm110Source::Condition(const InputSettings& settings, Clock& clock, InputLog* log) {
    inputs_ = SteadyInputs(settings.board);
    clock_ = &clock;
    log_ = log;
}

void Vm110Source::Tell(int input, bool on) {
    if (log_ != nullptr) log_->InputChanged(BoardInputLabel(input), inputs_.Name(input), on);
}

std::optional<SourceFault> Vm110Source::Poll() {
    // Plain inputs need no time, so a board without conditioning never reads the clock.
    const double now = inputs_.Conditioned() ? clock_->Seconds() : 0.0;
    for (int channel = 1; channel <= 5; ++channel) {
        const std::int16_t raw = board_.ReadDigitalChannel(channel);
        // A lost board answers nothing meaningful: no report of "off" for every input.
        if (auto fault = Lost()) return fault;
        // SteadyInput indices run from 0, so channel 1 reads through input 0.
        const auto reading = static_cast<std::int16_t>(inputs_.Read(channel - 1, raw, now));
        std::int16_t& previous = previous_[channel - 1];
        if (reading == previous) continue;
        window_.Yield();
        Tell(channel - 1, reading == 1);
        if (reading == 1) {
            sender_.Report(kDigitalOn[channel - 1].high, kDigitalOn[channel - 1].low);
        } else {
            sender_.Report(0, 0);
        }
        // Updated only after reporting, so each believed change is sent exactly once.
        previous = reading;
    }

    std::int32_t analog = 0;
    std::int32_t unused = 0;
    board_.ReadAllAnalog(analog, unused);
    if (auto fault = Lost()) return fault;
    // A value below the threshold counts as on, so 50 gives 1 and 150 gives 0. A value of exactly
    // 100 leaves the state from the last poll unchanged.
    if (analog > kAnalogThreshold) analogState_ = 0;
    if (analog < kAnalogThreshold) analogState_ = 1;
    const auto state =
        static_cast<std::int16_t>(inputs_.Read(InputSettings::kBoardAnalog, analogState_, now));
    if (state != previousAnalogState_) {
        window_.Yield();
        Tell(InputSettings::kBoardAnalog, state == 1);
        if (state == 1) {
            sender_.Report(kAnalogOn.high, kAnalogOn.low);
        } else {
            sender_.Report(0, 0);
        }
        previousAnalogState_ = state;
    }
    return std::nullopt;
}

void Vm110Source::Stop() {
    // Closes only a device that was opened, so Stop is harmless after a failed OpenDevice or a
    // second call.
    if (open_) board_.CloseDevice();
    open_ = false;
}

}  // namespace retrosig
