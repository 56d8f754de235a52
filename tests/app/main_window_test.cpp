/*
 * Tests of the main window's start-up and of its runs, with pseudo-terminal pairs standing in for
 * the VORT and feedback ports. Each test builds the window through the WindowTest fixture and
 * drives it with button clicks and the fixture's key state (keys_.down). It then checks the status
 * line, the trace text, files in the working directory and the bytes read from the pty master
 * sides. The tests treat the click on "Départ " as returning only once the run has ended, so
 * timers started before the click are what press Escape, click again or close the window during
 * the run.
 */
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPort>
#include <QTimer>

#include "tests/app/window_fixture.h"

namespace retrosig::test {
namespace {

// The 8-byte frame that a run with key A held down is expected to write; the run test expects two
// copies of it back to back, 16 bytes in all.
const std::vector<std::uint8_t> kFrameA{0x69, 0x01, 0x01, 0x00, 0x01, 0x0D, 0x0D, 0x0A};

TEST_F(WindowTest, StartUpOpensBothLinksAtThe9600LineSettingsAndStartsTheLog) {
    WriteFile("temp.txt", "something old\r\n1,2\r\n");
    MainWindow& window = StartWindow();

    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Commande du réseau par VORT et SPROG II"));
    EXPECT_EQ(window.size(), QSize(654, 409));
    // Start-up replaces whatever temp.txt held, both of its old lines, with the single line "0,0".
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n");
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("open: 1 " + vort_.SlavePath()), std::string::npos) << trace;
    EXPECT_NE(trace.find("open: 2 " + feedback_.SlavePath()), std::string::npos) << trace;
    EXPECT_TRUE(window.StatusText().isEmpty()) << window.StatusText().toStdString();

    // The slave side's termios shows what the window set on each link: 9600 baud, 8 data bits, no
    // parity, one stop bit, and RTS/CTS flow control.
    for (PtyPair* pty : {&vort_, &feedback_}) {
        const termios settings = pty->SlaveSettings();
        EXPECT_EQ(cfgetospeed(&settings), B9600);
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_FALSE(settings.c_cflag & PARENB);
        EXPECT_FALSE(settings.c_cflag & CSTOPB);
        EXPECT_TRUE(settings.c_cflag & CRTSCTS);
    }
    EXPECT_FALSE(
        Control<QLabel>("Pour arrêter le programme cliquez sur la touche ESC")->isVisible());
    EXPECT_FALSE(Control<QLineEdit>("5")->isVisible());
    EXPECT_TRUE(Control<QPushButton>("Départ ")->hasFocus());
}

TEST_F(WindowTest, ARunWritesEachReportTwiceByteExactAndEndsOnEscape) {
    WriteFile("commandes.txt", "left over\r\n");
    MainWindow& window = StartWindow();
    keys_.down = {kVkA};
    // Escape goes down once both copies of A's frame are out, seen inside one of the run's
    // yields: however slowly the run gets going, A is reported before it ends.
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [this] {
        const std::string trace = TraceText();
        const std::string line = "frame: 69 01 01 00 01 0D 0D 0A";
        const std::size_t first = trace.find(line);
        if (first != std::string::npos && trace.find(line, first + 1) != std::string::npos) {
            keys_.down = {kVkEscape};
        }
    });
    escape.start(10);
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);

    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
    EXPECT_TRUE(
        Control<QLabel>("Pour arrêter le programme cliquez sur la touche ESC")->isVisible());
    std::vector<std::uint8_t> expected = kFrameA;
    expected.insert(expected.end(), kFrameA.begin(), kFrameA.end());
    // Exactly two copies must arrive within 2 s, and the drain then proves that nothing more
    // follows within 200 ms, so the report went out twice and only twice.
    EXPECT_EQ(feedback_.ReadMaster(16, std::chrono::seconds(2)), expected);
    EXPECT_TRUE(feedback_.DrainMaster(std::chrono::milliseconds(200)).empty());
    // The "left over" line written before the start is gone: the run recreates commandes.txt
    // empty.
    EXPECT_EQ(ReadFile("commandes.txt"), "");
    EXPECT_TRUE(std::filesystem::exists("commandes vort.txt"));
    EXPECT_TRUE(vort_.DrainMaster(std::chrono::milliseconds(100)).empty())
        << "the VORT link is never written";

    const std::string trace = TraceText();
    EXPECT_NE(trace.find("status: programme en cours"), std::string::npos);
    EXPECT_NE(trace.find("frame: 69 01 01 00 01 0D 0D 0A"), std::string::npos);
}

