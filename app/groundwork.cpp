/*
 * Reads the command line and RETROSIG_PORTS into Options, builds the shared Groundwork from them,
 * and runs the headless service. ReadCommandLine comes first because it may end the program.
 * ServeHeadless then enters the user folder if asked, builds Groundwork, and passes it to
 * RunHeadless. RunHeadless ties the stop signals to the service's RequestStop.
 */
#include "app/groundwork.h"

#include <QCoreApplication>
#include <QObject>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/headless_service.h"
#include "app/user_folder.h"
#include "platform/board_choice.h"
#include "simulation/io24_link.h"

namespace retrosig {

std::optional<int> ReadCommandLine(int argc, char* argv[], Options& options) {
    std::optional<std::string> environmentPorts;
    // When the variable is unset, environmentPorts stays empty, which is distinct from a variable
    // that is set but empty.
    if (const char* value = std::getenv("RETROSIG_PORTS")) environmentPorts = value;
    ParsedOptions parsed =
        ParseOptions(std::vector<std::string>(argv + 1, argv + argc), environmentPorts);
    if (parsed.exitCode) {
        // Exit status 0, as for help or version, prints to stdout; any other status prints to
        // stderr.
        std::fputs(parsed.message.c_str(), *parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    // options is written only on this path, so it is untouched whenever an exit status is
    // returned.
    options = std::move(parsed.options);
    return std::nullopt;
}

void NameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("retrosig"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RETROSIG_VERSION));
}

void UseQtEventLoop() {
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
}

Groundwork::Groundwork(const Options& options)
    : broker(options.broker),
      naming(options.portPattern.value_or(PortNaming::DefaultPattern())),
      trace(options.trace),
      // Only a board source ever opens it; the real board loads its libraries on that first use.
      board(MakeBoard(BoardRequestFromName(options.board).value_or(BoardRequest::Real))) {
    for (const auto& [port, device] : options.portDevices) naming.SetDevice(port, device);
    // Without simulation, io24Module stays null, and ForStation passes null to the station.
    if (options.io24Simulated) io24Module = std::make_unique<SimulatedIo24Link>();
}

int RunHeadless(Groundwork& ground, StopSignals& stops) {
    HeadlessService service(ground.ForStation());
    // A stop signal during Run sets stopRequested_, so the run ends and Run returns kExitStopped.
    QObject::connect(&stops, &StopSignals::Received, [&service] { service.RequestStop(); });
    return service.Run();
}

int ServeHeadless(const Options& options, StopSignals& stops) {
    if (options.userFolder) {
        // On failure, nothing has been built yet, so no port or board is open.
        if (const auto problem = EnterUsersOwnFolder()) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return HeadlessService::kExitBadSetUp;
        }
    }
    Groundwork ground(options);
    return RunHeadless(ground, stops);
}

}  // namespace retrosig
