#pragma once

#include <hidapi.h>

#include <string>

namespace retrosig {

// The hidapi functions the board's transport calls. Where the program brings hidapi with it
// (Windows) they are linked in; elsewhere they come from the system's library, loaded at the
// first look for a board, so that a program watching another source never loads hidapi nor
// libusb, nor lets them probe the USB devices.
struct HidapiCalls {
    decltype(&hid_init) init;
    decltype(&hid_exit) exit;
    decltype(&hid_enumerate) enumerate;
    decltype(&hid_free_enumeration) freeEnumeration;
    decltype(&hid_open) open;
    decltype(&hid_close) close;
    decltype(&hid_write) write;
    decltype(&hid_read_timeout) readTimeout;
    decltype(&hid_error) error;
};

// The calls, or null with `whyNot` in French when hidapi cannot be had. Loads once.
const HidapiCalls* LoadHidapi(std::string& whyNot);

}  // namespace retrosig
