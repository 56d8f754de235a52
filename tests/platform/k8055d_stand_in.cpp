// A stand-in for the board maker's k8055d.dll, written for the tests: the routines the tool
// loads, by the same names and calling convention, over a board whose state the test sets
// through StandInSet. Its reads leave junk in the bits above a C boolean, as a library
// built by another compiler may.
#include <windows.h>

namespace {

long boardAddress = 2;
long inputs = 0;  // bit 0 is input 1
long analog1 = 0;
long analog2 = 0;
long openAddress = -1;
long closes = 0;

}  // namespace

extern "C" {

__declspec(dllexport) long __stdcall OpenDevice(long cardAddress) {
    if (cardAddress != boardAddress) return -1;
    openAddress = cardAddress;
    return cardAddress;
}

__declspec(dllexport) void __stdcall CloseDevice() {
    openAddress = -1;
    ++closes;
}

__declspec(dllexport) void __stdcall ClearAllDigital() { inputs = 0; }

__declspec(dllexport) void __stdcall ClearAllAnalog() { analog1 = analog2 = 0; }

__declspec(dllexport) long __stdcall ReadDigitalChannel(long channel) {
    const long on = (inputs >> (channel - 1)) & 1;
    return 0x5A5A00 | on;
}

__declspec(dllexport) void __stdcall ReadAllAnalog(long* data1, long* data2) {
    *data1 = analog1;
    *data2 = analog2;
}

// The test's side: the board's state, and what the tool did with it.
__declspec(dllexport) void StandInSet(long address, long newInputs, long newAnalog1,
                                      long newAnalog2) {
    boardAddress = address;
    inputs = newInputs;
    analog1 = newAnalog1;
    analog2 = newAnalog2;
}

__declspec(dllexport) long StandInOpenAddress() { return openAddress; }

__declspec(dllexport) long StandInCloses() { return closes; }

}  // extern "C"
