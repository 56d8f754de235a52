/*
 * Opens and reads the monitor's serial line on Windows, where a MonitorLine holds a HANDLE cast to
 * an integer. OpenMonitorLine sets 9600 baud 8N1 with no flow control and zeroed timeouts.
 * ReadMonitorLine sets its own timeouts before every read, so those set at open never govern a
 * read. The pseudo-terminal call only reports that there is none.
 */
#include <windows.h>

#include <cstdio>

#include "monitor/monitor_line.h"

namespace retrosig {

namespace {

MonitorLine Fail(const std::string& what) {
    std::fprintf(stderr, "retrosig-monitor : %s (erreur Windows %lu)\n", what.c_str(),
                 GetLastError());
    return -1;
}

}  // namespace

MonitorLine OpenMonitorLine(const std::string& device) {
    // COM10 and above are reached only through the device namespace.
    const std::string path = device.starts_with("\\\\.\\") ? device : "\\\\.\\" + device;
    // Share mode 0 opens the port exclusively, so a port already open elsewhere fails here.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return Fail("impossible d'ouvrir " + device);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    // GetCommState fills dcb from the port's current settings, so only the fields set below
    // change.
    if (!GetCommState(handle, &dcb)) {
        CloseHandle(handle);
        return Fail("réglages refusés par " + device);
    }
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    // DTR and RTS are raised and left on, while neither they, CTS, DSR nor XON/XOFF hold back
    // sending.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    if (!SetCommState(handle, &dcb) || !SetCommTimeouts(handle, &timeouts)) {
        CloseHandle(handle);
        return Fail("réglages refusés par " + device);
    }
    return reinterpret_cast<MonitorLine>(handle);
}

MonitorLine OpenMonitorPty() {
    std::fputs("retrosig-monitor : Windows n'a pas de pseudo-terminal, donnez un port (COM5)\n",
               stderr);
    return -1;
}

long ReadMonitorLine(MonitorLine line, std::uint8_t* bytes, std::size_t size, int timeoutMs) {
    HANDLE handle = reinterpret_cast<HANDLE>(line);
    // Whatever has come at once, else the first bytes within the time limit.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs);
    DWORD got = 0;
    // Timeouts are set again on each call because timeoutMs may differ between calls.
    if (!SetCommTimeouts(handle, &timeouts) ||
        !ReadFile(handle, bytes, static_cast<DWORD>(size), &got, nullptr))
        return Fail("port perdu");
    // A read that times out still succeeds with got at 0, which the caller takes as nothing having
    // come.
    return static_cast<long>(got);
}

}  // namespace retrosig
