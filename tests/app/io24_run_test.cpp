#include <QPushButton>
#include <QSerialPort>
#include <QTimer>
#include <filesystem>

#include "feedback/feedback_frame.h"
#include "tests/app/window_fixture.h"
#include "tests/support/io24_module.h"

namespace retrosig::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Step = Io24Module::Step;

Bytes Report(std::uint8_t high, std::uint8_t low) {
    Bytes twice;
    for (int i = 0; i < 2; ++i) {
        const FeedbackFrame frame = MakeFeedbackFrame(high, low);
        twice.insert(twice.end(), frame.begin(), frame.end());
    }
    return twice;
}

// Whether this process still holds a file of that name open.
bool HeldOpen(const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.filename() == name) return true;
    }
    return false;
}

// The IO24 module chosen, its port named by "portIO24.txt" (4) while the entry's own file
// names another (3): the run must use the former.
class Io24RunTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        naming_.SetDevice(3, unused_.SlavePath());
        WriteFile("retro.txt", "3\r\n");
        WriteFile("portIO24.txt", "4\r\n");
        WriteFile("port_IO24.txt", "3\r\n");
    }

    // Presses "Départ " and returns when the run has ended. Escape goes down once the module
    // has answered `answersBeforeEscape` requests; a fault may end the run before that.
    void Run(int answersBeforeEscape) {
        keys_.down.clear();
        const int base = module_.Answered();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (module_.Answered() - base >= answersBeforeEscape) keys_.down = {kVkEscape};
        });
        watch.start(5);
        QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    }

    PtyPair unused_;
    Io24Module module_{io24_};
};

TEST_F(Io24RunTest, ReportsTheInvertedInputsWhenTheirSumChanges) {
    const Bytes same{0xFF, 0xFF, 0x00};
    module_.Play({{same},
                  {{0xFE, 0xFF, 0x00}},    // input 1 of the low byte: (0, 1)
                  {{0xFF, 0xFE, 0x00}},    // both bytes changed, the sum did not: nothing
                  {{0xFC, 0xFE, 0x00}},    // (1, 3)
                  {{0xFC, 0xFE, 0x5A}}});  // the third byte counts for nothing
    MainWindow& window = StartWindow();
    Run(8);

    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
    Bytes expected = Report(0, 1);
    const Bytes second = Report(1, 3);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(feedback_.ReadMaster(expected.size(), std::chrono::seconds(2)), expected);
    EXPECT_TRUE(feedback_.DrainMaster(std::chrono::milliseconds(200)).empty());
    const std::string trace = TraceText();
    EXPECT_NE(trace.find("open: 4 " + io24_.SlavePath()), std::string::npos) << trace;
    EXPECT_EQ(trace.find("open: 3"), std::string::npos) << "port_IO24.txt is the entry's file";
    EXPECT_NE(trace.find("close: 4"), std::string::npos) << trace;
}

struct BadReply {
    const char* name;
    Step step;
    const char* received;  // the count the status line gives
};

// Rows print as their name in test listings.
void PrintTo(const BadReply& row, std::ostream* out) { *out << row.name; }

class Io24BadReply : public Io24RunTest, public ::testing::WithParamInterface<BadReply> {};

// One good answer, then the fault: the run stops, says why, releases the module's port and
// the command files, and the next run starts at once with nothing carried over.
TEST_P(Io24BadReply, EndsTheRunReleasesItsPortAndAllowsANewRun) {
    const BadReply& row = GetParam();
    module_.Play({{{0xFE, 0xFF, 0x00}}, row.step, {}});
    MainWindow& window = StartWindow();
    Run(1000);

    const std::string status = window.StatusText().toStdString();
    EXPECT_EQ(status, std::string("Module IO24 : pas de réponse correcte (") + row.received +
                          " octet(s) reçu(s) au lieu de 3), programme arrêté");
    EXPECT_FALSE(window.RunActive());
    EXPECT_EQ(feedback_.ReadMaster(16, std::chrono::seconds(2)), Report(0, 1));
    EXPECT_NE(TraceText().find("close: 4"), std::string::npos);
    EXPECT_FALSE(HeldOpen("commandes.txt"));
    EXPECT_FALSE(HeldOpen("commandes vort.txt"));
    QSerialPort other(QString::fromStdString(io24_.SlavePath()));
    EXPECT_TRUE(other.open(QIODevice::ReadWrite)) << other.errorString().toStdString();
    other.close();

    // Whatever the faulty step sent has arrived before the new run starts.
    const int requests = module_.Requests();
    while (module_.Answered() < requests) QTest::qWait(10);
    module_.Play({{{0xFE, 0xFF, 0x00}}});
    Run(3);
    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
    EXPECT_EQ(feedback_.ReadMaster(16, std::chrono::seconds(2)), Report(0, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Io24BadReply,
    ::testing::Values(
        BadReply{"Silence", {}, "0"}, BadReply{"TwoBytes", {{0xFE, 0xFF}}, "2"},
        BadReply{"FourBytes", {{0xFE, 0xFF, 0x00, 0x00}}, "4"},
        BadReply{"AfterAQuarterSecond", {{0xFE, 0xFF, 0x00}, std::chrono::milliseconds(250)}, "0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Io24RunTest, APortFileThatNamesNoPortStartsNoRun) {
    WriteFile("portIO24.txt", "COM4\r\n");
    MainWindow& window = StartWindow();
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);

    EXPECT_FALSE(window.RunActive());
    EXPECT_NE(window.StatusText().toStdString().find("portIO24.txt"), std::string::npos)
        << window.StatusText().toStdString();
    EXPECT_EQ(module_.Requests(), 0);
    EXPECT_FALSE(HeldOpen("commandes.txt"));
}

// entrees.txt is read at every "Départ ": a bad one starts nothing and says where it is
// wrong; mended, it is used at the next press without restarting the window.
TEST_F(Io24RunTest, ABadInputsFileStartsNoRunTheMendedOneIsUsedAtTheNextPress) {
    WriteFile("entrees.txt", "io24 1 nom=Quai\nio24 17\nio24 2 retombée=x\n");
    module_.Play({{{0xFF, 0xFF, 0x00}}});
    MainWindow& window = StartWindow();
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);

    EXPECT_FALSE(window.RunActive());
    EXPECT_EQ(window.StatusText().toStdString(),
              "Départ impossible : Fichier \"entrees.txt\" refusé : ligne 2 : io24 17 : pas "
              "d'entrée de ce numéro (attendu : défaut, carte 1 à 5, carte analogique ou io24 1 à "
              "16) (et 1 autre(s) ligne(s) fausse(s))");
    EXPECT_NE(TraceText().find("error: Fichier \"entrees.txt\" refusé : ligne 3 : io24 2 : "
                               "retombée=x"),
              std::string::npos)
        << TraceText();
    EXPECT_EQ(module_.Requests(), 0);
    EXPECT_FALSE(HeldOpen("commandes.txt"));

    // Every input of the module off, read inverted: input 1 is on.
    WriteFile("entrees.txt", "io24 1 nom=Quai inversée=oui\n");
    Run(3);
    EXPECT_EQ(window.StatusText(), QString::fromUtf8("Fin du programme"));
    EXPECT_EQ(feedback_.ReadMaster(16, std::chrono::seconds(2)), Report(0, 1));
    EXPECT_NE(TraceText().find("input: io24 1 « Quai » à 1"), std::string::npos) << TraceText();
}

}  // namespace
}  // namespace retrosig::test
