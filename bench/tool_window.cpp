/*
 * Runs the built tool as a child process on the bench's X display and drives it from outside. The
 * constructor writes the port and source settings files, then opens a WindowWatch, a key injector
 * and a pointer connection before spawning, so the tool's first window is caught from its
 * creation. It then waits until that window is drawn. StartRun records the log's size as the run's
 * start, clicks the start button through XTEST and polls the trace log; Ended and EndRun read only
 * lines written after that mark. The destructor asks the window to close, then waits for the
 * process.
 */
#include "bench/tool_window.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/launch.h"
#include "bench/timing.h"

namespace retrosig::bench {
namespace {

constexpr std::uint32_t kKeysymEscape = 0xff1b;
// "Départ " sits at 136,152 in the window (121 x 33 px): its middle.
constexpr std::int16_t kStartX = 196;
constexpr std::int16_t kStartY = 168;

// Everything in the file from byte `offset` on; a file that cannot be opened yields an empty
// string.
std::string ReadFrom(const std::string& path, std::size_t offset) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    file.seekg(static_cast<std::streamoff>(offset));
    text << file.rdbuf();
    return text.str();
}

}  // namespace

ToolWindow::ToolWindow(const BenchConfig& config, const std::string& io24Device) {
    if (access(config.retrosig.c_str(), X_OK) != 0)
        throw std::runtime_error("no tool to start at " + config.retrosig + " (use --retrosig)");
    // Each port number written here matches a --port argument below: 1 is the VORT pty, 2 the
    // feedback pty and 5 the IO24 device.
    test::WriteFileBytes("port_VORT.txt", "1\r\n");
    test::WriteFileBytes("port_retro.txt", "2\r\n");
    // The source choice follows io24Device: one value for keyboard simulation, another when an
    // IO24 device is given.
    test::WriteFileBytes("retro.txt", io24Device.empty() ? "1\r\n" : "3\r\n");
    std::vector<std::string> arguments{config.retrosig, "--trace",
                                       "--port",        "1=" + vort_.SlavePath(),
                                       "--port",        "2=" + feedback_.SlavePath()};
    if (!io24Device.empty()) {
        test::WriteFileBytes("portIO24.txt", "5\r\n");
        test::WriteFileBytes("port_IO24.txt", "5\r\n");
        arguments.insert(arguments.end(), {"--port", "5=" + io24Device});
    }
    const std::string here = std::filesystem::current_path().string();
    log_ = here + "/retrosig.log";
    // Created before Spawn: the watch selects substructure events on the root in its constructor,
    // so the tool's window creation cannot slip past it.
    watch_ = std::make_unique<WindowWatch>(config.display);
    escape_ = std::make_unique<test::KeyInjector>(config.display, kKeysymEscape);
    // A separate connection for the click and the raise, apart from the watch's event connection.
    pointer_ = xcb_connect(config.display.c_str(), nullptr);
    if (xcb_connection_has_error(pointer_) != 0)
        throw std::runtime_error("cannot reach X display " + config.display);
    // log_ is passed to Spawn and is the file LineSince reads the --trace lines from.
    pid_ = Spawn({arguments, here, ChildEnvironment(config.display), log_});
    // WaitShown returns a zero window when nothing was mapped and drawn within 30 s.
    window_ = watch_->WaitShown(30.0).window;
    if (window_ == 0) throw std::runtime_error("the tool showed no window (see " + log_ + ")");
}

ToolWindow::~ToolWindow() {
    if (window_ != 0) watch_->Close(window_);
    if (pid_ > 0) WaitExit(pid_, 10.0);
    if (pointer_ != nullptr) xcb_disconnect(pointer_);
}

std::optional<std::string> ToolWindow::LineSince(std::size_t offset,
                                                 const std::string& prefix) const {
    // Rereads the whole tail on each call and returns the first line that starts with prefix;
    // rfind at position 0 is a starts-with test.
    std::istringstream lines(ReadFrom(log_, offset));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) return line;
    return std::nullopt;
}

void ToolWindow::StartRun() {
    // Only lines written after this size count, so a status left by an earlier run can neither
    // start nor end this one.
    runFrom_ = std::filesystem::file_size(log_);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(pointer_)).data->root;
    // XTEST motion takes root coordinates, so the button's window-local middle is translated
    // first; a null reply means the window no longer exists.
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        pointer_, xcb_translate_coordinates(pointer_, window_, root, kStartX, kStartY), nullptr);
    if (at == nullptr) throw std::runtime_error("the tool's window is gone");
    // With no window manager, a second tool's window may cover this one: raised, the click
    // lands where a user's would.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(pointer_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // Moves the pointer there; the press and release after it carry no position and land where the
    // pointer now is.
    xcb_test_fake_input(pointer_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, at->dst_x,
                        at->dst_y, 0);
    xcb_test_fake_input(pointer_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_test_fake_input(pointer_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    std::free(at);
    // A round trip: once its reply arrives, the server has handled the fake events sent before it.
    std::free(xcb_get_input_focus_reply(pointer_, xcb_get_input_focus(pointer_), nullptr));
    const double deadline = Now() + 30.0;
    // Polled every 10 ms for 30 s; checking Ended as well turns a run that failed at once into an
    // error carrying its own line, instead of a 30 s wait.
    while (!LineSince(runFrom_, "status: programme en cours")) {
        if (const auto ended = Ended())
            throw std::runtime_error("the run did not start: " + *ended);
        if (Now() > deadline) throw std::runtime_error("the run did not start (see " + log_ + ")");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::string> ToolWindow::Ended() {
    // An error line wins over the end status when both are present.
    if (auto error = LineSince(runFrom_, "error: ")) return error;
    return LineSince(runFrom_, "status: Fin du programme");
}

std::string ToolWindow::EndRun() {
    // A run that has already ended is not sent Escape.
    if (auto ended = Ended()) return *ended;
    // A 20 ms tap of Escape, then polling as in StartRun for the line that ended the run.
    escape_->Press();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    escape_->Release();
    escape_->Sync();
    const double deadline = Now() + 30.0;
    while (Now() < deadline) {
        if (auto ended = Ended()) return *ended;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("the run did not end on Escape (see " + log_ + ")");
}

double ToolWindow::CpuSeconds() const { return ProcessCpuSeconds(pid_); }

}  // namespace retrosig::bench
