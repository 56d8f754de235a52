// retrosig-service: `retrosig --headless` without the window's libraries (widgets, display,
// fonts), which the service never uses; `retrosig --headless` hands over to it.
#include <QCoreApplication>

#include "app/groundwork.h"
#include "platform/stop_signals.h"

int main(int argc, char* argv[]) {
    using namespace retrosig;
    TurnWriteSignalsIntoErrors();
    Options options;
    if (const auto stop = ReadCommandLine(argc, argv, options)) return *stop;
    UseQtEventLoop();
    QCoreApplication app(argc, argv);
    NameApplication();
    StopSignals stops;
    return ServeHeadless(options, stops);
}
