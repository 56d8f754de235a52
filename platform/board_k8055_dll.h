#pragma once

#include <string>

#include "scan/board.h"

namespace retrosig {

// The maker's k8055d.dll (Windows, 32-bit builds only: the library is a 32-bit __stdcall
// DLL). The library is loaded by the constructor and freed by the destructor; when it or
// one of its routines is missing, OpenDevice fails with NoLibrary. The library cannot tell
// a lost board from one whose inputs are all off, so Failure() never changes.
class K8055DllBoard final : public Board {
public:
    K8055DllBoard();
    ~K8055DllBoard() override;
    K8055DllBoard(const K8055DllBoard&) = delete;
    K8055DllBoard& operator=(const K8055DllBoard&) = delete;

    // The library and every routine the source uses were found.
    bool Loaded() const { return missing_.empty(); }

    BoardFailure OpenDevice(int cardAddress) override;
    void ClearAllDigital() override;
    void ClearAllAnalog() override;
    std::int16_t ReadDigitalChannel(int channel) override;
    void ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) override;
    void CloseDevice() override;
    const BoardFailure& Failure() const override { return failure_; }

private:
    using OpenDeviceRoutine = long(__stdcall*)(long);
    using VoidRoutine = void(__stdcall*)();
    using ReadDigitalChannelRoutine = long(__stdcall*)(long);
    using ReadAllAnalogRoutine = void(__stdcall*)(long*, long*);

    void* library_ = nullptr;  // HMODULE, kept opaque so that callers need no <windows.h>
    std::string missing_;      // the DLL or the first routine not found
    bool open_ = false;
    BoardFailure failure_;
    OpenDeviceRoutine openDevice_ = nullptr;
    VoidRoutine clearAllDigital_ = nullptr;
    VoidRoutine clearAllAnalog_ = nullptr;
    ReadDigitalChannelRoutine readDigitalChannel_ = nullptr;
    ReadAllAnalogRoutine readAllAnalog_ = nullptr;
    VoidRoutine closeDevice_ = nullptr;
};

}  // namespace retrosig
