/*
 * Binds the maker's DLL routines by name at construction and forwards each board call to them.
 * Every call is guarded by open_, so no routine runs before a successful OpenDevice. missing_
 * keeps the first name not found, and Loaded() and OpenDevice report it.
 */
#include "platform/board_k8055_dll.h"

#include <windows.h>

namespace retrosig {
namespace {

template <typename Routine>
void Find(HMODULE library, const char* name, Routine& routine, std::string& missing) {
    // The address goes through void* on its way to the typed routine pointer. Only the first
    // missing name is kept, yet the later lookups still run.
    routine = reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (routine == nullptr && missing.empty()) missing = name;
}

}  // namespace

K8055DllBoard::K8055DllBoard() {
    HMODULE library = LoadLibraryW(L"k8055d.dll");
    if (library == nullptr) {
        missing_ = "k8055d.dll";
        return;
    }
    // Kept even when routines are missing, so the destructor still frees the library.
    library_ = library;
    Find(library, "OpenDevice", openDevice_, missing_);
    Find(library, "ClearAllDigital", clearAllDigital_, missing_);
    Find(library, "ClearAllAnalog", clearAllAnalog_, missing_);
    Find(library, "ReadDigitalChannel", readDigitalChannel_, missing_);
    Find(library, "ReadAllAnalog", readAllAnalog_, missing_);
    Find(library, "CloseDevice", closeDevice_, missing_);
}

K8055DllBoard::~K8055DllBoard() {
    CloseDevice();
    if (library_ != nullptr) FreeLibrary(static_cast<HMODULE>(library_));
}

BoardFailure K8055DllBoard::OpenDevice(int cardAddress) {
    CloseDevice();
    if (!Loaded()) return {BoardError::NoLibrary, missing_};
    // The library answers the card address it opened, or -1 when no board answers there.
    if (openDevice_(cardAddress) < 0) return {BoardError::NotFound, {}};
    open_ = true;
    return {};
}

void K8055DllBoard::ClearAllDigital() {
    if (open_) clearAllDigital_();
}

void K8055DllBoard::ClearAllAnalog() {
    if (open_) clearAllAnalog_();
}

std::int16_t K8055DllBoard::ReadDigitalChannel(int channel) {
    if (!open_) return 0;
    // A C boolean in the low byte; the rest of the register is whatever was there.
    return (readDigitalChannel_(channel) & 0xFF) != 0 ? 1 : 0;
}

void K8055DllBoard::ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) {
    long first = 0;
    long second = 0;
    // While closed, both values stay at the 0 they were given.
    if (open_) readAllAnalog_(&first, &second);
    data1 = static_cast<std::int32_t>(first);
    data2 = static_cast<std::int32_t>(second);
}

void K8055DllBoard::CloseDevice() {
    // open_ becomes true only once every routine was found, so closeDevice_ is never null here.
    if (open_) closeDevice_();
    open_ = false;
}

}  // namespace retrosig
