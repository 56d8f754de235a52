/*
 * Carries out the three --service actions. Install refuses at once when the system has no service
 * manager, turns the folder into an absolute path and creates it, then registers a "--service run
 * FOLDER" command followed by the other words saved at parse time. Run hands a body to
 * ServeUnderServiceManager: the body moves into the folder, sends stderr to the journal there,
 * starts a Qt core loop and runs the headless station until a stop. Failures are printed on stderr
 * and give exit status 1.
 */
#include "app/service_front.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/groundwork.h"
#include "platform/service_manager.h"
#include "platform/stop_signals.h"

namespace retrosig {
namespace {

constexpr const char* kServiceName = "retrosig";
constexpr const char* kJournal = "journal-service.txt";

int Refuse(const std::string& problem) {
    std::fprintf(stderr, "retrosig : %s\n", problem.c_str());
    return 1;
}

int Install(const ServiceRequest& request) {
    namespace fs = std::filesystem;
    // Nothing is made for a service this system cannot have.
    if (auto missing = ServiceManagerMissing()) return Refuse(*missing);
    std::error_code error;
    // The manager starts services in a system folder: the folder is written whole.
    const fs::path folder = fs::absolute(request.folder, error);
    if (!error) fs::create_directories(folder, error);
    if (error) return Refuse("dossier du service « " + request.folder + " » : " + error.message());
    ServiceEntry entry;
    entry.name = kServiceName;
    entry.displayName = "Rétrosignalisation";
    entry.description =
        "Rétrosignalisation sans écran (retrosig --headless) : réglages et "
        "journal dans " +
        folder.string();
    entry.arguments = {"--service", "run", folder.string()};
    // The saved words follow the folder, so the registered run parses them exactly as they were
    // given at install.
    entry.arguments.insert(entry.arguments.end(), request.runWords.begin(), request.runWords.end());
    if (auto problem = InstallService(entry)) return Refuse(*problem);
    std::printf(
        "Service « %s » installé et démarré : dossier %s, journal %s ; il démarre avec "
        "Windows et repart après un échec.\n",
        kServiceName, folder.string().c_str(), (folder / kJournal).string().c_str());
    return 0;
}

int Run(const ServiceRequest& request, const Options& options, int argc, char* argv[]) {
    std::string problem;
    const std::optional<int> status = ServeUnderServiceManager(
        kServiceName,
        [&](ServiceTies& ties) {
            std::error_code error;
            // The folder change comes before the freopen, because the journal's relative name must
            // resolve inside the service's folder.
            std::filesystem::current_path(request.folder, error);
            // Nobody reads a service's standard error: its words go to the journal, where
            // every run adds its own lines.
            if (error || std::freopen(kJournal, "a", stderr) == nullptr) return 2;
            UseQtEventLoop();
            QCoreApplication app(argc, argv);
            NameApplication();
            StopSignals stops;
            // A STOP from the manager is a Ctrl+C: the run's next end test, then the close.
            ties.SetStop([&stops] {
                QMetaObject::invokeMethod(
                    &stops, [&stops] { emit stops.Received(0); }, Qt::QueuedConnection);
            });
            ties.Running();
            Groundwork ground(options);
            const int end = RunHeadless(ground, stops);
            // Cleared before `stops` goes out of scope, because the callback holds a reference to
            // it, and a late STOP must not reach a destroyed object.
            ties.SetStop({});
            return end;
        },
        problem);
    // No status means the process could not serve under the manager at all; `problem` then says
    // why.
    if (!status) return Refuse(problem);
    return *status;
}

}  // namespace

int ServeAsService(const ServiceRequest& request, const Options& options, int argc, char* argv[]) {
    // Only for install and uninstall, whose messages are printed for the caller; a run writes to
    // its journal instead.
    if (request.action != ServiceRequest::Action::Run) SpeakToCallersConsole();
    switch (request.action) {
        case ServiceRequest::Action::Install:
            return Install(request);
        case ServiceRequest::Action::Remove:
            if (auto problem = RemoveService(kServiceName)) return Refuse(*problem);
            std::printf(
                "Service « %s » arrêté et supprimé ; ses réglages et son journal restent.\n",
                kServiceName);
            return 0;
        case ServiceRequest::Action::Run:
            return Run(request, options, argc, argv);
    }
    // Reached only by an action value outside the enum's three.
    return 2;
}

}  // namespace retrosig
