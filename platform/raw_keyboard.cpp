#include "platform/raw_keyboard.h"

namespace retrosig {
namespace {

// The virtual key of a record that stands for no key of its own.
constexpr USHORT kNoKey = 0xFF;

}  // namespace

void HearRawKeyboard(const RAWKEYBOARD& record, HeardKeys& keys) {
    if (record.VKey == kNoKey || record.MakeCode == KEYBOARD_OVERRUN_MAKE_CODE) return;
    // The flags are bits: E0 and E1 come along with the break bit, never instead of it.
    const int slot = HeardKeys::SlotOf(record.VKey);
    if ((record.Flags & RI_KEY_BREAK) != 0) {
        keys.Release(slot);
    } else {
        keys.Press(slot);
    }
}

}  // namespace retrosig
