/*
 * Drives SensorPublisher through a fake broker link and checks what it publishes. FakeBroker
 * records Publish, PublishOnce, Listen and Stop calls, and lets a test play connections, failures
 * and incoming messages through the listener the publisher gave it. A run is told in order:
 * RunStarting, SourceStarted, InputChanged for each change, then SourceRead at the end of each
 * poll. States go out only after a source's first complete poll, then as changes at each poll's
 * end, and each connection republishes every last state followed by the status. The second fixture
 * adds discovery configs, the problem topic and numbered events.
 */
#include "mqtt/sensor_publisher.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>

#include <string>
#include <utility>
#include <vector>

#include "scan/keyboard_source.h"

namespace retrosig {
namespace {

// A broker link that keeps what it was asked; the test plays the broker's events.
class FakeBroker final : public BrokerLink {
public:
    // listener_ is set only here, so Connect, Fail and Deliver work only after the publisher has
    // started the link.
    void Start(BrokerListener& listener) override { listener_ = &listener; }
    void Publish(std::string_view topic, std::string_view payload) override {
        published.emplace_back(topic, payload);
    }
    // PublishOnce calls go to their own list, apart from Publish; the events topic is read from
    // it.
    void PublishOnce(std::string_view topic, std::string_view payload) override {
        once.emplace_back(topic, payload);
    }
    void Listen(std::string filter) override { filters.push_back(std::move(filter)); }
    // Records the topic and payload that Stop was given, as one string.
    void Stop(std::string_view topic, std::string_view payload) override {
        stoppedWith = std::string(topic) + "=" + std::string(payload);
    }
    void Connect() { listener_->Connected(); }
    void Fail(BrokerError code) { listener_->Failed({code, {}}); }
    void Deliver(std::string_view topic, std::string_view payload) {
        listener_->Received(topic, payload);
    }
    // What was published since the last call, "topic=payload" each.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        for (const auto& [topic, payload] : published) taken.push_back(topic + "=" + payload);
        published.clear();
        return taken;
    }

    std::vector<std::pair<std::string, std::string>> published;
    std::vector<std::pair<std::string, std::string>> once;
    std::vector<std::string> filters;
    std::string stoppedWith;

private:
    BrokerListener* listener_ = nullptr;
};

using Lines = std::vector<std::string>;

class SensorPublisherTest : public testing::Test {
protected:
    // Starting in the constructor gives every test a publisher already attached to the fake
    // broker.
    SensorPublisherTest() { publisher_.Start(); }

    // A run of the IO24 source whose first poll finds `on` bits (1..16) on.
    void StartIo24Run(const InputSettings* inputs, std::vector<int> on) {
        publisher_.RunStarting(inputs);
        publisher_.SourceStarted(SourceChoice::Io24);
        // Changes are told before SourceRead, as during a real poll; SourceRead ends that first
        // complete poll.
        for (int bit : on) publisher_.InputChanged(Io24InputLabel(bit), "", true);
        publisher_.SourceRead(SourceChoice::Io24);
    }
    static Lines Io24States(const std::string& prefix, const std::vector<int>& on) {
        // The table in the order of its labels ("io24 1", "io24 10", ...), as published.
        std::vector<std::pair<std::string, int>> labels;
        for (int bit = 1; bit <= 16; ++bit) labels.emplace_back(Io24InputLabel(bit), bit);
        // Sorting the pairs sorts by label string, so bit 10 comes before bit 2.
        std::sort(labels.begin(), labels.end());
        Lines lines;
        for (const auto& [label, bit] : labels) {
            const bool active = std::find(on.begin(), on.end(), bit) != on.end();
            lines.push_back(prefix + std::to_string(bit) + (active ? "=ACTIVE" : "=INACTIVE"));
        }
        return lines;
    }

