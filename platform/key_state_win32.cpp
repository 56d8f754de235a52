#include "platform/key_state_win32.h"

#include <windows.h>

namespace retrosig {

// Any bit counts: besides "down now" (the high bit) Windows may set the low bit for a press
// made since the previous query, so a tap between two scans is not lost.
bool Win32KeyState::IsDown(int virtualKey) { return GetAsyncKeyState(virtualKey) != 0; }

// Asking clears the "pressed since" bit; the answers are thrown away.
void Win32KeyState::ForgetPresses() {
    GetAsyncKeyState(kVkEscape);
    for (int key = kVkA; key < kVkA + 12; ++key) GetAsyncKeyState(key);
}

}  // namespace retrosig
