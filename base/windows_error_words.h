#pragma once

#include <windows.h>

#include <string>

namespace retrosig {

// Windows' own words for an error number, without the trailing full stop and line break that
// FormatMessage adds; the number itself when Windows has no words for it. Shared by every
// Windows backend that maps an OS error to its seam's error type.
inline std::string WindowsErrorWords(DWORD error) {
    char words[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, words, sizeof words, nullptr);
    std::string text(words, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "erreur Windows " + std::to_string(error) : text;
}

}  // namespace retrosig
