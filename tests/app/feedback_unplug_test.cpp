// The feedback adapter pulled out during a run, then plugged back in under the same name.

#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "tests/app/window_fixture.h"

namespace retrosig::test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::uint8_t> kFrameA{0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0A};

// The feedback port is reached through a name the test can point anywhere, as udev's
// /dev/serial/by-id names follow an adapter from one plug to the next.
class FeedbackUnplugTest : public WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        device_ = feedback_.MakeSymlink("retro");
        naming_.SetDevice(2, device_);
    }

    void PlugIn(const PtyPair& adapter) {
        const std::string fresh = device_ + ".new";
        std::filesystem::create_symlink(adapter.SlavePath(), fresh);
        std::filesystem::rename(fresh, device_);
    }

    // Presses "Départ " and returns once the run has ended. A run still going after the
    // watchdog's generous deadline is ended with Escape and counts as a failure.
    bool RunUntilItEnds() {
        bool overdue = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            overdue = true;
            keys_.down = {kVkEscape};
        });
        watchdog.start(30000);
        QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
        return !overdue;
    }

    std::string device_;
};

TEST_P(FeedbackUnplugTest, TheRunEndsSayingSoAndTheNextStartUsesTheAdapterPluggedBackIn) {
    const bool keyPressedAsItGoes = std::string(GetParam()) == "KeyPressedAsTheCableGoes";
    MainWindow& window = StartWindow();

    QTimer unplug;
    unplug.setSingleShot(true);
    QObject::connect(&unplug, &QTimer::timeout, [&] {
        feedback_.Unplug();
        // A report right after the loss: the write itself meets the hung-up line.
        if (keyPressedAsItGoes) keys_.down = {kVkA};
    });
    unplug.start(300);
    ASSERT_TRUE(RunUntilItEnds()) << "the run went on after its feedback port vanished";

    const std::string lost = window.StatusText().toStdString();
    EXPECT_NE(lost.find("Rétrosignalisation arrêtée"), std::string::npos) << lost;
    EXPECT_NE(lost.find("COM2"), std::string::npos) << lost;
    EXPECT_NE(lost.find("port perdu"), std::string::npos) << lost;
    EXPECT_NE(TraceText().find("error: Rétrosignalisation arrêtée"), std::string::npos);

    // The window still answers: a click on its bare surface is handled at once.
    keys_.down.clear();
    ClickAt({50, 60});
    EXPECT_TRUE(window.StatusText().startsWith("Position Horizontale"))
        << window.StatusText().toStdString();
    EXPECT_TRUE(window.isVisible());

    // Start while the adapter is still out: refused, with the reason.
    std::filesystem::remove(device_);
    std::filesystem::remove("commandes.txt");
    ASSERT_TRUE(RunUntilItEnds());
    const std::string refused = window.StatusText().toStdString();
    EXPECT_EQ(refused.rfind("Départ impossible", 0), 0u) << refused;
    EXPECT_NE(refused.find("COM2"), std::string::npos) << refused;
    EXPECT_FALSE(std::filesystem::exists("commandes.txt")) << "no run was set up";

    // Plugged back in, as a new line under the same name: the next run reports on it.
    PtyPair adapter;
    PlugIn(adapter);
    keys_.down = {kVkA};
    QTimer escape;
    escape.setSingleShot(true);
    QObject::connect(&escape, &QTimer::timeout, [this] { keys_.down = {kVkEscape}; });
    escape.start(300);
    ASSERT_TRUE(RunUntilItEnds());

    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
    std::vector<std::uint8_t> twice = kFrameA;
    twice.insert(twice.end(), kFrameA.begin(), kFrameA.end());
    EXPECT_EQ(adapter.ReadMaster(16, 5s), twice);
    // A report the cut run left untaken goes first in this one: whatever else came is whole
    // copies of the same frame, never a cut one.
    const std::vector<std::uint8_t> rest = adapter.DrainMaster(200ms);
    EXPECT_EQ(rest.size() % kFrameA.size(), 0u) << rest.size();
    for (std::size_t at = 0; at + kFrameA.size() <= rest.size(); at += kFrameA.size()) {
        EXPECT_TRUE(std::equal(kFrameA.begin(), kFrameA.end(), rest.begin() + at)) << at;
    }
    if (std::string(GetParam()) == "Idle") {
        EXPECT_TRUE(rest.empty());
    }
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("open: 2 " + device_), trace.rfind("open: 2 " + device_))
        << "the feedback link was opened again\n"
        << trace;
}

// Between runs nothing is written, yet a pulled adapter is told, once, with its port number.
TEST_F(WindowTest, PortsPulledOutBetweenRunsAreToldOnce) {
    StartWindow();
    vort_.Unplug();
    feedback_.Unplug();
    const auto told = [this](const std::string& line) {
        return QTest::qWaitFor([&] { return TraceText().find(line) != std::string::npos; }, 10000);
    };
    EXPECT_TRUE(told("error: port_VORT.txt : Port COM1 (" + vort_.SlavePath() + ") : port perdu"))
        << TraceText();
    EXPECT_TRUE(told("error: Port de rétrosignalisation perdu : Port COM2 (" +
                     feedback_.SlavePath() + ") : port perdu"))
        << TraceText();
    QTest::qWait(1200);  // a few more rounds of the watch
    const std::string trace = TraceText();
    int told_lines = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("error: ", 0) == 0 && line.find("port perdu") != std::string::npos) {
            ++told_lines;
        }
    }
    EXPECT_EQ(told_lines, 2) << trace;
}

INSTANTIATE_TEST_SUITE_P(Table, FeedbackUnplugTest,
                         ::testing::Values("Idle", "KeyPressedAsTheCableGoes"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace retrosig::test