    // broker_ and told_ are declared before publisher_, so both exist when it is built with a
    // reference to one and a callback that writes to the other.
    FakeBroker broker_;
    std::vector<std::pair<std::string, SensorPublisher::News>> told_;
    // The arguments are the state topic prefix, the status topic, the broker address quoted in the
    // French news, and the news callback.
    SensorPublisher publisher_{broker_, "track/sensor/", "retrosig/pi/status", "127.0.0.1:1883",
                               [this](std::string_view text, SensorPublisher::News news) {
                                   told_.emplace_back(std::string(text), news);
                               }};
};

TEST_F(SensorPublisherTest, ASourceIsPublishedWholeOnceItsFirstPollHasReadIt) {
    broker_.Connect();
    // A connection with no run going reports the status as offline.
    EXPECT_EQ(broker_.Take(), (Lines{"retrosig/pi/status=offline"}));
    publisher_.RunStarting(nullptr);
    publisher_.SourceStarted(SourceChoice::Io24);
    publisher_.InputChanged("io24 3", "", true);
    EXPECT_TRUE(broker_.Take().empty()) << "nothing before the first complete poll";
    // The first complete poll publishes all sixteen states, then online.
    publisher_.SourceRead(SourceChoice::Io24);
    Lines expected = Io24States("track/sensor/", {3});
    expected.push_back("retrosig/pi/status=online");
    EXPECT_EQ(broker_.Take(), expected);

    // A poll with no change publishes nothing; the next poll's changes come out in the order they
    // were told.
    publisher_.SourceRead(SourceChoice::Io24);
    publisher_.InputChanged("io24 3", "", false);
    publisher_.InputChanged("io24 16", "", true);
    EXPECT_TRUE(broker_.Take().empty()) << "the poll's frames go first";
    publisher_.SourceRead(SourceChoice::Io24);
    EXPECT_EQ(broker_.Take(), (Lines{"track/sensor/3=INACTIVE", "track/sensor/16=ACTIVE"}));
    // Ending the run sets the status back to offline.
    publisher_.RunEnded();
    EXPECT_EQ(broker_.Take(), (Lines{"retrosig/pi/status=offline"}));
}

// A change is told during its poll, before its frame is written; the broker hears of it when
// the poll is over, whichever way it ends.
TEST_F(SensorPublisherTest, ChangesWaitForTheEndOfTheirPoll) {
    broker_.Connect();
    StartIo24Run(nullptr, {});
    broker_.Take();
    struct Row {
        const char* name;
        std::function<void()> end;
    };
    const Row rows[] = {
        {"the poll read every input", [&] { publisher_.SourceRead(SourceChoice::Io24); }},
        {"another source started", [&] { publisher_.SourceStarted(SourceChoice::Io24); }},
        {"the run ended", [&] { publisher_.RunEnded(); }},
        {"the station stopped", [&] { publisher_.Stop(); }},
    };
    // Each row starts a fresh run, so the ways a poll can end are checked one at a time.
    for (const Row& row : rows) {
        StartIo24Run(nullptr, {});
        broker_.Take();
        publisher_.InputChanged("io24 5", "", true);
        broker_.Connect();  // a reconnection in the poll's yields publishes what was known
        EXPECT_EQ(broker_.Take().back(), "retrosig/pi/status=online") << row.name;
        publisher_.InputChanged("io24 5", "", false);
        EXPECT_TRUE(broker_.Take().empty()) << row.name;
        row.end();
        // Each change told during the poll is published at its end, in order, even after a
        // reconnection inside the poll. Ending a source or run may add lines after them, so only
        // the first two are checked.
        const Lines after = broker_.Take();
        ASSERT_GE(after.size(), 2u) << row.name;
        EXPECT_EQ(after[0], "track/sensor/5=ACTIVE") << row.name;
        EXPECT_EQ(after[1], "track/sensor/5=INACTIVE") << row.name;
    }
}

// BoardInputLabel(5) is the sixth board input, named by board[5]; that name is also passed to
// InputChanged. Unnamed inputs keep their numbers.
TEST_F(SensorPublisherTest, NamesFromEntreesAndEachSourcesNumbers) {
    broker_.Connect();
    broker_.Take();
    InputSettings inputs;
    inputs.board[0].name = "Gare voie 1";
    inputs.board[5].name = "Tunnel";
    publisher_.RunStarting(&inputs);
    publisher_.SourceStarted(SourceChoice::Vm110);
    publisher_.InputChanged(BoardInputLabel(5), "Tunnel", true);
    publisher_.SourceRead(SourceChoice::Vm110);
    // The VM110 source publishes its six states in input order, then online.
    EXPECT_EQ(broker_.Take(), (Lines{"track/sensor/Gare voie 1=INACTIVE", "track/sensor/2=INACTIVE",
                                     "track/sensor/3=INACTIVE", "track/sensor/4=INACTIVE",
                                     "track/sensor/5=INACTIVE", "track/sensor/Tunnel=ACTIVE",
                                     "retrosig/pi/status=online"}));
    // The window may switch to the keyboard mid-run: keys A..L are 1..12.
    publisher_.SourceStarted(SourceChoice::Keyboard);
    // A newly started source is offline until its first complete poll.
    EXPECT_EQ(broker_.Take(), (Lines{"retrosig/pi/status=offline"}));
    // KeyboardInputLabel counts from zero, so index 11 publishes on topic 12.
    publisher_.InputChanged(KeyboardInputLabel(11), "", true);
    publisher_.SourceRead(SourceChoice::Keyboard);
    const Lines keyboard = broker_.Take();
    // Twelve key states plus the status line.
    ASSERT_EQ(keyboard.size(), 13u);
    EXPECT_NE(std::find(keyboard.begin(), keyboard.end(), "track/sensor/12=ACTIVE"),
              keyboard.end());
    EXPECT_EQ(keyboard.back(), "retrosig/pi/status=online");
}

// The broker away: changes are kept, not queued; each connection publishes the last state of
// every input, then the status. One message per outage, one for the return.
TEST_F(SensorPublisherTest, AnOutageEndsWithEveryFinalStateOnce) {
    StartIo24Run(nullptr, {1});
    EXPECT_TRUE(broker_.Take().empty()) << "never connected yet";
    broker_.Connect();
    Lines first = Io24States("track/sensor/", {1});
    first.push_back("retrosig/pi/status=online");
    EXPECT_EQ(broker_.Take(), first);
    ASSERT_EQ(told_.size(), 1u);
    // The news callback hears of the connection once, with the address given at construction.
    EXPECT_EQ(told_[0], std::make_pair(std::string("MQTT : connecté au courtier 127.0.0.1:1883"),
                                       SensorPublisher::News::Connected));

    broker_.Fail(BrokerError::Lost);
    // Five flickers on input 2 leave it inactive, and none of them reaches the broker.
    for (int flicker = 0; flicker < 5; ++flicker) {
        publisher_.InputChanged("io24 2", "", true);
        publisher_.InputChanged("io24 2", "", false);
    }
    publisher_.InputChanged("io24 1", "", false);
    publisher_.InputChanged("io24 9", "", true);
    publisher_.SourceRead(SourceChoice::Io24);
    broker_.Fail(BrokerError::Unreachable);  // the broker restarting: the same outage
    broker_.Fail(BrokerError::Unreachable);
    EXPECT_TRUE(broker_.Take().empty());
    broker_.Connect();
    Lines back = Io24States("track/sensor/", {9});
    back.push_back("retrosig/pi/status=online");
    // Only the final states go out: input 1 off, input 9 on, input 2 inactive.
    EXPECT_EQ(broker_.Take(), back);
    // Three news: the first connection, the loss (the later Unreachable failures add none), and
    // the return, counting the 16 states republished.
    ASSERT_EQ(told_.size(), 3u);
    EXPECT_EQ(told_[1].first,
              "MQTT : courtier 127.0.0.1:1883 : connexion perdue ; nouvel essai automatique, la "
              "rétrosignalisation série continue");
    EXPECT_EQ(told_[1].second, SensorPublisher::News::Failed);
    EXPECT_EQ(told_[2].first,
              "MQTT : courtier 127.0.0.1:1883 de nouveau joint, 16 état(s) republié(s)");
    EXPECT_EQ(told_[2].second, SensorPublisher::News::Back);
}

TEST_F(SensorPublisherTest, ARefusalIsNewsEvenDuringAnOutage) {
    // The first Unreachable is told, and so is the LoginRefused during the outage. The repeated
    // refusal and the Unreachable after it add nothing, which leaves two news.
    broker_.Fail(BrokerError::Unreachable);
    broker_.Fail(BrokerError::LoginRefused);
    broker_.Fail(BrokerError::LoginRefused);
    broker_.Fail(BrokerError::Unreachable);
    ASSERT_EQ(told_.size(), 2u);
    EXPECT_NE(told_[0].first.find("injoignable"), std::string::npos);
    EXPECT_NE(told_[1].first.find("nom d'utilisateur ou mot de passe refusé"), std::string::npos);
}

TEST_F(SensorPublisherTest, StatesOutliveTheRunAndTheStopSaysOffline) {
    broker_.Connect();
    StartIo24Run(nullptr, {4});
    publisher_.RunEnded();
    broker_.Take();
    broker_.Fail(BrokerError::Lost);
    broker_.Connect();
    // The ended run's states are still republished on reconnection, followed by offline since no
    // run is going.
    Lines again = Io24States("track/sensor/", {4});
    again.push_back("retrosig/pi/status=offline");
    EXPECT_EQ(broker_.Take(), again);
    publisher_.Stop();
    // Stop hands the broker the status topic with offline.
    EXPECT_EQ(broker_.stoppedWith, "retrosig/pi/status=offline");
}

// A source stopped before its first complete poll (a module that never answered) leaves no
// state: its inputs were never read.
TEST_F(SensorPublisherTest, ASourceNeverReadPublishesNothing) {
    broker_.Connect();
    broker_.Take();
    publisher_.RunStarting(nullptr);
    publisher_.SourceStarted(SourceChoice::Io24);
    publisher_.RunEnded();
    broker_.Fail(BrokerError::Lost);
    broker_.Connect();
    // A source that never completed a poll has no states, so reconnection sends only the status.
    EXPECT_EQ(broker_.Take(), (Lines{"retrosig/pi/status=offline"}));
}

// Discovery, the problem topic and the events, all asked for.
class PublisherExtrasTest : public testing::Test {
protected:
    PublisherExtrasTest() { publisher_.Start(); }

