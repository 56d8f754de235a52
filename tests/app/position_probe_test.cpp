#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "tests/app/window_fixture.h"

namespace retrosig::test {
namespace {

// Where a click lands and whether the probe sees it.
struct ProbeCase {
    const char* name;
    QPoint spot;
    bool probed;
};

// Rows print as their name in test listings.
void PrintTo(const ProbeCase& row, std::ostream* out) { *out << row.name; }

class ProbeClicks : public WindowTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeClicks, OnlyTheBareSurfaceReachesTheProbe) {
    const ProbeCase& c = GetParam();
    MainWindow& window = StartWindow();
    keys_.down = {kVkEscape};  // a click that lands on "Départ " runs a run that ends at once
    ClickAt(c.spot);
    const std::string expected = "0,0\r\n" + (c.probed ? std::to_string(c.spot.x()) + "," +
                                                             std::to_string(c.spot.y()) + "\r\n"
                                                       : std::string());
    EXPECT_EQ(ReadFile("temp.txt"), expected);
    EXPECT_EQ(window.StatusText().startsWith("Position Horizontale"), c.probed)
        << window.StatusText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProbeClicks,
    ::testing::Values(
        ProbeCase{"BareSurface", {50, 60}, true}, ProbeCase{"StatusLabel", {200, 45}, false},
        ProbeCase{"StartButtonEdge", {140, 160}, false},
        ProbeCase{"FrameBorder", {412, 260}, false}, ProbeCase{"FrameInside", {600, 250}, false},
        ProbeCase{"OptionButton", {440, 172}, false},
        // The hint and the IO24 entry are hidden: their spots are bare.
        ProbeCase{"HiddenHint", {60, 285}, true}, ProbeCase{"HiddenEntry", {490, 372}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A long message grows the status line over bare surface: clicks there still reach the probe,
// clicks on its layout rectangle still do not.
TEST_F(WindowTest, AGrownStatusLineLetsClicksBelowItsPlaceThrough) {
    MainWindow& window = StartWindow();
    window.ReportError("une\r\ndeux\r\ntrois\r\nquatre\r\ncinq");
    const QLabel* status = nullptr;
    for (const QLabel* label : window.findChildren<QLabel*>())
        if (label->text().startsWith("une")) status = label;
    ASSERT_NE(status, nullptr);
    ASSERT_GT(status->geometry().bottom(), 100);
    ClickAt({250, 45});  // its place in the layout
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n");
    ClickAt({250, 95});  // grown over the bare surface
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n250,95\r\n");
    EXPECT_TRUE(window.StatusText().startsWith("Position Horizontale"))
        << window.StatusText().toStdString();
}

TEST_F(WindowTest, VisibleHintAndEntryTakeTheirOwnClicks) {
    WriteFile("retro.txt", "3\r\n");
    MainWindow& window = StartWindow();
    window.ShowStopHint();
    ClickAt({60, 285});   // the stop hint
    ClickAt({490, 372});  // the IO24 port entry
    ClickAt({400, 372});  // Label2
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n");
}

TEST_F(WindowTest, ProbeShowsTwoLinesAndEveryRecordIsOnDiskAtOnce) {
    MainWindow& window = StartWindow();
    ClickAt({312, 87});
    EXPECT_EQ(window.StatusText(),
              QString::fromUtf8("Position Horizontale X = : 312\r\nPosition Verticale Y = : 87"));
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n312,87\r\n");
    ClickAt({312, 87});
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n312,87\r\n312,87\r\n");

    // The red dot is drawn at the spot and survives a repaint.
    window.repaint();
    const QImage image = window.grab().toImage();
    EXPECT_EQ(image.pixelColor(312, 87), QColor(255, 0, 0));
}

TEST_F(WindowTest, ThePositionIsThePointersWhenTheProbeRunsEvenOffTheWindow) {
    MainWindow& window = StartWindow();
    const QPoint press(20, 30);
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, press);
    QCursor::setPos(window.mapToGlobal(QPoint(-15, -4)));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, press);
    EXPECT_EQ(window.StatusText(),
              QString::fromUtf8("Position Horizontale X = : -15\r\nPosition Verticale Y = : -4"));
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n-15,-4\r\n");
}

TEST_F(WindowTest, AClickDuringARunIsHandledBetweenItsSteps) {
    MainWindow& window = StartWindow();
    QTimer::singleShot(100, [this] { ClickAt({50, 60}); });
    QTimer::singleShot(300, [this] { keys_.down = {kVkEscape}; });
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n50,60\r\n");
    EXPECT_NE(TraceText().find("status: Position Horizontale X = : 50"), std::string::npos);
    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
}

}  // namespace
}  // namespace retrosig::test
