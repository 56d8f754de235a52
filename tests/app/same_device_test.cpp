/*
 * Checks that the window treats two port numbers that resolve to one device as a clash. At
 * start-up it names both port files and refuses the second name. A run whose IO24 port is the
 * feedback device does not start and writes no frame.
 */
#include <QPushButton>
#include <QRadioButton>

#include "tests/app/window_fixture.h"

namespace retrosig::test {
namespace {

// One pty under its own name and under a symlink: two numbers, one device.
TEST_F(WindowTest, OneDeviceUnderTwoNamesIsToldAtStartUp) {
    // The symlink is a second name for the same pty, and port 2 is pointed at it.
    const std::string alias = vort_.MakeSymlink("retro-alias");
    naming_.SetDevice(2, alias);
    MainWindow& window = StartWindow();
    EXPECT_TRUE(window.StatusText().contains(
        QString::fromUtf8("port_VORT.txt et port_retro.txt indiquent le même périphérique sous "
                          "deux noms : COM1")))
        << window.StatusText().toStdString();
    // The second name is refused, root or not: frames must never reach VORT.
    EXPECT_TRUE(window.StatusText().contains(QString::fromStdString(
        "port_retro.txt : Port COM2 (" + alias + ") : port déjà utilisé par un autre programme")))
        << window.StatusText().toStdString();
}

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
    // No trace line containing 'frame:' means no frame was written anywhere.
    EXPECT_EQ(TraceText().find("frame:"), std::string::npos);
}

}  // namespace
}  // namespace retrosig::test
