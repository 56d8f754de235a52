#include "mqtt/sensor_publisher.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "scan/keyboard_source.h"

namespace retrosig {
namespace {

// A broker link that keeps what it was asked; the test plays the broker's events.
class FakeBroker final : public BrokerLink {
public:
    void Start(BrokerListener& listener) override { listener_ = &listener; }
    void Publish(std::string_view topic, std::string_view payload) override {
        published.emplace_back(topic, payload);
    }
    void Stop(std::string_view topic, std::string_view payload) override {
        stoppedWith = std::string(topic) + "=" + std::string(payload);
    }
    void Connect() { listener_->Connected(); }
    void Fail(BrokerError code) { listener_->Failed({code, {}}); }
    // What was published since the last call, "topic=payload" each.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        for (const auto& [topic, payload] : published) taken.push_back(topic + "=" + payload);
        published.clear();
        return taken;
    }

    std::vector<std::pair<std::string, std::string>> published;
    std::string stoppedWith;

private:
    BrokerListener* listener_ = nullptr;
};

using Lines = std::vector<std::string>;

class SensorPublisherTest : public testing::Test {
protected:
    SensorPublisherTest() { publisher_.Start(); }

    // A run of the IO24 source whose first poll finds `on` bits (1..16) on.
    void StartIo24Run(const InputSettings* inputs, std::vector<int> on) {
        publisher_.RunStarting(inputs);
        publisher_.SourceStarted(SourceChoice::Io24);
        for (int bit : on) publisher_.InputChanged(Io24InputLabel(bit), "", true);
        publisher_.SourceRead(SourceChoice::Io24);
    }
    static Lines Io24States(const std::string& prefix, const std::vector<int>& on) {
        // The table in the order of its labels ("io24 1", "io24 10", ...), as published.
        std::vector<std::pair<std::string, int>> labels;
        for (int bit = 1; bit <= 16; ++bit) labels.emplace_back(Io24InputLabel(bit), bit);
        std::sort(labels.begin(), labels.end());
        Lines lines;
        for (const auto& [label, bit] : labels) {
            const bool active = std::find(on.begin(), on.end(), bit) != on.end();
            lines.push_back(prefix + std::to_string(bit) + (active ? "=ACTIVE" : "=INACTIVE"));
        }
        return lines;
    }

    FakeBroker broker_;
    std::vector<std::pair<std::string, SensorPublisher::News>> told_;
    SensorPublisher publisher_{broker_, "track/sensor/", "retrosig/pi/status", "127.0.0.1:1883",
                               [this](std::string_view text, SensorPublisher::News news) {
                                   told_.emplace_back(std::string(text), news);
                               }};
};

TEST_F(SensorPublisherTest, ASourceIsPublishedWholeOnceItsFirstPollHasReadIt) {
    broker_.Connect();
    EXPECT_EQ(broker_.Take(), (Lines{"retrosig/pi/status=offline"}));
    publisher_.RunStarting(nullptr);
    publisher_.SourceStarted(SourceChoice::Io24);
    publisher_.InputChanged("io24 3", "", true);
    EXPECT_TRUE(broker_.Take().empty()) << "nothing before the first complete poll";
    publisher_.SourceRead(SourceChoice::Io24);
    Lines expected = Io24States("track/sensor/", {3});
    expected.push_back("retrosig/pi/status=online");
    EXPECT_EQ(broker_.Take(), expected);

    publisher_.SourceRead(SourceChoice::Io24);
    publisher_.InputChanged("io24 3", "", false);
    publisher_.InputChanged("io24 16", "", true);
    EXPECT_EQ(broker_.Take(), (Lines{"track/sensor/3=INACTIVE", "track/sensor/16=ACTIVE"}));
    publisher_.RunEnded();
    EXPECT_EQ(broker_.Take(), (Lines{"retrosig/pi/status=offline"}));
}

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
    EXPECT_EQ(broker_.Take(), (Lines{"track/sensor/Gare voie 1=INACTIVE", "track/sensor/2=INACTIVE",
                                     "track/sensor/3=INACTIVE", "track/sensor/4=INACTIVE",
                                     "track/sensor/5=INACTIVE", "track/sensor/Tunnel=ACTIVE",
                                     "retrosig/pi/status=online"}));
    // The window may switch to the keyboard mid-run: keys A..L are 1..12.
    publisher_.SourceStarted(SourceChoice::Keyboard);
    EXPECT_EQ(broker_.Take(), (Lines{"retrosig/pi/status=offline"}));
    publisher_.InputChanged(KeyboardInputLabel(11), "", true);
    publisher_.SourceRead(SourceChoice::Keyboard);
    const Lines keyboard = broker_.Take();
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
    EXPECT_EQ(told_[0], std::make_pair(std::string("MQTT : connecté au courtier 127.0.0.1:1883"),
                                       SensorPublisher::News::Connected));

    broker_.Fail(BrokerError::Lost);
    for (int flicker = 0; flicker < 5; ++flicker) {
        publisher_.InputChanged("io24 2", "", true);
        publisher_.InputChanged("io24 2", "", false);
    }
    publisher_.InputChanged("io24 1", "", false);
    publisher_.InputChanged("io24 9", "", true);
    broker_.Fail(BrokerError::Unreachable);  // the broker restarting: the same outage
    broker_.Fail(BrokerError::Unreachable);
    EXPECT_TRUE(broker_.Take().empty());
    broker_.Connect();
    Lines back = Io24States("track/sensor/", {9});
    back.push_back("retrosig/pi/status=online");
    EXPECT_EQ(broker_.Take(), back);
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
    Lines again = Io24States("track/sensor/", {4});
    again.push_back("retrosig/pi/status=offline");
    EXPECT_EQ(broker_.Take(), again);
    publisher_.Stop();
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
    EXPECT_EQ(broker_.Take(), (Lines{"retrosig/pi/status=offline"}));
}

}  // namespace
}  // namespace retrosig
