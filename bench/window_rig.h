#pragma once

#include <memory>

#include "app/main_window.h"
#include "station/trace.h"
#include "platform/board_simulated.h"
#include "serial/port_naming.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

class QPushButton;

namespace retrosig::bench {

// The real window as the tool builds it, in a working directory of its own, with its VORT
// and feedback links on pseudo-terminals whose far ends the bench holds. Keyboard simulation
// is the chosen source, or the IO24 module when its device is given. Needs a QApplication.
class WindowRig {
public:
    WindowRig(KeyState& keys, Clock& clock, const std::string& io24Device = {});
    ~WindowRig();
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    // Presses "Départ "; returns when the run has ended.
    void Run();

    MainWindow& Window() { return *window_; }
    test::PtyPair& Feedback() { return feedback_; }

private:
    test::ScratchDirectory directory_;
    test::PtyPair vort_;
    test::PtyPair feedback_;
    PortNaming naming_{"/nonexistent/tty{n}"};
    Trace trace_{false};
    SimulatedBoard board_;
    std::unique_ptr<MainWindow> window_;
    QPushButton* start_ = nullptr;
};

}  // namespace retrosig::bench
