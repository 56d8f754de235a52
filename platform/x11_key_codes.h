#pragma once

#include <array>
#include <cstdint>

struct xcb_connection_t;

namespace retrosig {

// Which X key codes stand for Escape and A..L (the slots of scan/heard_keys.h) in the
// keyboard mapping in force when it is read.
class X11KeyCodes {
public:
    // One bit per X key code, as QueryKeymap returns it.
    using KeyVector = std::array<std::uint8_t, 32>;
    static constexpr int kSlots = 13;

    static X11KeyCodes Read(xcb_connection_t* connection);

    // Any code of that slot is set in `keys`.
    bool AnyDown(int slot, const KeyVector& keys) const;
    // The slot of one key code, -1 when it is none of ours.
    int SlotOfCode(int code) const;

private:
    std::array<KeyVector, kSlots> codes_{};
};

}  // namespace retrosig
