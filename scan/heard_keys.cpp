/*
 * Press and Release change down_ only on real transitions, which heard_ counts; Ask reads down_ or
 * a latched press, then clears the latch.
 */
#include "scan/heard_keys.h"

namespace retrosig {

int HeardKeys::SlotOf(int virtualKey) {
    if (virtualKey == kVkEscape) return 0;
    // A..L are 12 consecutive virtual keys from kVkA, so kVkA + 2 gives slot 3.
    if (virtualKey >= kVkA && virtualKey < kVkA + 12) return 1 + virtualKey - kVkA;
    return -1;
}

void HeardKeys::Press(int slot) {
    if (slot < 0 || slot >= kSlots || down_.test(slot)) return;
    down_.set(slot);
    pressed_.set(slot);
    ++heard_;
}

void HeardKeys::Release(int slot) {
    if (slot < 0 || slot >= kSlots || !down_.test(slot)) return;
    down_.reset(slot);
    ++heard_;
}

void HeardKeys::SetDown(int slot, bool down) {
    if (slot >= 0 && slot < kSlots) down_.set(slot, down);
}

bool HeardKeys::Ask(int slot) {
    if (slot < 0 || slot >= kSlots) return false;
    // A press already released still answers true once.
    const bool answer = down_.test(slot) || pressed_.test(slot);
    pressed_.reset(slot);
    return answer;
}

}  // namespace retrosig
