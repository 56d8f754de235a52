#pragma once

#include <windows.h>

#include "scan/heard_keys.h"

namespace retrosig {

// Takes one raw keyboard record into `keys`: a make of Escape or A..L is a press, a break its
// release, whatever E0/E1 prefix came with it; other keys change nothing. Records that name no
// key are skipped: VKey 0xFF (the padding Windows sends around some prefixed keys) and the
// keyboard's overrun code.
void HearRawKeyboard(const RAWKEYBOARD& record, HeardKeys& keys);

}  // namespace retrosig
