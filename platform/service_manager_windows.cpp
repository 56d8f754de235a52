/*
 * Registers, removes and serves this program as a Windows service through the Service Control
 * Manager. InstallService and RemoveService open the manager, change the entry and poll its state
 * until it settles. ServeUnderServiceManager runs the manager's dispatcher on a second thread
 * while the body keeps the main thread. The main thread, the dispatcher's ServiceMain and the
 * manager's control callback share one Session through a global pointer; its mutex and condition
 * variable carry the phase from Waiting to Started (or NotStartedByManager) and then to Done.
 * Every status the manager sees is built by ServiceProgress and sent by Report while that lock is
 * held.
 */
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/service_manager.h"
#include "platform/service_progress.h"
#include "platform/windows_command_line.h"
#include "base/windows_error_words.h"

namespace retrosig {
namespace {

// Command-line words come in the ANSI code page (main's argv); the manager speaks UTF-16.
std::wstring Wide(const std::string& text) {
    // Empty text returns at once, because MultiByteToWideChar treats a zero-length input as an
    // error.
    if (text.empty()) return {};
    // The first call, with no buffer, only measures the UTF-16 length; the second fills a string
    // of exactly that size. Since the length is passed explicitly, no terminating null is written
    // or counted.
    const int size =
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The reverse of Wide, back to the ANSI code page, with the same measure-then-fill steps and the
// same early return on empty text.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

// The manager's refusals in words a user can act on; the rest in Windows' own.
std::string Why(DWORD error) {
    if (error == ERROR_ACCESS_DENIED)
        return "accès refusé : lancez l'invite de commandes en tant qu'administrateur";
    return WindowsErrorWords(error);
}

// Owns one manager or service handle and closes it when it leaves scope, so each early return in
// InstallService and RemoveService releases what was opened. Copying is disabled so no handle is
// closed twice.
struct Handle {
    explicit Handle(SC_HANDLE h) : handle(h) {}
    ~Handle() {
        if (handle) CloseServiceHandle(handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SC_HANDLE handle;
};

// Applies the description, the three restart actions and the every-failure flag in that order. The
// first refusal returns a message naming its step, and the settings after it are left as they
// were.
std::optional<std::string> Configure(SC_HANDLE service, const ServiceEntry& entry) {
    std::wstring description = Wide(entry.description);
    SERVICE_DESCRIPTIONW words{description.data()};
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &words))
        return "Service " + entry.name + " : description refusée (" + Why(GetLastError()) + ")";
    // Started again after any failure: a crash, or a run that ends with a non-zero status
    // (a source that fails, settings not ready yet); the count starts over after a day.
    SC_ACTION restart[3] = {
        {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW actions{};
    // In seconds: 24 × 60 × 60 = 86400, one day without failure before the next failure counts as
    // the first again. The first restart comes after 5 s, the second after 30 s, and the third and
    // later after 60 s.
    actions.dwResetPeriod = 24 * 60 * 60;
    actions.cActions = 3;
    actions.lpsaActions = restart;
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions))
        return "Service " + entry.name + " : redémarrage après échec refusé (" +
               Why(GetLastError()) + ")";
    SERVICE_FAILURE_ACTIONS_FLAG onEveryFailure{TRUE};
    // A manager that does not know this setting (Wine's) restarts it after a crash only.
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onEveryFailure) &&
        GetLastError() != ERROR_INVALID_LEVEL)
        return "Service " + entry.name + " : redémarrage après arrêt en erreur refusé (" +
               Why(GetLastError()) + ")";
    return std::nullopt;
}

// Waits while the service is in `pending`; its state at the end.
DWORD WaitWhile(SC_HANDLE service, DWORD pending) {
    // Polls every 250 ms for at most two minutes, and also stops when QueryServiceStatus fails. If
    // the very first query fails, the state stays 0, which matches neither RUNNING nor STOPPED, so
    // callers treat it as a failure.
    SERVICE_STATUS status{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (QueryServiceStatus(service, &status) && status.dwCurrentState == pending &&
           std::chrono::steady_clock::now() < deadline) {
        Sleep(250);
    }
    return status.dwCurrentState;
}

// The one service this process serves.
struct Session {
    std::wstring name;
    std::mutex lock;
    std::condition_variable changed;
    // Waiting lasts until the dispatcher either reaches ServiceMain (Started) or fails
    // (NotStartedByManager). Done is set once the body has returned, and it lets ServiceMain send
    // the final report and return.
    enum class Phase { Waiting, Started, NotStartedByManager, Done } phase = Phase::Waiting;
    DWORD dispatchError = 0;
    SERVICE_STATUS_HANDLE handle = nullptr;
    ServiceProgress progress;
    // Set by the first STOP or SHUTDOWN and never cleared. Later requests are ignored, and a
    // Running report is no longer sent after a stop-pending one.
    bool stopping = false;
    int exitStatus = 0;
    std::function<void()> stop;
};
// Global because ServiceMain and the control callback receive no pointer to this run. It points at
// the Session on ServeUnderServiceManager's stack and is null outside a serve.
Session* session = nullptr;

// Under the session's lock.
void Report(const ServiceReport& report) {
    // Must not run before ServiceMain has set `session->handle`. The stop and shutdown controls
    // are offered only when the report accepts a stop, so neither is accepted while starting or
    // stopping.
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    switch (report.state) {
        case ServiceReport::State::StartPending:
            status.dwCurrentState = SERVICE_START_PENDING;
            break;
        case ServiceReport::State::Running:
            status.dwCurrentState = SERVICE_RUNNING;
            break;
        case ServiceReport::State::StopPending:
            status.dwCurrentState = SERVICE_STOP_PENDING;
            break;
        case ServiceReport::State::Stopped:
            status.dwCurrentState = SERVICE_STOPPED;
            break;
    }
    status.dwControlsAccepted =
        report.acceptsStop ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = report.win32ExitCode;
    status.dwServiceSpecificExitCode = report.serviceExitCode;
    status.dwCheckPoint = report.checkPoint;
    status.dwWaitHint = report.waitHintMs;
    SetServiceStatus(session->handle, &status);
}

DWORD WINAPI OnControl(DWORD control, DWORD, LPVOID, LPVOID) {
    if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN)
        return ERROR_CALL_NOT_IMPLEMENTED;
    {
        // Under the lock: the body cannot clear its stop (and end what it reaches) meanwhile.
        std::lock_guard<std::mutex> guard(session->lock);
        // A second request, or one after the body has ended, changes nothing, so the stop callback
        // runs at most once per run.
        if (session->stopping || session->phase == Session::Phase::Done) return NO_ERROR;
        session->stopping = true;
        Report(session->progress.Stopping());
        // Runs under the lock, which is why the callback must only pass the request on: waiting
        // here would hold up SetStop, Running and ServiceMain's reports.
        if (session->stop) session->stop();
    }
    // Wakes ServiceMain so its next stop-pending report goes out without waiting for its
    // one-second tick.
    session->changed.notify_all();
    return NO_ERROR;
}

// The manager's thread for this service: it lives as long as the run, and tells the manager
// the stop is still going while the close sequence runs.
void WINAPI ServiceMain(DWORD, LPWSTR*) {
    // Holds the lock from the start, so a control arriving right after registration blocks in
    // OnControl until the handle is stored and the start-pending report has gone out.
    std::unique_lock<std::mutex> guard(session->lock);
    session->handle = RegisterServiceCtrlHandlerExW(session->name.c_str(), OnControl, nullptr);
    // A failed registration is treated like a process the manager did not start, so the main
    // thread stops waiting and returns the error.
    if (session->handle == nullptr) {
        session->dispatchError = GetLastError();
        session->phase = Session::Phase::NotStartedByManager;
        session->changed.notify_all();
        return;
    }
    Report(session->progress.Starting());
    session->phase = Session::Phase::Started;
    session->changed.notify_all();
    // The wait releases the lock, and the loop ends only on Done. On each wake, and at least once
    // a second while a stop is in progress, it sends another stop-pending report with a higher
    // checkpoint, well within the 20 s hint.
    while (session->phase != Session::Phase::Done) {
        session->changed.wait_for(guard, std::chrono::seconds(1));
        if (session->stopping && session->phase != Session::Phase::Done)
            Report(session->progress.Stopping());
    }
    // Sent after the body has returned. A non-zero status becomes a service-specific error, which
    // the recovery settings answer with a restart.
    Report(session->progress.Stopped(session->exitStatus));
}

// The body's side of the session. Both methods take the lock, so once SetStop returns, the
// callback it replaced is not running and is never called again.
class Ties final : public ServiceTies {
public:
    void SetStop(std::function<void()> stop) override {
        std::lock_guard<std::mutex> guard(session->lock);
        session->stop = std::move(stop);
    }
    void Running() override {
        std::lock_guard<std::mutex> guard(session->lock);
        // A stop that arrived before the body was ready keeps the service in stop pending instead
        // of reporting it as running.
        if (!session->stopping) Report(session->progress.Running());
    }
};

}  // namespace

