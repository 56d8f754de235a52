#include <QApplication>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/main_window.h"
#include "app/options.h"
#include "app/trace.h"
#include "platform/board_choice.h"
#include "platform/key_state_choice.h"
#include "platform/stop_signals.h"
#include "scan/clock.h"
#include "serial/port_naming.h"

namespace {

void Name() {
    QCoreApplication::setApplicationName(QStringLiteral("retrosig"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RETROSIG_VERSION));
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace retrosig;
    std::optional<std::string> environmentPorts;
    if (const char* value = std::getenv("RETROSIG_PORTS")) environmentPorts = value;

    // --help and --version answer without a display (over ssh, in a package check). Anything
    // else, errors included, waits for the real parse: Qt's own options are known only there.
    {
        QCoreApplication textOnly(argc, argv);
        Name();
        const ParsedOptions early = ParseOptions(QCoreApplication::arguments(), environmentPorts);
        if (early.exitCode == 0) {
            std::fputs(early.message.c_str(), stdout);
            return 0;
        }
    }

    QApplication app(argc, argv);
    Name();
    // From here a stop request waits for the event loop: it ends the tool as closing the
    // window does, and output to a closed pipe is dropped instead of ending the tool.
    StopSignals stops;
    const ParsedOptions parsed = ParseOptions(QApplication::arguments(), environmentPorts);
    if (parsed.exitCode) {
        std::fputs(parsed.message.c_str(), *parsed.exitCode == 0 ? stdout : stderr);
        return *parsed.exitCode;
    }
    const Options& options = parsed.options;

    PortNaming naming(options.portPattern.value_or(PortNaming::DefaultPattern()));
    for (const auto& [port, device] : options.portDevices) naming.SetDevice(port, device);
    Trace trace(options.trace);
    std::unique_ptr<KeyState> keys = MakeKeyState(app);
    std::unique_ptr<Board> board =
        MakeBoard(BoardRequestFromName(options.board).value_or(BoardRequest::Real));
    SteadyClock clock;

    MainWindow window(WindowParts{naming, trace, *keys, *board, clock});
    // During a run, the run's own event passes deliver it: the window then closes once the
    // run has ended and released what it holds.
    QObject::connect(&stops, &StopSignals::Received, &window, [&window] {
        if (window.close()) QCoreApplication::quit();
    });
    window.StartUp();
    window.show();
    return QApplication::exec();
}
