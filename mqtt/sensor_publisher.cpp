/*
 * Keeps every input's last state and publishes it to the broker through BrokerLink, along with the
 * status and, when asked, discovery configs, numbered events and the problem topic. The station's
 * thread drives it: SourceStarted, InputChanged during a poll, SourceRead at the poll's end, plus
 * the run calls. The link calls back Connected, Failed and Received. Changes wait in held_ until
 * PublishHeld, and everything that needs the broker is gated on connected_. Connected republishes
 * states, status, configs, problem and waiting events, so a reconnect converges.
 */
#include "mqtt/sensor_publisher.h"

#include "mqtt/broker_settings.h"
#include "mqtt/json_text.h"
#include "scan/keyboard_source.h"

namespace retrosig {
namespace {

constexpr std::string_view kActive = "ACTIVE";
constexpr std::string_view kInactive = "INACTIVE";
constexpr std::string_view kOk = "OK";

}  // namespace

// station_ is built from extras_ and statusTopic_, which works because both are declared before
// it. Without discovery it still gets kDiscoveryPrefix, so old configs under that prefix can be
// found.
SensorPublisher::SensorPublisher(BrokerLink& link, std::string prefix, std::string statusTopic,
                                 std::string where,
                                 std::function<void(std::string_view, News)> tell,
                                 PublishedExtras extras)
    : link_(link),
      prefix_(std::move(prefix)),
      statusTopic_(std::move(statusTopic)),
      where_(std::move(where)),
      tell_(std::move(tell)),
      extras_(std::move(extras)),
      station_{extras_.discoveryPrefix ? *extras_.discoveryPrefix : std::string(kDiscoveryPrefix),
               extras_.node, extras_.version, statusTopic_},
      problemTopic_(ProblemTopic(extras_.node)),
      eventTopic_(EventTopic(extras_.node)) {}

void SensorPublisher::Start() {
    // Discovery off, the configs an earlier run left under the usual prefix are still found and
    // emptied: a station that was shown once does not stay shown for ever.
    link_.Listen(station_.prefix + "/binary_sensor/+/config");
    link_.Listen(station_.prefix + "/sensor/+/config");
    if (extras_.discoveryPrefix) link_.Listen(station_.prefix + "/status");
    // Likewise a problem topic that nothing would keep true any more.
    if (!ProblemOn()) link_.Listen(problemTopic_);
    // Every Listen comes before link_.Start, so the subscriptions exist when the first connection
    // is made.
    link_.Start(*this);
}

void SensorPublisher::RunStarting(const InputSettings* inputs) {
    // The settings are copied; null leaves the names empty, so every input is named by its number.
    names_ = inputs != nullptr ? *inputs : InputSettings{};
    problemInRun_ = false;
}

void SensorPublisher::RunEnded() {
    PublishHeld();
    // A source stopped before its first complete poll leaves nothing known.
    watched_.clear();
    // The status is sent only if it was online, so a run that never read its source publishes no
    // extra "offline".
    const bool wasOnline = read_;
    read_ = false;
    if (wasOnline) PublishStatus();
}

void SensorPublisher::Stop() {
    // Repeated calls do nothing. PublishHeld runs before stopped_ is set, so the last poll's
    // changes still go out.
    if (stopped_) return;
    PublishHeld();
    stopped_ = true;
    link_.Stop(statusTopic_, "offline");
}

void SensorPublisher::Problem(std::string_view text) {
    // Ignored unless discovery or events is on. problemInRun_ keeps SourceRead from replacing the
    // text with "OK".
    if (!ProblemOn()) return;
    problemInRun_ = true;
    SetProblem(std::string(text));
}

void SensorPublisher::Mended() {
    // Before the source is read, a status ("programme en cours") says nothing about it.
    if (ProblemOn() && read_) SetProblem(std::string(kOk));
}

void SensorPublisher::SetProblem(const std::string& text) {
    // The same text is not sent twice. problem_ is kept while disconnected, so Connected publishes
    // it.
    if (problem_ == text) return;
    problem_ = text;
    if (connected_) link_.Publish(problemTopic_, text);
}

void SensorPublisher::SourceStarted(SourceChoice source) {
    PublishHeld();  // what the source before it said as it stopped
    const bool wasOnline = read_;
    read_ = false;
    watched_.clear();
    // Each input starts off, with its topic from prefix_ plus its name or number. Example: key
    // index 0 becomes number 1 and is named "1" when it has no name.
    const auto add = [this](const std::string& label, const std::string& name, int number) {
        watched_[label] = {SensorTopic(prefix_, name, number), false, number,
                           name.empty() ? std::to_string(number) : name};
    };
    switch (source) {
        case SourceChoice::Keyboard:
            for (int key = 0; key < KeyboardSource::kKeyCount; ++key)
                add(KeyboardInputLabel(key), {}, key + 1);
            break;
        case SourceChoice::Vm110:
            // The board's count comes from names_.board, while the keyboard and the module use
            // fixed counts.
            for (int i = 0; i < static_cast<int>(names_.board.size()); ++i)
                add(BoardInputLabel(i), names_.board[i].name, i + 1);
            break;
        case SourceChoice::Io24:
            for (int bit = 1; bit <= InputSettings::kIo24Bits; ++bit)
                add(Io24InputLabel(bit), names_.io24[bit - 1].name, bit);
            break;
    }
    if (extras_.discoveryPrefix) {
        // Rebuilt for each source, so the previous source's configs drop out of wantedConfigs_ and
        // PublishConfigs empties them.
        wantedConfigs_.clear();
        for (const auto& [label, input] : watched_) {
            wantedConfigs_[InputConfigTopic(station_, source, input.number)] =
                InputConfig(station_, source, input.number, input.name, input.topic);
        }
        wantedConfigs_[ProblemFlagConfigTopic(station_)] =
            ProblemFlagConfig(station_, source, problemTopic_);
        wantedConfigs_[ProblemTextConfigTopic(station_)] =
            ProblemTextConfig(station_, source, problemTopic_);
        // Set before PublishConfigs, so its ClearStaleConfigs may empty configs at last.
        configsKnown_ = true;
        PublishConfigs();
    }
    if (wasOnline) PublishStatus();
}

void SensorPublisher::SourceRead(SourceChoice /*source*/) {
    PublishHeld();
    // Only the first SourceRead after a start publishes everything; an empty watched_ means no
    // source has started.
    if (read_ || watched_.empty()) return;
    read_ = true;
    for (const auto& [label, input] : watched_) {
        // Written into states_ here, so every later connection republishes them.
        states_[input.topic] = input.on;
        Publish(input.topic, input.on);
    }
    PublishStatus();
    // "OK" only if this run has reported no problem.
    if (ProblemOn() && !problemInRun_) SetProblem(std::string(kOk));
}

void SensorPublisher::InputChanged(std::string_view input, std::string_view /*name*/, bool on) {
    const auto found = watched_.find(input);
    // Labels of another source are ignored.
    if (found == watched_.end()) return;
    Input& watched = found->second;
    watched.on = on;
    // Before the first full read, only watched_ learns the state, and SourceRead publishes it.
    if (!read_) return;
    // The time is taken when the change is told, not when it is published.
    held_.push_back(
        {watched.topic, on, std::string(input), watched.name, std::chrono::system_clock::now()});
}

void SensorPublisher::PublishHeld() {
    // The known states change only now: a connection made during the poll publishes what was
    // known before it, then these follow, each input's last one last.
    for (const Change& change : held_) {
        states_[change.topic] = change.on;
        Publish(change.topic, change.on);
        if (extras_.events) PublishEvent(change);
    }
    held_.clear();
}

// seq_ grows even for events that wait or are dropped later, so subscribers see gaps. Example:
// 1003 changes during an outage keep the 1000 latest and leave lostEvents_ at 3.
void SensorPublisher::PublishEvent(const Change& change) {
    std::string event = "{\"seq\":" + std::to_string(++seq_) +
                        ",\"entree\":" + JsonString(change.label) +
                        ",\"nom\":" + JsonString(change.name) + ",\"etat\":\"" +
                        std::string(change.on ? kActive : kInactive) +
                        "\",\"t\":" + JsonString(UtcStamp(change.when)) + "}";
    if (connected_) {
        link_.PublishOnce(eventTopic_, event);
        return;
    }
    if (waitingEvents_.size() == kEventsKept) {
        waitingEvents_.pop_front();  // the latest tell more of the present
        ++lostEvents_;
    }
    waitingEvents_.push_back(std::move(event));
}

void SensorPublisher::Publish(const std::string& topic, bool on) {
    // While disconnected nothing is sent; states_ already holds the value for the next connection.
    if (connected_) link_.Publish(topic, on ? kActive : kInactive);
}

void SensorPublisher::PublishStatus() {
    if (connected_) link_.Publish(statusTopic_, read_ ? "online" : "offline");
}

void SensorPublisher::PublishConfigs() {
    if (!connected_) return;
    for (const auto& [topic, config] : wantedConfigs_) {
        link_.Publish(topic, config);
        // Each config published is recorded, so ClearStaleConfigs can later find it.
        configsHeld_.insert(topic);
    }
    ClearStaleConfigs();
}

void SensorPublisher::ClearStaleConfigs() {
    // With discovery on, nothing is stale before a source says which inputs there are.
    if (!connected_ || (extras_.discoveryPrefix && !configsKnown_)) return;
    for (auto it = configsHeld_.begin(); it != configsHeld_.end();) {
        if (wantedConfigs_.contains(*it)) {
            ++it;
            continue;
        }
        // An empty retained payload removes the config from the broker.
        link_.Publish(*it, "");
        it = configsHeld_.erase(it);
    }
}

void SensorPublisher::Received(std::string_view topic, std::string_view payload) {
    if (stopped_) return;
    if (extras_.discoveryPrefix && topic == station_.prefix + "/status") {
        // Received on <prefix>/status only when discovery is on, the one case Start listens to it.
        if (payload == "online") PublishConfigs();  // Home Assistant has (re)started
        return;
    }
    if (topic == problemTopic_) {
        // Start listens to this topic only when the problem topic is off, so this empties a
        // problem left retained by an earlier run.
        if (!ProblemOn() && !payload.empty()) link_.Publish(problemTopic_, "");
        return;
    }
    if (!IsOwnConfigTopic(station_, topic)) return;
    // An emptied config, by this station or any other client, is forgotten.
    if (payload.empty()) {
        if (const auto found = configsHeld_.find(topic); found != configsHeld_.end())
            configsHeld_.erase(found);
        return;
    }
    // Every own config seen is recorded and emptied at once if unwanted. With discovery on and no
    // source started yet, it waits until SourceStarted's PublishConfigs.
    configsHeld_.emplace(topic);
    ClearStaleConfigs();
}

void SensorPublisher::Connected() {
    if (stopped_) return;
    connected_ = true;
    // Order: states, then status, configs, problem and the events that waited.
    for (const auto& [topic, on] : states_) Publish(topic, on);
    PublishStatus();
    PublishConfigs();
    if (problem_) link_.Publish(problemTopic_, *problem_);
    for (const std::string& event : waitingEvents_) link_.PublishOnce(eventTopic_, event);
    waitingEvents_.clear();
    if (lostEvents_ > 0) {
        // Reported through Problem, so it also sets problemInRun_. lostEvents_ only grows with
        // events on, so ProblemOn holds.
        Problem("MQTT : " + std::to_string(lostEvents_) +
                " changement(s) perdu(s) pendant l'absence du courtier (" +
                std::to_string(kEventsKept) + " gardés au plus)");
        lostEvents_ = 0;
    }
    std::string text = "MQTT : connecté au courtier " + where_;
    // states_.size() counts every topic known, earlier sources' included.
    if (everConnected_)
        text = "MQTT : courtier " + where_ + " de nouveau joint, " +
               std::to_string(states_.size()) + " état(s) republié(s)";
    // Back only if a failure has been told since the last connection.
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
    // Example: Lost is told, then Unreachable stays silent; a login refusal after that is told;
    // the same refusal again stays silent.
    if (toldFailure_ && (outage || toldFailure_ == failure.code)) return;
    toldFailure_ = failure.code;
    tell_("MQTT : courtier " + where_ + " : " + DescribeBrokerFailure(failure) +
              " ; nouvel essai automatique, la rétrosignalisation série continue",
          News::Failed);
}

}  // namespace retrosig
