#pragma once

#include <atomic>
#include <bitset>

#include "base/clock.h"
#include "scan/key_state.h"
#include "tests/support/x11_keys.h"

namespace retrosig::bench {

// Between a run and its key state: answers as the backend does, and is also the run's clock,
// one that stands still while the backend last answered any of A..L down and jumps 6 s per
// reading otherwise. A key's 5 s latch so lasts as long as the key is held (a bench press
// lasts milliseconds) and is over as soon as it is up, so each press is one report and the
// next press a new one. The real clock would need presses 5 s apart; a clock that jumped
// while a key was held would end its latch at once and have it reported again and again.
// The run wakes for key events and deadlines only, so after a tap answered once the bench
// makes sure the run has asked again and found the key up (see WaitAllUp) before the next
// press: in real time the latch's own timer would have done that.
// Used on the run's thread, but for the two waits.
class HeldStill final : public KeyState, public Clock {
public:
    explicit HeldStill(KeyState& keys) : keys_(keys) {}

    bool IsDown(int virtualKey) override;
    std::optional<std::uint64_t> Heard() const override { return keys_.Heard(); }
    void ForgetPresses() override { keys_.ForgetPresses(); }
    double Seconds() override;
    // From another thread: true once a run has asked a key, that is once it is past the start
    // where presses made before it are forgotten; false after `seconds`.
    bool WaitAsked(double seconds) const;
    // From another thread: true once the run has last answered each of A..L up; meanwhile taps
    // `poke` (a key the scan does not read) every 20 ms to wake a run that waits. False after
    // `seconds`.
    bool WaitAllUp(test::KeyInjector& poke, double seconds) const;

private:
    std::atomic<bool> asked_{false};
    std::atomic<bool> anyDown_{false};
    KeyState& keys_;
    std::bitset<12> down_;
    double now_ = 0;
};

}  // namespace retrosig::bench
