#pragma once

#include <functional>
#include <memory>
#include <string>

#include "scan/key_state.h"

class QGuiApplication;

namespace retrosig {

// The key state for the platform Qt runs on: the whole desktop's on Windows and X11 (xcb),
// otherwise (Wayland, offscreen) only what this program's own windows receive. On X11 the
// raw key events are heard, on Windows the raw keyboard input; where they are refused the keys
// are sampled instead, and `tell` gets one French line saying so. Call it on the thread that
// runs the event loop. `app` must outlive the result.
std::unique_ptr<KeyState> MakeKeyState(QGuiApplication& app,
                                       const std::function<void(const std::string&)>& tell = {});

}  // namespace retrosig
