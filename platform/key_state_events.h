#pragma once

#include <QObject>
#include <bitset>

#include "scan/key_state.h"

class QCoreApplication;

namespace retrosig {

// Key state from the key events Qt hands this program, for platforms that do not show the
// desktop's key state (Wayland, Qt's offscreen platform). It only sees keys while a window of
// this program has the focus: with the layout-control program in front, every key reads up.
// Auto-repeat is not a press. When the program loses activation every key counts as up, as its
// release may go to another program.
class EventKeyState final : public QObject, public KeyState {
public:
    // Watches every event of `app`, which must outlive this object.
    explicit EventKeyState(QCoreApplication& app);

    bool IsDown(int virtualKey) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Indexed by virtual-key code; only Escape and A..L are ever set.
    std::bitset<256> down_;
};

}  // namespace retrosig
