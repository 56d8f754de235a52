#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mqtt/broker_link.h"
#include "mqtt/discovery.h"
#include "scan/input_log.h"
#include "settings/input_file.h"

namespace retrosig {

// What a station publishes beyond its inputs' states (see SensorPublisher).
struct PublishedExtras {
    std::optional<std::string> discoveryPrefix;  // Home Assistant's, when discovery is on
    bool events = false;
    std::string node;
    std::string version;
};

// The inputs' states on an MQTT broker, beside the feedback frames and never instead of
// them: each input of the watched source as "ACTIVE" or "INACTIVE", retained, under
// `prefix` + its name in "entrees.txt" or its number (keys A..L 1..12, board inputs 1..5 and
// 6 for the analog one, module bits 1..16). The states are the sources' own, conditioned as
// the file says, never read back from frames.
//
// A source's inputs are published once its first poll has read them all, then each change.
// A change is told during its source's poll, before its frame is written: it is held until
// the poll ends (SourceRead, or the source's or the run's end), so that waking the broker's
// thread never delays the frame.
// While the broker is away no state is queued: the states are kept, and every connection (the
// first and each one after an outage) publishes every state known, then the status; so a
// subscriber converges to the last state of each input, never to a replay. The status topic
// reads "online" while a run watches inputs read at least once, "offline" otherwise, and the
// broker says "offline" by itself (the link's will) when the station vanishes.
//
// Its words: the first connection, each outage once (a new kind of failure once more), and
// the return. All calls on the station's thread.
//
// Beyond the states, each off unless asked for (nothing else on the broker changes then):
// - Discovery: a retained config per input of the running source (and for the problem
//   topic), published when the source starts, on every connection and whenever Home
//   Assistant says "online" on <prefix>/status. Configs of this station that no longer fit
//   (another source's inputs, or discovery turned off) are found on the broker and emptied,
//   which removes their entities.
// - Events: each change once more, not retained, as a JSON line with a sequence number that
//   starts with the program; while the broker is away the last kEventsKept wait, in order,
//   and those that did not fit are counted on the problem topic.
// - The problem topic (with either): "OK", or the station's last problem in French: a
//   source that failed, the feedback link lost, reports lost. It turns "OK" again when a run
//   has read its source and nothing went wrong since, or when a status replaces the problem.
class SensorPublisher final : public InputLog, private BrokerListener {
public:
    static constexpr std::size_t kEventsKept = 1000;

    // What its words are about: a front end may show a problem and a return where it shows
    // problems, and keep the first connection for its log.
    enum class News { Connected, Failed, Back };

    // `where` names the broker in messages ("127.0.0.1:1883"); `tell` says them.
    SensorPublisher(BrokerLink& link, std::string prefix, std::string statusTopic,
                    std::string where, std::function<void(std::string_view, News)> tell,
                    PublishedExtras extras = {});
    SensorPublisher(const SensorPublisher&) = delete;
    SensorPublisher& operator=(const SensorPublisher&) = delete;

    // Listens to what discovery and the clearing of stale configs need, then connects.
    void Start();
    // A run begins, its inputs named as `inputs` says (null: no "entrees.txt").
    void RunStarting(const InputSettings* inputs);
    // The run has ended: the states stay as they were, the status says "offline".
    void RunEnded();
    // Status "offline", and the broker is left.
    void Stop();

    // The station's problem, as its front end shows it, and a status that replaced it. A watch
    // of the inputs (one that finds an input stuck for longer than "entrees.txt" allows) tells
    // its findings here too: Problem with its words, Mended once the input moves again.
    void Problem(std::string_view text);
    void Mended();

    // InputLog
    void InputChanged(std::string_view input, std::string_view name, bool on) override;
    void SourceStarted(SourceChoice source) override;
    void SourceRead(SourceChoice source) override;

private:
    // BrokerListener
    void Connected() override;
    void Failed(const BrokerFailure& failure) override;
    void Received(std::string_view topic, std::string_view payload) override;

    struct Input {
        std::string topic;
        bool on = false;
        int number = 0;    // as its source counts
        std::string name;  // from "entrees.txt", else its number
    };
    struct Change {
        std::string topic;
        bool on = false;
        std::string label;
        std::string name;
        std::chrono::system_clock::time_point when;
    };

    bool ProblemOn() const { return extras_.discoveryPrefix || extras_.events; }
    void Publish(const std::string& topic, bool on);
    // The changes held since the last poll, in order.
    void PublishHeld();
    void PublishEvent(const Change& change);
    void SetProblem(const std::string& text);
    // Every config wanted, then the emptying of those of this station that are not.
    void PublishConfigs();
    void ClearStaleConfigs();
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
    std::map<std::string, Input, std::less<>> watched_;
    bool read_ = false;  // the status is "online" exactly while this holds
    // Changes told during the current poll, in order.
    std::vector<Change> held_;

    const PublishedExtras extras_;
    const DiscoveredStation station_;
    const std::string problemTopic_;
    const std::string eventTopic_;
    // Discovery: the configs of the running source's inputs, by topic; whether they are known
    // yet (a source started); this station's configs the broker holds.
    std::map<std::string, std::string> wantedConfigs_;
    bool configsKnown_ = false;
    std::set<std::string, std::less<>> configsHeld_;
    std::optional<std::string> problem_;
    bool problemInRun_ = false;
    std::uint64_t seq_ = 0;
    std::deque<std::string> waitingEvents_;
    std::size_t lostEvents_ = 0;
    bool connected_ = false;
    bool everConnected_ = false;
    std::optional<BrokerError> toldFailure_;
    bool stopped_ = false;
};

}  // namespace retrosig
