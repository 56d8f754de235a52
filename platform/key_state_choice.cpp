#include "platform/key_state_choice.h"

#include <QGuiApplication>

#include "platform/key_state_events.h"

#if defined(RETROSIG_KEYS_WIN32)
#include "platform/key_state_win32.h"
#elif defined(RETROSIG_KEYS_X11)
#include "platform/key_state_x11.h"
#endif

namespace retrosig {

std::unique_ptr<KeyState> MakeKeyState(QGuiApplication& app) {
#if defined(RETROSIG_KEYS_WIN32)
    (void)app;
    return std::make_unique<Win32KeyState>();
#else
#if defined(RETROSIG_KEYS_X11)
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>())
            return std::make_unique<X11KeyState>(x11->connection());
    }
#endif
    return std::make_unique<EventKeyState>(app);
#endif
}

}  // namespace retrosig
