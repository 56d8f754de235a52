#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "mqtt/broker_link.h"
#include "scan/input_log.h"
#include "settings/input_file.h"

namespace retrosig {

// The inputs' states on an MQTT broker, beside the feedback frames and never instead of
// them: each input of the watched source as "ACTIVE" or "INACTIVE", retained, under
// `prefix` + its name in "entrees.txt" or its number (keys A..L 1..12, board inputs 1..5 and
// 6 for the analog one, module bits 1..16). The states are the sources' own, conditioned as
// the file says, never read back from frames.
//
// A source's inputs are published once its first poll has read them all, then each change.
// While the broker is away nothing is queued: the states are kept, and every connection (the
// first and each one after an outage) publishes every state known, then the status; so a
// subscriber converges to the last state of each input, never to a replay. The status topic
// reads "online" while a run watches inputs read at least once, "offline" otherwise, and the
// broker says "offline" by itself (the link's will) when the station vanishes.
//
// Its words: the first connection, each outage once (a new kind of failure once more), and
// the return. All calls on the station's thread.
class SensorPublisher final : public InputLog, private BrokerListener {
public:
    // What its words are about: a front end may show a problem and a return where it shows
    // problems, and keep the first connection for its log.
    enum class News { Connected, Failed, Back };

    // `where` names the broker in messages ("127.0.0.1:1883"); `tell` says them.
    SensorPublisher(BrokerLink& link, std::string prefix, std::string statusTopic,
                    std::string where, std::function<void(std::string_view, News)> tell);
    SensorPublisher(const SensorPublisher&) = delete;
    SensorPublisher& operator=(const SensorPublisher&) = delete;

    void Start() { link_.Start(*this); }
    // A run begins, its inputs named as `inputs` says (null: no "entrees.txt").
    void RunStarting(const InputSettings* inputs);
    // The run has ended: the states stay as they were, the status says "offline".
    void RunEnded();
    // Status "offline", and the broker is left.
    void Stop();

    // InputLog
    void InputChanged(std::string_view input, std::string_view name, bool on) override;
    void SourceStarted(SourceChoice source) override;
    void SourceRead(SourceChoice source) override;

private:
    // BrokerListener
    void Connected() override;
    void Failed(const BrokerFailure& failure) override;

    void Publish(const std::string& topic, bool on);
    void PublishStatus();

    BrokerLink& link_;
    const std::string prefix_;
    const std::string statusTopic_;
    const std::string where_;
    std::function<void(std::string_view, News)> tell_;
    InputSettings names_;
    // Every input's state known, by topic: what each connection publishes.
    std::map<std::string, bool> states_;
    // The watched source's inputs by their label, with their topics and states; until its
    // first complete poll (`read_`) they are not in `states_` yet.
    std::map<std::string, std::pair<std::string, bool>, std::less<>> watched_;
    bool read_ = false;  // the status is "online" exactly while this holds
    bool connected_ = false;
    bool everConnected_ = false;
    std::optional<BrokerError> toldFailure_;
    bool stopped_ = false;
};

}  // namespace retrosig
