#pragma once

namespace retrosig {

// Windows virtual-key codes of the keys the scan reads.
inline constexpr int kVkEscape = 27;
inline constexpr int kVkA = 65;  // A..L are 65..76

// The desktop's key state: true while the key is down at the moment of the query.
class KeyState {
public:
    virtual ~KeyState() = default;
    virtual bool IsDown(int virtualKey) = 0;
};

}  // namespace retrosig
