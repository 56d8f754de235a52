#pragma once

#include "scan/key_state.h"

namespace retrosig {

// Windows' asynchronous key state: the whole desktop's, whichever program has the focus. It is
// sampled, so nothing tells when it changes; a tap between two questions is seen only if Windows
// kept its "pressed since" bit, which it does not promise.
class Win32KeyState final : public KeyState {
public:
    bool IsDown(int virtualKey) override;
    void ForgetPresses() override;
};

}  // namespace retrosig