TEST_F(WindowTest, ClosingTheWindowDuringARunEndsTheRunAndFreesBothPorts) {
    MainWindow& window = StartWindow();
    // The close fires 200 ms later, while the run is still going inside mouseClick. Opening each
    // slave path again with QSerialPort afterwards shows that both ports were released.
    QTimer::singleShot(200, [&window] { window.close(); });
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);

    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.RunActive());
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("close: 1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("close: 2"), std::string::npos) << trace;
    for (PtyPair* pty : {&vort_, &feedback_}) {
        QSerialPort other(QString::fromStdString(pty->SlavePath()));
        EXPECT_TRUE(other.open(QIODevice::ReadWrite)) << other.errorString().toStdString();
    }
}

TEST_F(WindowTest, StartPressedDuringARunStartsNoSecondRun) {
    MainWindow& window = StartWindow();
    int starts = 0;
    // The second click lands 100 ms into the first run and Escape ends that run at 300 ms. One
    // "programme en cours" in the trace means the second press started nothing.
    QTimer::singleShot(100,
                       [&] { QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton); });
    QTimer::singleShot(300, [this] { keys_.down = {kVkEscape}; });
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    const std::string trace = TraceText();
    for (std::size_t at = trace.find("programme en cours"); at != std::string::npos;
         at = trace.find("programme en cours", at + 1)) {
        ++starts;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
}

// Start-up problems: the window opens anyway and says in French what is wrong.
struct StartUpCase {
    const char* name;
    const char* vortFile;   // nullptr: missing
    const char* retroFile;  // nullptr: missing
    const char* expected;   // in the status line
    // Whether the retro port in this row still opens. If it does, Départ starts a run, which the
    // Escape set beforehand ends; if not, Départ is refused.
    bool feedbackOpen;
};

// Rows print as their name in test listings.
void PrintTo(const StartUpCase& row, std::ostream* out) { *out << row.name; }

class StartUpProblems : public WindowTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpProblems, AreToldAndDoNotStopTheWindow) {
    const StartUpCase& c = GetParam();
    // Both port files are removed first so that a nullptr column leaves its file missing, whatever
    // the fixture had written there.
    std::filesystem::remove("port_VORT.txt");
    std::filesystem::remove("port_retro.txt");
    if (c.vortFile) WriteFile("port_VORT.txt", c.vortFile);
    if (c.retroFile) WriteFile("port_retro.txt", c.retroFile);
    MainWindow& window = StartWindow();

    EXPECT_TRUE(window.isVisible());
    EXPECT_NE(window.StatusText().toStdString().find(c.expected), std::string::npos)
        << window.StatusText().toStdString();
    EXPECT_NE(TraceText().find("error: "), std::string::npos);

    // Départ without a feedback link starts nothing and says why.
    if (c.feedbackOpen) keys_.down = {kVkEscape};
    // With feedbackOpen false, the click must return at once with a refusal, and commandes.txt
    // must never be created.
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    if (!c.feedbackOpen) {
        EXPECT_TRUE(window.StatusText().startsWith(QString::fromUtf8("Départ impossible")))
            << window.StatusText().toStdString();
        EXPECT_FALSE(std::filesystem::exists("commandes.txt"));
    }
}

// Only VortMissing keeps the feedback port usable. Every other row breaks port_retro.txt (empty,
// letters, out of range, an unknown device) or makes both files name port 2.
INSTANTIATE_TEST_SUITE_P(
    Table, StartUpProblems,
    ::testing::Values(
        StartUpCase{"VortMissing", nullptr, "2\r\n", "port_VORT.txt\" : introuvable", true},
        StartUpCase{"RetroEmpty", "1\r\n", "", "port_retro.txt\" : vide", false},
        StartUpCase{"RetroLetters", "1\r\n", "abc\r\n", "port_retro.txt\" : ne contient pas",
                    false},
        StartUpCase{"RetroOutOfRange", "1\r\n", "99999\r\n", "hors de -32768..32767", false},
        StartUpCase{"NoSuchDevice", "1\r\n", "7\r\n",
                    "Port COM7 (/nonexistent/tty7) : ce port n'existe pas", false},
        StartUpCase{"SamePortTwice", "2\r\n", "2\r\n", "indiquent le même port COM2", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace retrosig::test
