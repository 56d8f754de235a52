#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "scan/heard_keys.h"
#include "scan/key_state.h"

struct HWND__;

namespace retrosig {

// The whole desktop's keys as Windows' raw keyboard input tells them. A message-only window of
// its own is registered with RIDEV_INPUTSINK, so keys count whichever window has the focus, ours
// minimised or not, and a tap shorter than a scan cycle is still a press. The state starts from
// GetAsyncKeyState, read after registering. The thread's message loop hands WM_INPUT to the
// window; IsDown also takes the window's queued WM_INPUT itself (and nothing else, so no other
// handler runs), so keys pressed while a source waits for its device count at the next question.
// Belongs to the thread that opened it; one per process, since raw input has one target window
// per process and kind of device.
class RawInputKeyState final : public KeyState {
public:
    // Empty when Windows refuses the window or the registration; `whyNot` then says why, in
    // French.
    static std::unique_ptr<RawInputKeyState> Open(std::string& whyNot);
    ~RawInputKeyState() override;
    RawInputKeyState(const RawInputKeyState&) = delete;
    RawInputKeyState& operator=(const RawInputKeyState&) = delete;

    bool IsDown(int virtualKey) override;
    std::optional<std::uint64_t> Heard() const override { return heard_.Heard(); }
    void ForgetPresses() override;

private:
    friend struct RawInputWindow;
    explicit RawInputKeyState(HWND__* window);
    // Takes the record of one WM_INPUT (its HRAWINPUT).
    void Take(void* rawInput);
    // Takes what GetAsyncKeyState says is down now, without counting changes.
    void TakeDesktopState();
    // Takes every WM_INPUT waiting for the window.
    void Drain();

    HWND__* window_;
    HeardKeys heard_;
    std::chrono::steady_clock::time_point drained_{};
};

}  // namespace retrosig