    // A run whose first complete poll finds every input off.
    void StartRun(SourceChoice source, const InputSettings* inputs = nullptr) {
        publisher_.RunStarting(inputs);
        publisher_.SourceStarted(source);
        publisher_.SourceRead(source);
    }
    // The payloads published on `topic` since the last Take, parsed.
    static std::vector<QJsonObject> Parsed(const Lines& lines, const std::string& topic) {
        std::vector<QJsonObject> objects;
        for (const std::string& line : lines) {
            // The "=" after the topic keeps longer topics sharing its start out of the result.
            if (!line.starts_with(topic + "=")) continue;
            const QByteArray json = QByteArray::fromStdString(line.substr(topic.size() + 1));
            QJsonParseError error;
            // A payload that is not JSON fails the test but still adds an empty object.
            const QJsonDocument document = QJsonDocument::fromJson(json, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
            objects.push_back(document.object());
        }
        return objects;
    }
    static std::size_t Count(const Lines& lines, const std::string& prefix) {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    std::vector<QJsonObject> TakeEvents() {
        std::vector<QJsonObject> events;
        Lines lines;
        // Events come through PublishOnce, so they are read from once rather than from published.
        for (const auto& [topic, payload] : broker_.once) lines.push_back(topic + "=" + payload);
        broker_.once.clear();
        return Parsed(lines, "retrosig/pi/evenements");
    }

    FakeBroker broker_;
    // Discovery prefix homeassistant, station pi, and version 9.9, which shows up as sw_version;
    // the status topic becomes every entity's availability topic.
    SensorPublisher publisher_{broker_,
                               "track/sensor/",
                               "retrosig/pi/status",
                               "127.0.0.1:1883",
                               [](std::string_view, SensorPublisher::News) {},
                               PublishedExtras{"homeassistant", true, "pi", "9.9"}};
};

TEST_F(PublisherExtrasTest, EveryInputOfTheSourceIsAnnouncedAndAnnouncedAgainOnRequest) {
    // Starting the publisher subscribes to the discovery status topic.
    EXPECT_NE(std::find(broker_.filters.begin(), broker_.filters.end(), "homeassistant/status"),
              broker_.filters.end());
    broker_.Connect();
    InputSettings inputs;
    inputs.io24[0].name = "Quai \"1\"";
    StartRun(SourceChoice::Io24, &inputs);
    Lines lines = broker_.Take();
    // One config for each of the 16 IO24 inputs.
    EXPECT_EQ(Count(lines, "homeassistant/binary_sensor/pi_io24_"), 16u);
    const auto first = Parsed(lines, "homeassistant/binary_sensor/pi_io24_1/config");
    ASSERT_EQ(first.size(), 1u);
    // The quotes in the name survive JSON encoding, and the state topic uses the name as it
    // stands.
    EXPECT_EQ(first[0]["name"].toString(), QStringLiteral("Quai \"1\""));
    EXPECT_EQ(first[0]["unique_id"].toString(), QStringLiteral("retrosig_pi_io24_1"));
    EXPECT_EQ(first[0]["state_topic"].toString(), QStringLiteral("track/sensor/Quai \"1\""));
    EXPECT_EQ(first[0]["payload_on"].toString(), QStringLiteral("ACTIVE"));
    EXPECT_EQ(first[0]["payload_off"].toString(), QStringLiteral("INACTIVE"));
    EXPECT_EQ(first[0]["device_class"].toString(), QStringLiteral("occupancy"));
    EXPECT_EQ(first[0]["availability_topic"].toString(), QStringLiteral("retrosig/pi/status"));
    EXPECT_EQ(first[0]["device"]["model"].toString(), QStringLiteral("Module IO24"));
    EXPECT_EQ(first[0]["device"]["sw_version"].toString(), QStringLiteral("9.9"));
    // The problem entity is announced alongside, with its own state topic.
    const auto problem = Parsed(lines, "homeassistant/binary_sensor/pi_probleme/config");
    ASSERT_EQ(problem.size(), 1u);
    EXPECT_EQ(problem[0]["device_class"].toString(), QStringLiteral("problem"));
    EXPECT_EQ(problem[0]["state_topic"].toString(), QStringLiteral("retrosig/pi/probleme"));

    // Only online asks for the configs again; offline publishes nothing.
    broker_.Deliver("homeassistant/status", "offline");
    EXPECT_TRUE(broker_.Take().empty());
    broker_.Deliver("homeassistant/status", "online");
    EXPECT_EQ(Count(broker_.Take(), "homeassistant/binary_sensor/pi_io24_"), 16u);
    broker_.Fail(BrokerError::Lost);
    broker_.Connect();
    // A reconnection also republishes all 16 configs.
    EXPECT_EQ(Count(broker_.Take(), "homeassistant/binary_sensor/pi_io24_"), 16u);

    // Another source: the module's inputs are gone, their entities removed.
    publisher_.RunEnded();
    StartRun(SourceChoice::Vm110);
    lines = broker_.Take();
    // Six board configs for the VM110 source.
    EXPECT_EQ(Count(lines, "homeassistant/binary_sensor/pi_carte_"), 6u);
    for (int bit = 1; bit <= 16; ++bit) {
        const std::string topic =
            "homeassistant/binary_sensor/pi_io24_" + std::to_string(bit) + "/config";
        // Each IO24 config is published with an empty payload, which removes it.
        EXPECT_NE(std::find(lines.begin(), lines.end(), topic + "="), lines.end()) << topic;
    }
}

// Configs of this station an earlier run left, found on the broker: emptied when they no
// longer fit; another station's are left alone.
TEST_F(SensorPublisherTest, DiscoveryOffRemovesWhatAnEarlierRunAnnounced) {
    // A publisher of its own, with no discovery prefix and the flag off.
    FakeBroker broker;
    SensorPublisher publisher{broker,
                              "track/sensor/",
                              "retrosig/pi/status",
                              "127.0.0.1:1883",
                              [](std::string_view, SensorPublisher::News) {},
                              PublishedExtras{std::nullopt, false, "pi", "9.9"}};
    publisher.Start();
    broker.Connect();
    broker.Take();
    struct Row {
        const char* topic;
        bool own;
    };
    // Own topics are the station id pi followed by io24_N, carte_N, probleme or probleme_texte,
    // plus the problem topic. Another station (pi_gare), a non-numeric input or another component
    // is left alone.
    const Row rows[] = {
        {"homeassistant/binary_sensor/pi_io24_3/config", true},
        {"homeassistant/binary_sensor/pi_carte_6/config", true},
        {"homeassistant/binary_sensor/pi_probleme/config", true},
        {"homeassistant/sensor/pi_probleme_texte/config", true},
        {"homeassistant/binary_sensor/pi_gare_io24_3/config", false},
        {"homeassistant/binary_sensor/pi_io24_x/config", false},
        {"homeassistant/light/pi_io24_3/config", false},
        {"retrosig/pi/probleme", true},
    };
    for (const Row& row : rows) {
        // A retained {} on one of this station's topics is answered with an empty payload.
        broker.Deliver(row.topic, "{}");
        EXPECT_EQ(broker.Take(), row.own ? Lines{std::string(row.topic) + "="} : Lines{})
            << row.topic;
        broker.Deliver(row.topic, "");  // the emptied config coming back
        // The empty payload coming back is not answered again, so the removal does not loop.
        EXPECT_TRUE(broker.Take().empty()) << row.topic;
    }
}

TEST_F(PublisherExtrasTest, TheProblemTopicFollowsTheRunsFaultsAndTheirEnd) {
    broker_.Connect();
    broker_.Take();
    const auto problems = [this] {
        Lines seen;
        for (const std::string& line : broker_.Take())
            if (line.starts_with("retrosig/pi/probleme=")) seen.push_back(line.substr(21));
        return seen;
    };
    publisher_.RunStarting(nullptr);
    publisher_.SourceStarted(SourceChoice::Io24);
    publisher_.Mended();  // "programme en cours": the source not read yet
    EXPECT_TRUE(problems().empty());
    publisher_.SourceRead(SourceChoice::Io24);
    // The first complete poll publishes OK.
    EXPECT_EQ(problems(), Lines{"OK"});
    publisher_.Problem("Rétrosignalisation perdue : port 2");
    publisher_.SourceRead(SourceChoice::Io24);  // the polls go on: still a problem
    // The problem text went out once, and the poll after it did not overwrite it with OK.
    EXPECT_EQ(problems(), Lines{"Rétrosignalisation perdue : port 2"});
    publisher_.Mended();
    EXPECT_EQ(problems(), Lines{"OK"});
    publisher_.Problem("Module IO24 : pas de réponse correcte");
    // Ending the run keeps the last problem.
    publisher_.RunEnded();
    EXPECT_EQ(problems(), Lines{"Module IO24 : pas de réponse correcte"});
    broker_.Fail(BrokerError::Lost);
    broker_.Connect();
    EXPECT_EQ(problems(), Lines{"Module IO24 : pas de réponse correcte"}) << "kept on the broker";
    // The next run: the module answers again.
    StartRun(SourceChoice::Io24);
    // A complete poll of the next run clears it to OK.
    EXPECT_EQ(problems(), Lines{"OK"});
}

// Events carry a sequence number from 1; while the broker is away they wait, in order, and
// those beyond the bound are counted on the problem topic.
TEST_F(PublisherExtrasTest, EventsAreNumberedAndWaitForTheBroker) {
    broker_.Connect();
    StartRun(SourceChoice::Io24);
    broker_.Take();
    EXPECT_TRUE(TakeEvents().empty()) << "the first poll is a state, not a change";
    publisher_.InputChanged("io24 3", "", true);
    publisher_.SourceRead(SourceChoice::Io24);
    auto events = TakeEvents();
    ASSERT_EQ(events.size(), 1u);
    // Each event carries seq, the input label, the name or else the number, the state, and an ISO
    // time with milliseconds.
    EXPECT_EQ(events[0]["seq"].toInt(), 1);
    EXPECT_EQ(events[0]["entree"].toString(), QStringLiteral("io24 3"));
    EXPECT_EQ(events[0]["nom"].toString(), QStringLiteral("3"));
    EXPECT_EQ(events[0]["etat"].toString(), QStringLiteral("ACTIVE"));
    EXPECT_TRUE(QDateTime::fromString(events[0]["t"].toString(), Qt::ISODateWithMs).isValid());

    broker_.Fail(BrokerError::Lost);
    // The outage's events get numbers 2 to kEventsKept+6. Only kEventsKept of them are kept, so
    // the oldest five (2 to 6) are dropped.
    const int changes = static_cast<int>(SensorPublisher::kEventsKept) + 5;
    for (int i = 0; i < changes; ++i) {
        publisher_.InputChanged("io24 4", "", i % 2 == 0);
        publisher_.SourceRead(SourceChoice::Io24);
    }
    EXPECT_TRUE(TakeEvents().empty());
    broker_.Connect();
    events = TakeEvents();
    ASSERT_EQ(events.size(), SensorPublisher::kEventsKept);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i]["seq"].toInt(), static_cast<int>(i) + 2 + 5) << i;
    const Lines lines = broker_.Take();
    // The loss is counted on the problem topic, with the bound in the text.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "retrosig/pi/probleme=MQTT : 5 changement(s) perdu(s) pendant l'absence "
                        "du courtier (1000 gardés au plus)"),
              lines.end());
}

}  // namespace
}  // namespace retrosig
