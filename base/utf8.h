#pragma once

#include <string_view>

namespace retrosig {

// Well-formed UTF-8: no stray continuation byte, no overlong form, no surrogate, nothing past
// U+10FFFF. NUL is a character like any other here; callers that cannot carry it check it.
bool ValidUtf8(std::string_view text);

}  // namespace retrosig
