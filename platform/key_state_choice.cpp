/*
 * Chooses the key-state source for the platform the build and Qt run on, preferring one that hears
 * each key change over one that samples. On Windows it tries raw input, then asynchronous polling;
 * under xcb it tries X Input 2 raw events, then keymap sampling; elsewhere, or when both X11 ones
 * fail, it uses the program's own key events.
 */
#include "platform/key_state_choice.h"

#include <QGuiApplication>

#include "platform/key_state_events.h"

#if defined(RETROSIG_KEYS_WIN32)
#include "platform/key_state_raw_input.h"
#include "platform/key_state_win32.h"
#elif defined(RETROSIG_KEYS_X11)
#include "platform/key_state_x11.h"
#include "platform/key_state_xi2.h"
// Last: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>
#endif

namespace retrosig {

std::unique_ptr<KeyState> MakeKeyState(QGuiApplication& app,
                                       const std::function<void(const std::string&)>& tell) {
#if defined(RETROSIG_KEYS_WIN32)
    (void)app;
    std::string whyNot;
    if (auto heard = RawInputKeyState::Open(whyNot)) return heard;
    // tell defaults to empty, so it is tested before each call.
    if (tell)
        tell("touches lues par sondage (" + whyNot +
             ") : une frappe plus brève qu'un cycle n'est vue que si Windows l'a retenue");
    return std::make_unique<Win32KeyState>();
#else
#if defined(RETROSIG_KEYS_X11)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The display Qt opened, which "-display" may have chosen instead of $DISPLAY.
        if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
            // A null display handle gives the empty string, which both connectors turn into
            // xcb_connect's default, $DISPLAY.
            const char* display = x11->display() != nullptr ? XDisplayString(x11->display()) : "";
            std::string whyNot;
            if (auto heard = Xi2KeyState::Connect(display, whyNot)) return heard;
            if (tell)
                tell("touches lues par sondage (" + whyNot +
                     ") : une frappe plus brève qu'un cycle peut passer inaperçue");
            if (auto sampled = X11KeyState::Connect(display)) return sampled;
        }
    }
#endif
    (void)tell;
    return std::make_unique<EventKeyState>(app);
#endif
}

}  // namespace retrosig
