#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/display_check.h"
#include "app/headless_service.h"
#include "app/main_window.h"
#include "app/options.h"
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

// What both front ends stand on, built once from the command line.
struct Groundwork {
    explicit Groundwork(const retrosig::Options& options)
        : broker(options.broker),
          naming(options.portPattern.value_or(retrosig::PortNaming::DefaultPattern())),
          trace(options.trace),
          board(retrosig::MakeBoard(retrosig::BoardRequestFromName(options.board)
                                        .value_or(retrosig::BoardRequest::Real))) {
        for (const auto& [port, device] : options.portDevices) naming.SetDevice(port, device);
    }
    retrosig::StationParts Parts() { return {naming, trace, *board, clock, Broker()}; }
    const retrosig::BrokerOptions* Broker() const { return broker ? &*broker : nullptr; }

    std::optional<retrosig::BrokerOptions> broker;
    retrosig::PortNaming naming;
    retrosig::Trace trace;
    std::unique_ptr<retrosig::Board> board;
    retrosig::SteadyClock clock;
};

// No window and no display: the service's one scan run, until SIGTERM or SIGINT.
int RunHeadless(Groundwork& ground, retrosig::StopSignals& stops) {
    retrosig::HeadlessService service(ground.Parts());
    QObject::connect(&stops, &retrosig::StopSignals::Received,
                     [&service] { service.RequestStop(); });
    return service.Run();
}

// The window, until it is closed or a stop signal arrives.
int RunWindow(QApplication& app, Groundwork& ground, retrosig::StopSignals& stops) {
    using namespace retrosig;
    std::unique_ptr<KeyState> keys =
        MakeKeyState(app, [&ground](const std::string& note) { ground.trace.Line("keys", note); });
    MainWindow window(WindowParts{ground.naming, ground.trace, *keys, *ground.board, ground.clock,
                                  ground.Broker()});
    // During a run, the run's own event passes deliver it: the window then closes once the
    // run has ended and released what it holds.
    QObject::connect(&stops, &StopSignals::Received, &window, [&window] {
        if (window.close()) QCoreApplication::quit();
    });
    window.StartUp();
    window.show();
    return QApplication::exec();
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

    // The service has no display: it must not even try to reach one.
    std::unique_ptr<QCoreApplication> app;
    if (options.headless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        DisplayCheck display(argc, argv);  // no usable display: told in French, exit 2
        app = std::make_unique<QApplication>(argc, argv);
    }
    NameApplication();
    // From here a stop request waits for the event loop: it ends the tool as closing the
    // window does, and output to a closed pipe is dropped instead of ending the tool.
    StopSignals stops;
    if (options.userFolder) {
        if (const auto problem =
                EnterUserFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            if (options.headless) return HeadlessService::kExitBadSetUp;
            // Started from the menu nobody reads stderr: say it in a window too.
            QMessageBox::critical(nullptr, QStringLiteral("Rétrosignalisation"),
                                  QString::fromStdString(*problem));
            return 1;
        }
    }
    Groundwork ground(options);
    if (options.headless) return RunHeadless(ground, stops);
    return RunWindow(static_cast<QApplication&>(*app), ground, stops);
}
