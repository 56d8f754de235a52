#pragma once

#include <QtGlobal>

namespace retrosig {

// Stands guard while the window's QApplication is built. Without a usable display (no
// DISPLAY, an X server that does not answer, a platform plugin that fails) Qt would abort
// with English words; instead the tool says so in French, names --headless, and exits with
// status 2. Qt's own messages meanwhile are held back, and passed on by Passed() once the
// platform stands. One guard at a time.
class DisplayCheck {
public:
    static constexpr int kExitNoDisplay = 2;  // as bad settings: retrying will not help

    DisplayCheck(int argc, char* argv[]);
    ~DisplayCheck();
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;

    // The application stands: Qt's messages go their usual way again.
    void Passed();

private:
    bool guarding_ = true;
};

}  // namespace retrosig
