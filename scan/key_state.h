#pragma once

#include <cstdint>
#include <optional>

namespace retrosig {

// Windows virtual-key codes of the keys the scan reads.
inline constexpr int kVkEscape = 27;
inline constexpr int kVkA = 65;  // A..L are 65..76

// The desktop's key state.
class KeyState {
public:
    virtual ~KeyState() = default;
    // True while the key is down; a state that hears key events also answers true once for a
    // key pressed (and maybe released) since it was last asked about that key.
    virtual bool IsDown(int virtualKey) = 0;
    // IsDown for a question that may be answered from what the state knew up to `staleSeconds`
    // ago (a run's Escape test, asked twice a cycle): a press may be answered that much later,
    // never lost. A state whose every answer is fresh or cheap just answers IsDown.
    virtual bool IsDownLately(int virtualKey, double staleSeconds) {
        static_cast<void>(staleSeconds);
        return IsDown(virtualKey);
    }
    // How many presses and releases of Escape and A..L this state has heard so far. Empty for
    // a state that can only be sampled: nothing tells when it changes, so a run must keep
    // asking it.
    virtual std::optional<std::uint64_t> Heard() const { return std::nullopt; }
    // Presses heard before this call no longer count; keys down now still do.
    virtual void ForgetPresses() {}
};

}  // namespace retrosig
