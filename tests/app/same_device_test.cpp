#include <QPushButton>
#include <QRadioButton>

#include "tests/app/window_fixture.h"

namespace retrosig::test {
namespace {

TEST_F(WindowTest, AnIo24PortThatIsTheFeedbackPortStartsNoRun) {
    naming_.SetDevice(4, feedback_.MakeSymlink("io24-alias"));
    WriteFile("retro.txt", "3\r\n");
    WriteFile("portIO24.txt", "4\r\n");
    MainWindow& window = StartWindow();
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    EXPECT_FALSE(window.RunActive());
    EXPECT_TRUE(window.StatusText().startsWith(
        QString::fromUtf8("Départ impossible : le port IO24 COM4 (")))
        << window.StatusText().toStdString();
    EXPECT_TRUE(window.StatusText().endsWith(
        QString::fromUtf8(") est déjà celui de la rétrosignalisation")))
        << window.StatusText().toStdString();
    EXPECT_EQ(TraceText().find("frame:"), std::string::npos);
}

}  // namespace
}  // namespace retrosig::test