std::optional<std::string> ServiceManagerMissing() { return std::nullopt; }

// Attaches to the parent's console only when the process has none. When the parent has no console
// either, AttachConsole fails and nothing changes.
void SpeakToCallersConsole() {
    if (GetConsoleWindow() == nullptr && !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // A standard handle counts as unset when it is absent or of unknown type. A handle redirected
    // to a file or pipe is kept, so a redirection still wins over the console.
    const auto unset = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
               GetFileType(handle) == FILE_TYPE_UNKNOWN;
    };
    if (unset(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
    if (unset(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
}

std::optional<std::string> InstallService(const ServiceEntry& entry) {
    wchar_t program[MAX_PATH * 4];
    // Room for MAX_PATH × 4 wide characters. A length equal to the buffer size means the path was
    // cut off, so that case is refused as well.
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4)
        return "Service " + entry.name + " : chemin de ce programme introuvable";
    // The path goes through the ANSI code page so it can be quoted together with the arguments,
    // and the whole line then goes back to UTF-16.
    std::vector<std::string> words{Narrow(program)};
    words.insert(words.end(), entry.arguments.begin(), entry.arguments.end());
    const std::wstring commandLine = Wide(WindowsCommandLine(words));
    const std::wstring name = Wide(entry.name), display = Wide(entry.displayName);

    Handle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager.handle)
        return "Gestionnaire de services de Windows inaccessible (" + Why(GetLastError()) + ")";
    Handle service(CreateServiceW(manager.handle, name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr));
    if (!service.handle && GetLastError() == ERROR_SERVICE_EXISTS) {
        // Installed again (another folder, other options): the same entry, its settings replaced.
        service.handle = OpenServiceW(manager.handle, name.c_str(), SERVICE_ALL_ACCESS);
        if (service.handle &&
            !ChangeServiceConfigW(service.handle, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, commandLine.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr, display.c_str())) {
            return "Service " + entry.name + " : réglages refusés (" + Why(GetLastError()) + ")";
        }
    }
    // When reopening an existing service fails, the error from OpenServiceW is what this creation
    // message reports.
    if (!service.handle)
        return "Service " + entry.name + " : création refusée (" + Why(GetLastError()) + ")";
    if (auto problem = Configure(service.handle, entry)) return problem;
    // A service that is already running counts as started; its rewritten command line applies from
    // its next start.
    if (!StartServiceW(service.handle, 0, nullptr) &&
        GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
        return "Service " + entry.name + " installé, mais son démarrage est refusé (" +
               Why(GetLastError()) + ")";
    }
    // Anything but RUNNING after the wait, whether the service stopped or was still start pending
    // after two minutes, is reported as a failed start.
    if (WaitWhile(service.handle, SERVICE_START_PENDING) != SERVICE_RUNNING)
        return "Service " + entry.name +
               " installé, mais il s'est arrêté au démarrage : voir son journal";
    return std::nullopt;
}

std::optional<std::string> RemoveService(const std::string& nameText) {
    const std::wstring name = Wide(nameText);
    Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager.handle)
        return "Gestionnaire de services de Windows inaccessible (" + Why(GetLastError()) + ")";
    Handle service(
        OpenServiceW(manager.handle, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service.handle) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST)
            return "Aucun service " + nameText + " n'est installé";
        return "Service " + nameText + " : inaccessible (" + Why(GetLastError()) + ")";
    }
    SERVICE_STATUS status{};
    // When ControlService fails for any reason, as it does for a service that is already stopped,
    // deletion is tried without waiting. When the stop is accepted, deletion waits for STOPPED,
    // and a service still stopping after two minutes stays installed.
    if (ControlService(service.handle, SERVICE_CONTROL_STOP, &status) &&
        WaitWhile(service.handle, SERVICE_STOP_PENDING) != SERVICE_STOPPED) {
        return "Service " + nameText + " : ne s'arrête pas ; rien n'est supprimé";
    }
    if (!DeleteService(service.handle))
        return "Service " + nameText + " : suppression refusée (" + Why(GetLastError()) + ")";
    return std::nullopt;
}

