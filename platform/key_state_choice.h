#pragma once

#include <memory>

#include "scan/key_state.h"

class QGuiApplication;

namespace retrosig {

// The key state for the platform Qt runs on: the whole desktop's on Windows and X11 (xcb),
// otherwise (Wayland, offscreen) only what this program's own windows receive. `app` must
// outlive the result.
std::unique_ptr<KeyState> MakeKeyState(QGuiApplication& app);

}  // namespace retrosig
