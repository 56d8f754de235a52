#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <string>
#include <tuple>

#include "tests/app/window_fixture.h"
#include "tests/support/non_regular_files.h"

namespace retrosig::test {
namespace {

// A FIFO where a file the run reads at "Départ " belongs: the run must end at once and say
// so, not wait on the FIFO nor take it for a half-saved file, and the window goes on.
struct FifoCase {
    const char* name;
    const char* source;  // "retro.txt": the option chosen
    const char* fifo;
    const char* status;  // the status line, in full
};

void PrintTo(const FifoCase& row, std::ostream* out) { *out << row.name; }

class FifoAtStart : public WindowTest, public ::testing::WithParamInterface<FifoCase> {};

TEST_P(FifoAtStart, IsToldWithinASecondAndTheWindowStillAnswers) {
    using Clock = std::chrono::steady_clock;
    const FifoCase& c = GetParam();
    WriteFile("retro.txt", c.source);
    MakeFifo(c.fifo);
    MainWindow& window = StartWindow();

    // A run that does not end by itself is ended by Escape, so that the test fails, not hangs.
    QTimer escape;
    escape.setSingleShot(true);
    QObject::connect(&escape, &QTimer::timeout, [this] { keys_.down = {kVkEscape}; });
    escape.start(5000);
    const Clock::time_point pressed = Clock::now();
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    const auto took = Clock::now() - pressed;
    EXPECT_EQ(window.StatusText().toStdString(), c.status);
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_FALSE(window.RunActive());

    // A probe click is still answered.
    ClickAt({50, 60});
    EXPECT_EQ(window.StatusText(),
              QString::fromUtf8("Position Horizontale X = : 50\r\nPosition Verticale Y = : 60"));
    EXPECT_EQ(ReadFile("temp.txt"), "0,0\r\n50,60\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FifoAtStart,
    ::testing::Values(
        FifoCase{"Vm110SimulationFile", "2\r\n", "vm110-sim.txt",
                 "Carte VM110 : fichier de simulation \"vm110-sim.txt\" : c'est un tube nommé "
                 "(FIFO), pas un fichier"},
        FifoCase{"Io24PortFile", "3\r\n", "portIO24.txt",
                 "Module IO24 : Fichier \"portIO24.txt\" : illisible (c'est un tube nommé (FIFO), "
                 "pas un fichier)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO, device, folder or socket where a command file belongs: the run does not start, the
// status line names the file and what it is, and nothing blocks.
class CommandFileAtStart
    : public WindowTest,
      public ::testing::WithParamInterface<std::tuple<NonRegularFile, const char*>> {};

TEST_P(CommandFileAtStart, IsToldAndTheRunDoesNotStart) {
    const auto& [kind, file] = GetParam();
    kind.make(file);
    MainWindow& window = StartWindow();
    QTimer escape;  // a run that started anyway must not hang the test
    escape.setSingleShot(true);
    QObject::connect(&escape, &QTimer::timeout, [this] { keys_.down = {kVkEscape}; });
    escape.start(5000);
    QTest::mouseClick(Control<QPushButton>("Départ "), Qt::LeftButton);
    EXPECT_EQ(window.StatusText().toStdString(),
              std::string("Impossible de créer \"") + file + "\" (" + kind.named + ")");
    EXPECT_FALSE(window.RunActive());
    EXPECT_EQ(TraceText().find("Fin du programme"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandFileAtStart,
                         ::testing::Combine(::testing::ValuesIn(kNonRegularFiles),
                                            ::testing::Values("commandes.txt",
                                                              "commandes vort.txt")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::string(std::get<1>(info.param)) == "commandes.txt"
                                         ? "Commands"
                                         : "CommandsVort");
                         });

}  // namespace
}  // namespace retrosig::test
