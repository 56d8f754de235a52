#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/headless_service.h"
#include "app/main_window.h"
#include "app/options.h"
#include "app/trace.h"
#include "app/user_folder.h"
#include "platform/board_choice.h"
#include "platform/key_state_choice.h"
#include "platform/stop_signals.h"
#include "scan/clock.h"
#include "serial/port_naming.h"

namespace {

void NameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("retrosig"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RETROSIG_VERSION));
}

// No window and no display: the service's one scan run, until SIGTERM or SIGINT.
int RunHeadless(int argc, char* argv[], const retrosig::Options& options) {
    using namespace retrosig;
    QCoreApplication app(argc, argv);
    NameApplication();
    StopSignals stops;
    if (options.userFolder) {
        if (const auto problem =
                EnterUserFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return HeadlessService::kExitBadSetUp;
        }
    }
    PortNaming naming(options.portPattern.value_or(PortNaming::DefaultPattern()));
    for (const auto& [port, device] : options.portDevices) naming.SetDevice(port, device);
    Trace trace(options.trace);
    std::unique_ptr<Board> board =
        MakeBoard(BoardRequestFromName(options.board).value_or(BoardRequest::Real));
    SteadyClock clock;
    HeadlessService service(ServiceParts{naming, trace, *board, clock});
    QObject::connect(&stops, &StopSignals::Received, [&service] { service.RequestStop(); });
    return service.Run();
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace retrosig;
    // Before anything can write: trace and messages to a reader that left are dropped, and a
    // position log past the file size limit is told, not the end of the tool.
    TurnWriteSignalsIntoErrors();
    std::optional<std::string> environmentPorts;
    if (const char* value = std::getenv("RETROSIG_PORTS")) environmentPorts = value;

    // The whole command line is read before any Qt application exists: help, version and
    // usage errors then answer without a display (over ssh, in a package check).
    const ParsedOptions parsed =
        ParseOptions(std::vector<std::string>(argv + 1, argv + argc), environmentPorts);
    if (parsed.exitCode) {
        std::fputs(parsed.message.c_str(), *parsed.exitCode == 0 ? stdout : stderr);
        return *parsed.exitCode;
    }
    const Options& options = parsed.options;
    if (options.headless) return RunHeadless(argc, argv, options);

    QApplication app(argc, argv);
    NameApplication();
    // From here a stop request waits for the event loop: it ends the tool as closing the
    // window does, and output to a closed pipe is dropped instead of ending the tool.
    StopSignals stops;

    if (options.userFolder) {
        if (const auto problem =
                EnterUserFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
            // Started from the menu nobody reads stderr: say it in a window too.
            std::fprintf(stderr, "%s\n", problem->c_str());
            QMessageBox::critical(nullptr, QStringLiteral("Rétrosignalisation"),
                                  QString::fromStdString(*problem));
            return 1;
        }
    }

    PortNaming naming(options.portPattern.value_or(PortNaming::DefaultPattern()));
    for (const auto& [port, device] : options.portDevices) naming.SetDevice(port, device);
    Trace trace(options.trace);
    std::unique_ptr<KeyState> keys =
        MakeKeyState(app, [&trace](const std::string& note) { trace.Line("keys", note); });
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
