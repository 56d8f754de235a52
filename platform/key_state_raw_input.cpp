#include "platform/key_state_raw_input.h"

#include <windows.h>

#include "platform/raw_keyboard.h"

namespace retrosig {
namespace {

// HID usage page and usage of a keyboard.
constexpr USHORT kGenericDesktop = 0x01;
constexpr USHORT kKeyboard = 0x06;

// Asking more often than this only pays for PeekMessage again: a scan cycle asks 13 keys in a
// row, and a record that comes between two of them waits a few microseconds more.
constexpr auto kDrainEvery = std::chrono::microseconds(100);

constexpr wchar_t kClassName[] = L"retrosig.clavier";

enum class Step { WindowClass, Window, Registration };

// Every refusal the user can be told, worded here only.
std::string Refusal(Step step, DWORD error) {
    const char* what = "";
    switch (step) {
        case Step::WindowClass:
            what = "classe de fenêtre d'écoute du clavier refusée par Windows";
            break;
        case Step::Window:
            what = "fenêtre d'écoute du clavier refusée par Windows";
            break;
        case Step::Registration:
            what = "entrée brute du clavier refusée par Windows";
            break;
    }
    return std::string(what) + ", erreur " + std::to_string(error);
}

}  // namespace

// The window procedure, which the message loop calls for WM_INPUT.
struct RawInputWindow {
    static LRESULT CALLBACK Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INPUT) {
            auto* state =
                reinterpret_cast<RawInputKeyState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (state != nullptr) state->Take(reinterpret_cast<void*>(lParam));
        }
        // WM_INPUT too: Windows frees the record there.
        return DefWindowProcW(window, message, wParam, lParam);
    }

    // The class outlives every window of it: registered once per process, never taken back.
    static bool ClassReady(HINSTANCE instance) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Receive;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kClassName;
        return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }
};

std::unique_ptr<RawInputKeyState> RawInputKeyState::Open(std::string& whyNot) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!RawInputWindow::ClassReady(instance)) {
        whyNot = Refusal(Step::WindowClass, GetLastError());
        return nullptr;
    }
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, nullptr);
    if (window == nullptr) {
        whyNot = Refusal(Step::Window, GetLastError());
        return nullptr;
    }
    std::unique_ptr<RawInputKeyState> state(new RawInputKeyState(window));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
    // No RIDEV_NOLEGACY: our own windows still get their ordinary key messages.
    RAWINPUTDEVICE keyboard{kGenericDesktop, kKeyboard, RIDEV_INPUTSINK, window};
    if (RegisterRawInputDevices(&keyboard, 1, sizeof keyboard) == FALSE) {
        whyNot = Refusal(Step::Registration, GetLastError());
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
        state->window_ = nullptr;
        return nullptr;
    }
    // Registered first, asked second: a change in between comes as a record after this answer,
    // and one the answer already holds changes nothing.
    state->TakeDesktopState();
    return state;
}

RawInputKeyState::RawInputKeyState(HWND__* window) : window_(window) {}

RawInputKeyState::~RawInputKeyState() {
    if (window_ == nullptr) return;
    RAWINPUTDEVICE keyboard{kGenericDesktop, kKeyboard, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(&keyboard, 1, sizeof keyboard);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

bool RawInputKeyState::IsDown(int virtualKey) {
    const auto now = std::chrono::steady_clock::now();
    if (now - drained_ >= kDrainEvery) {
        drained_ = now;
        Drain();
    }
    return heard_.Ask(HeardKeys::SlotOf(virtualKey));
}

void RawInputKeyState::ForgetPresses() {
    Drain();
    drained_ = std::chrono::steady_clock::now();
    heard_.ForgetPresses();
}

void RawInputKeyState::Drain() {
    MSG message;
    // This window's WM_INPUT only: the rest of the thread's messages, and whatever handlers
    // they would run, wait for the message loop.
    while (PeekMessageW(&message, window_, WM_INPUT, WM_INPUT, PM_REMOVE | PM_QS_INPUT) != FALSE) {
        Take(reinterpret_cast<void*>(message.lParam));
        DefWindowProcW(window_, message.message, message.wParam, message.lParam);
    }
}

void RawInputKeyState::Take(void* rawInput) {
    RAWINPUT record;
    UINT size = sizeof record;
    const UINT read = GetRawInputData(static_cast<HRAWINPUT>(rawInput), RID_INPUT, &record, &size,
                                      sizeof(RAWINPUTHEADER));
    if (read == static_cast<UINT>(-1) || read < sizeof(RAWINPUTHEADER)) {
        // The change is lost, not the state: take it as Windows tells it now.
        TakeDesktopState();
        return;
    }
    if (record.header.dwType == RIM_TYPEKEYBOARD) HearRawKeyboard(record.data.keyboard, heard_);
}

void RawInputKeyState::TakeDesktopState() {
    heard_.SetDown(HeardKeys::SlotOf(kVkEscape), (GetAsyncKeyState(kVkEscape) & 0x8000) != 0);
    for (int key = kVkA; key < kVkA + HeardKeys::kSlots - 1; ++key)
        heard_.SetDown(HeardKeys::SlotOf(key), (GetAsyncKeyState(key) & 0x8000) != 0);
}

}  // namespace retrosig
