#pragma once

#include "scan/key_state.h"

namespace retrosig {

// Windows' asynchronous key state: the whole desktop's, whichever program has the focus.
class Win32KeyState final : public KeyState {
public:
    bool IsDown(int virtualKey) override;
};

}  // namespace retrosig