// Publishes the session, starts the dispatcher and waits until ServiceMain has started or the
// dispatcher has failed. It then runs the body here, clears the stop callback, marks the run Done
// and joins the dispatcher, so the final Stopped report has been sent before the status is
// returned.
std::optional<int> ServeUnderServiceManager(const std::string& name,
                                            const std::function<int(ServiceTies&)>& body,
                                            std::string& problem) {
    Session own;
    own.name = Wide(name);
    session = &own;
    // The manager's dispatcher on a thread of its own, so that the run keeps the main thread.
    std::thread dispatcher([] {
        // Copied into a string of its own because the table needs a writable pointer, and the
        // dispatcher keeps using it until it returns.
        std::wstring name = session->name;
        SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
        // Blocks for the whole run. It fails at once with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
        // when no manager started this process, and the main thread turns that into the usage
        // message.
        if (!StartServiceCtrlDispatcherW(table)) {
            std::lock_guard<std::mutex> guard(session->lock);
            session->dispatchError = GetLastError();
            session->phase = Session::Phase::NotStartedByManager;
            session->changed.notify_all();
        }
    });
    {
        std::unique_lock<std::mutex> guard(own.lock);
        // The predicate covers a phase that changed before the wait began, as well as spurious
        // wakeups.
        own.changed.wait(guard, [&own] { return own.phase != Session::Phase::Waiting; });
    }
    if (own.phase == Session::Phase::NotStartedByManager) {
        dispatcher.join();
        session = nullptr;
        problem = own.dispatchError == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                      ? "--service run : réservé au gestionnaire de services de Windows, qui le "
                        "lance (retrosig --service install DOSSIER)"
                      : "--service run : " + Why(own.dispatchError);
        return std::nullopt;
    }
    Ties ties;
    const int status = body(ties);
    // Cleared before Done, so no stop request can reach what the body has already torn down. A
    // late STOP in between only sets `stopping`.
    ties.SetStop({});
    {
        std::lock_guard<std::mutex> guard(own.lock);
        own.exitStatus = status;
        own.phase = Session::Phase::Done;
    }
    own.changed.notify_all();
    dispatcher.join();
    session = nullptr;
    return status;
}

}  // namespace retrosig
