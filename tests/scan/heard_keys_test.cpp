/*
 * Runs a table of key events and questions through HeardKeys. Ask answers true while a key is
 * down, or once for a press made since that key was last asked. Heard counts the presses and
 * releases that changed a key's state. SetDown marks a key held at start without counting it, and
 * ForgetPresses drops pending presses but keeps held keys down.
 */
#include "scan/heard_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace retrosig {
namespace {

// One step of key events or questions; `answer` is what the question must get.
struct Step {
    char what;  // 'p' press, 'r' release, 'd' down at start, '?' ask, 'f' forget presses
    int key;
    bool answer = false;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    // Worked example: two taps make four counted changes, while auto-repeat presses of a key
    // already down add none.
    std::uint64_t heard;
};

TEST(HeardKeys, AnswersDownNowOrPressedSinceLastAsked) {
    const int a = kVkA;
    const int esc = kVkEscape;
    const std::vector<Case> cases = {
        {"never pressed", {{'?', a, false}}, 0},
        {"held", {{'p', a}, {'?', a, true}, {'?', a, true}}, 1},
        {"released", {{'p', a}, {'r', a}, {'?', a, true}, {'?', a, false}}, 2},
        {"tap between two questions counts once",
         {{'?', esc, false}, {'p', esc}, {'r', esc}, {'?', esc, true}, {'?', esc, false}},
         2},
        {"two taps between questions are one press",
         {{'p', a}, {'r', a}, {'p', a}, {'r', a}, {'?', a, true}, {'?', a, false}},
         4},
        {"auto-repeat is no new press and no change",
         {{'p', a}, {'?', a, true}, {'p', a}, {'p', a}, {'r', a}, {'?', a, false}},
         2},
        {"a release of a key never seen down changes nothing", {{'r', a}, {'?', a, false}}, 0},
        {"down at start is down, but not heard", {{'d', a}, {'?', a, true}, {'?', a, true}}, 0},
        {"down at start then released", {{'d', a}, {'r', a}, {'?', a, false}}, 1},
        {"forgotten tap", {{'p', a}, {'r', a}, {'f', 0}, {'?', a, false}}, 2},
        {"forgetting keeps a held key", {{'p', a}, {'f', 0}, {'?', a, true}}, 1},
        {"each key on its own",
         {{'p', kVkA + 11}, {'r', kVkA + 11}, {'?', a, false}, {'?', kVkA + 11, true}},
         2},
        {"keys outside the scan", {{'p', 77}, {'p', 0}, {'?', 77, false}, {'?', -1, false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeardKeys keys;
        for (const Step& step : c.steps) {
            // Codes outside the scanned keys, such as 77, 0 and -1, get a slot that never answers
            // true and counts nothing.
            const int slot = HeardKeys::SlotOf(step.key);
            switch (step.what) {
                case 'p':
                    keys.Press(slot);
                    break;
                case 'r':
                    keys.Release(slot);
                    break;
                case 'd':
                    keys.SetDown(slot, true);
                    break;
                case 'f':
                    keys.ForgetPresses();
                    break;
                case '?':
                    EXPECT_EQ(keys.Ask(slot), step.answer) << "key " << step.key;
                    break;
            }
        }
        // Checked after all steps, so each case's count covers its whole sequence.
        EXPECT_EQ(keys.Heard(), c.heard);
    }
}

}  // namespace
}  // namespace retrosig
