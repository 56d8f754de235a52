#include <windows.h>

#include "mqtt/system_authorities.h"

namespace retrosig {

// Beside the program, wherever it was installed or unpacked. libmosquitto opens the file with
// the C runtime's narrow calls: the path goes in the ANSI code page.
SystemAuthorities TheSystemsAuthorities() {
    char program[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string folder(program, length < sizeof program ? length : 0);
    folder.erase(folder.find_last_of("\\/") + 1);
    return {folder + "certificats\\ca-certificates.crt", ""};
}

}  // namespace retrosig
