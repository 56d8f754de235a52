#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/display_check.h"
#include "app/groundwork.h"
#include "app/main_window.h"
#include "app/options.h"
#include "app/service_front.h"
#include "app/service_handover.h"
#include "app/user_folder.h"
#include "platform/key_state_choice.h"
#include "platform/stop_signals.h"

namespace {

// The window, until it is closed or a stop signal arrives.
int RunWindow(QApplication& app, retrosig::Groundwork& ground, retrosig::StopSignals& stops) {
    using namespace retrosig;
    std::unique_ptr<KeyState> keys =
        MakeKeyState(app, [&ground](const std::string& note) { ground.trace.Line("keys", note); });
    MainWindow window(WindowSetup{ground.naming, ground.trace, *keys, *ground.board, ground.clock,
                                  ground.Broker(), ground.io24Module.get()});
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
    // The whole command line is read before any Qt application exists: help, version and
    // usage errors then answer without a display (over ssh, in a package check).
    Options options;
    if (const auto stop = ReadCommandLine(argc, argv, options)) return *stop;
    if (options.service) return ServeAsService(*options.service, options, argc, argv);

    // The service has no display: it must not even try to reach one.
    if (options.headless) {
        HandOverToService(argv);
        UseQtEventLoop();
        QCoreApplication app(argc, argv);
        NameApplication();
        // From here a stop request waits for the event loop: it ends the tool as closing the
        // window does, and output to a closed pipe is dropped instead of ending the tool.
        StopSignals stops;
        return ServeHeadless(options, stops);
    }
    DisplayCheck display(argc, argv);  // no usable display: told in French, exit 2
    QApplication app(argc, argv);
    NameApplication();
    StopSignals stops;
    if (options.userFolder) {
        if (const auto problem = EnterUsersOwnFolder()) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            // Started from the menu nobody reads stderr: say it in a window too.
            QMessageBox::critical(nullptr, QStringLiteral("Rétrosignalisation"),
                                  QString::fromStdString(*problem));
            return 1;
        }
    }
    Groundwork ground(options);
    return RunWindow(app, ground, stops);
}
