/*
 * Feeds sequences of raw keyboard records through HearRawKeyboard into a HeardKeys, then checks
 * which of Escape and A..L answer as down or pressed since, and the count Heard() reports. Each
 * case starts from a fresh HeardKeys, so nothing carries over between cases.
 */
#include "platform/raw_keyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace retrosig {
namespace {

// The VKey given to records that carry no key: the E1 padding case and one of the overrun records.
constexpr USHORT kNoKey = 0xFF;
constexpr USHORT kVkPause = 0x13;
constexpr USHORT kVkRight = 0x27;
constexpr USHORT kVkControl = 0x11;

// A record as the keyboard driver fills it; the scan code matters only for the overrun.
RAWKEYBOARD Record(USHORT virtualKey, USHORT flags, USHORT makeCode = 0x1e) {
    RAWKEYBOARD record{};
    record.MakeCode = makeCode;
    record.Flags = flags;
    record.VKey = virtualKey;
    // Message follows the break bit alone, so RI_KEY_E0 | RI_KEY_BREAK yields WM_KEYUP just as a
    // plain break does.
    record.Message = (flags & RI_KEY_BREAK) != 0 ? WM_KEYUP : WM_KEYDOWN;
    return record;
}

struct Case {
    const char* name;
    std::vector<RAWKEYBOARD> records;
    std::vector<int> answeredDown;  // keys that then answer "down or pressed since"
    // The count Heard() must return: a make then a break gives 2, while three makes of the same
    // key in a row give 1.
    std::uint64_t heard;
};

TEST(HearRawKeyboard, TakesMakesAndBreaksOfTheScanKeysOnly) {
    const USHORT a = kVkA;
    const USHORT esc = kVkEscape;
    // A + 11 is the twelfth letter, the last key of the A..L range asked below.
    const USHORT l = kVkA + 11;
    const std::vector<Case> cases = {
        {"make is a press", {Record(a, RI_KEY_MAKE)}, {a}, 1},
        {"make then break: pressed since", {Record(a, 0), Record(a, RI_KEY_BREAK)}, {a}, 2},
        {"auto-repeat makes are one press",
         {Record(esc, 0, 0x01), Record(esc, 0, 0x01), Record(esc, 0, 0x01)},
         {esc},
         1},
        {"E0 comes with the break bit: still a release",
         {Record(l, RI_KEY_E0), Record(l, RI_KEY_E0 | RI_KEY_BREAK)},
         {l},
         2},
        {"E0 keys outside the scan change nothing",
         {Record(kVkRight, RI_KEY_E0), Record(kVkControl, RI_KEY_E0 | RI_KEY_BREAK)},
         {},
         0},
        {"VKey 0xFF padding is skipped, Pause is not a scan key",
         {Record(kNoKey, RI_KEY_E1, 0x1d), Record(kVkPause, 0, 0x45)},
         {},
         0},
        {"an overrun stands for no key, whatever its VKey",
         {Record(a, 0, KEYBOARD_OVERRUN_MAKE_CODE), Record(kNoKey, 0, KEYBOARD_OVERRUN_MAKE_CODE)},
         {},
         0},
        {"a break of a key never seen down changes nothing", {Record(a, RI_KEY_BREAK)}, {}, 0},
        {"the keys just outside Escape and A..L",
         {Record(kVkA - 1, 0), Record(kVkA + 12, 0), Record(kVkEscape + 1, 0)},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeardKeys keys;
        for (const RAWKEYBOARD& record : c.records) HearRawKeyboard(record, keys);
        std::vector<int> down;
        if (keys.Ask(HeardKeys::SlotOf(kVkEscape))) down.push_back(kVkEscape);
        // Asks kVkA through kVkA + 11, twelve keys. Escape is asked first, so the expected lists
        // put it ahead of any letter.
        for (int key = kVkA; key < kVkA + 12; ++key)
            if (keys.Ask(HeardKeys::SlotOf(key))) down.push_back(key);
        EXPECT_EQ(down, c.answeredDown);
        EXPECT_EQ(keys.Heard(), c.heard);
    }
}

}  // namespace
}  // namespace retrosig
