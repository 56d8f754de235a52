#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>

#include "bench/bench_config.h"
#include "bench/window_watch.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"
#include "tests/support/x11_keys.h"

namespace retrosig::bench {

// The built tool as users start it: its own process with its real window on the bench's
// Xvfb, its settings in a scratch folder, its VORT and feedback links on ptys, keyboard
// simulation chosen, or the IO24 module when its device is given. Driven from the outside
// with XTEST (a click on "Départ ", a tap of Escape) and followed through its --trace.
class ToolWindow {
public:
    ToolWindow(const BenchConfig& config, const std::string& io24Device = {});
    ~ToolWindow();  // closes the window as a window manager would; kills a tool that stays
    ToolWindow(const ToolWindow&) = delete;
    ToolWindow& operator=(const ToolWindow&) = delete;

    // Clicks "Départ " and returns once the trace says the run is on; throws otherwise.
    void StartRun();
    // The status or error that ended the run since StartRun, if it has ended.
    std::optional<std::string> Ended();
    // Taps Escape unless the run has ended already; returns what ended it.
    std::string EndRun();
    // CPU seconds of the whole process so far, every thread counted.
    double CpuSeconds() const;
    // The far end of its feedback link, where its frames arrive.
    int FeedbackFd() const { return feedback_.MasterFd(); }

private:
    std::optional<std::string> LineSince(std::size_t offset, const std::string& prefix) const;

    test::ScratchDirectory directory_;
    test::PtyPair vort_;
    test::PtyPair feedback_;
    std::string log_;
    std::unique_ptr<WindowWatch> watch_;
    std::unique_ptr<test::KeyInjector> escape_;
    xcb_connection_t* pointer_ = nullptr;
    xcb_window_t window_ = 0;
    pid_t pid_ = 0;
    std::size_t runFrom_ = 0;
};

}  // namespace retrosig::bench
