#include "mqtt/sensor_publisher.h"

#include "scan/keyboard_source.h"
#include "mqtt/broker_settings.h"

namespace retrosig {
namespace {

constexpr std::string_view kActive = "ACTIVE";
constexpr std::string_view kInactive = "INACTIVE";

}  // namespace

SensorPublisher::SensorPublisher(BrokerLink& link, std::string prefix, std::string statusTopic,
                                 std::string where,
                                 std::function<void(std::string_view, News)> tell)
    : link_(link),
      prefix_(std::move(prefix)),
      statusTopic_(std::move(statusTopic)),
      where_(std::move(where)),
      tell_(std::move(tell)) {}

void SensorPublisher::RunStarting(const InputSettings* inputs) {
    names_ = inputs != nullptr ? *inputs : InputSettings{};
}

void SensorPublisher::RunEnded() {
    // A source stopped before its first complete poll leaves nothing known.
    watched_.clear();
    const bool wasOnline = read_;
    read_ = false;
    if (wasOnline) PublishStatus();
}

void SensorPublisher::Stop() {
    if (stopped_) return;
    stopped_ = true;
    link_.Stop(statusTopic_, "offline");
}

void SensorPublisher::SourceStarted(SourceChoice source) {
    const bool wasOnline = read_;
    read_ = false;
    watched_.clear();
    const auto add = [this](const std::string& label, const std::string& name, int number) {
        watched_[label] = {SensorTopic(prefix_, name, number), false};
    };
    switch (source) {
        case SourceChoice::Keyboard:
            for (int key = 0; key < KeyboardSource::kKeyCount; ++key)
                add(KeyboardInputLabel(key), {}, key + 1);
            break;
        case SourceChoice::Vm110:
            for (int i = 0; i < static_cast<int>(names_.board.size()); ++i)
                add(BoardInputLabel(i), names_.board[i].name, i + 1);
            break;
        case SourceChoice::Io24:
            for (int bit = 1; bit <= InputSettings::kIo24Bits; ++bit)
                add(Io24InputLabel(bit), names_.io24[bit - 1].name, bit);
            break;
    }
    if (wasOnline) PublishStatus();
}

void SensorPublisher::SourceRead(SourceChoice /*source*/) {
    if (read_ || watched_.empty()) return;
    read_ = true;
    for (const auto& [label, sensor] : watched_) {
        states_[sensor.first] = sensor.second;
        Publish(sensor.first, sensor.second);
    }
    PublishStatus();
}

void SensorPublisher::InputChanged(std::string_view input, std::string_view /*name*/, bool on) {
    const auto found = watched_.find(input);
    if (found == watched_.end()) return;
    auto& [topic, state] = found->second;
    state = on;
    if (!read_) return;
    states_[topic] = on;
    Publish(topic, on);
}

void SensorPublisher::Publish(const std::string& topic, bool on) {
    if (connected_) link_.Publish(topic, on ? kActive : kInactive);
}

void SensorPublisher::PublishStatus() {
    if (connected_) link_.Publish(statusTopic_, read_ ? "online" : "offline");
}

void SensorPublisher::Connected() {
    if (stopped_) return;
    connected_ = true;
    for (const auto& [topic, on] : states_) Publish(topic, on);
    PublishStatus();
    std::string text = "MQTT : connecté au courtier " + where_;
    if (everConnected_)
        text = "MQTT : courtier " + where_ + " de nouveau joint, " +
               std::to_string(states_.size()) + " état(s) republié(s)";
    tell_(text, toldFailure_ ? News::Back : News::Connected);
    everConnected_ = true;
    toldFailure_.reset();
}

void SensorPublisher::Failed(const BrokerFailure& failure) {
    if (stopped_) return;
    connected_ = false;
    // One outage, one message: a broker that restarts is lost, then unreachable for a while.
    // A refusal (login, TLS) is news even then.
    const bool outage =
        failure.code == BrokerError::Lost || failure.code == BrokerError::Unreachable;
    if (toldFailure_ && (outage || toldFailure_ == failure.code)) return;
    toldFailure_ = failure.code;
    tell_("MQTT : courtier " + where_ + " : " + DescribeBrokerFailure(failure) +
              " ; nouvel essai automatique, la rétrosignalisation série continue",
          News::Failed);
}

}  // namespace retrosig
