#include <fcntl.h>
#include <unistd.h>

#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "tests/app/window_fixture.h"
#include "tests/support/io24_module.h"

namespace retrosig::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

int CountLines(const std::string& text, const std::string& prefix) {
    int count = 0;
    for (std::size_t at = text.find(prefix); at != std::string::npos;
         at = text.find(prefix, at + 1))
        if (at == 0 || text[at - 1] == '\n') ++count;
    return count;
}

// An IO24 run that reports on every poll while the far end of the feedback link stops
// reading, then reads again: the run ends and says why, the window keeps answering, and what
// finally arrives is whole frames, exactly those the trace says the OS took.
TEST_F(WindowTest, AFeedbackLinkThatStopsTakingBytesEndsTheRunAndLosesNoFrame) {
    naming_.SetDevice(4, io24_.SlavePath());
    WriteFile("retro.txt", "3\r\n");
    WriteFile("portIO24.txt", "4\r\n");
    Io24Module module(io24_);
    std::vector<Io24Module::Step> script;
    for (int i = 0; i < 40000; ++i)
        script.push_back({i % 2 ? Bytes{0xFF, 0xFF, 0x00} : Bytes{0xFE, 0xFF, 0x00}});
    module.Play(std::move(script));
    MainWindow& window = StartWindow();

    // Once frames stop being taken, a probe click must still be answered during the run.
    bool probeAnsweredInRun = false;
    int lastFrames = -1;
    int quietTicks = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!window.RunActive() || probeAnsweredInRun) return;
        const int frames = CountLines(TraceText(), "frame: ");
        quietTicks = frames == lastFrames && frames > 0 ? quietTicks + 1 : 0;
        lastFrames = frames;
        if (quietTicks < 3) return;
        ClickAt({40, 120});
        probeAnsweredInRun =
            window.StatusText().startsWith(QStringLiteral("Position Horizontale X = : 40"));
    });
    watch.start(50);
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    watch.stop();

    EXPECT_TRUE(probeAnsweredInRun) << "the window did not answer a click during the stall";
    const std::string status = window.StatusText().toStdString();
    EXPECT_NE(status.find("Rétrosignalisation arrêtée : Port COM2 (" + feedback_.SlavePath() +
                          ") : le port n'accepte plus d'octets depuis 1 s : l'autre bout ne lit "
                          "plus, ou CTS est bas"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("rapports non envoyés : "), std::string::npos) << status;

    // The far end reads again; the queue left behind goes out while the window runs.
    const int flags = fcntl(feedback_.MasterFd(), F_GETFL);
    ASSERT_EQ(fcntl(feedback_.MasterFd(), F_SETFL, flags | O_NONBLOCK), 0);
    Bytes got;
    int quiet = 0;
    while (quiet < 50) {
        std::uint8_t chunk[4096];
        const ssize_t n = read(feedback_.MasterFd(), chunk, sizeof chunk);
        if (n > 0) {
            got.insert(got.end(), chunk, chunk + n);
            quiet = 0;
        } else {
            ++quiet;
        }
        QTest::qWait(10);
    }
    ASSERT_EQ(got.size() % 8, 0u) << "a frame was cut";
    for (std::size_t at = 0; at < got.size(); at += 8) {
        ASSERT_EQ(got[at], 0x69) << "frame " << at / 8;
        ASSERT_TRUE(
            std::equal(got.begin() + at + 5, got.begin() + at + 8, Bytes{0x0D, 0x0D, 0x0A}.begin()))
            << "frame " << at / 8;
    }
    EXPECT_GT(got.size(), 8000u);
    EXPECT_EQ(CountLines(TraceText(), "frame: "), static_cast<int>(got.size() / 8));
    EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Rétrosignalisation arrêtée")) ||
                window.StatusText().startsWith(QStringLiteral("Position")));

    // With the queue gone, a new run starts and sends at once.
    module.Play({{Bytes{0xFE, 0xFF, 0x00}}});
    keys_.down = {};
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        if (CountLines(TraceText(), "frame: ") >= static_cast<int>(got.size() / 8) + 2)
            keys_.down = {kVkEscape};
    });
    escape.start(20);
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
}

}  // namespace
}  // namespace retrosig::test
