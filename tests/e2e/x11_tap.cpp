// Taps one key through the XTEST extension with a press as long as asked, timed here rather
// than by a shell: down, wait, up, each sent and seen by the server before going on.
// Usage: x11-tap KEY MILLISECONDS   (KEY: a..z or Escape; display from $DISPLAY)
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "tests/support/x11_keys.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11-tap KEY MILLISECONDS\n");
        return 2;
    }
    std::uint32_t keysym = 0;
    if (std::strcmp(argv[1], "Escape") == 0) {
        keysym = XK_Escape;
    } else if (std::strlen(argv[1]) == 1 && argv[1][0] >= 'a' && argv[1][0] <= 'z') {
        keysym = XK_a + static_cast<std::uint32_t>(argv[1][0] - 'a');
    } else {
        std::fprintf(stderr, "x11-tap: unknown key %s\n", argv[1]);
        return 2;
    }
    const double milliseconds = std::atof(argv[2]);
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        std::fprintf(stderr, "x11-tap: no display\n");
        return 1;
    }
    try {
        retrosig::test::KeyInjector key(display, keysym);
        key.Press();
        key.Sync();
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
        key.Release();
        key.Sync();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "x11-tap: %s\n", failure.what());
        return 1;
    }
    return 0;
}
