#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace retrosig {

// The few hidapi calls the VM110 driver makes, so that the driver can be tested without a
// board. One device at a time; every call comes from the window's thread.
class HidTransport {
public:
    virtual ~HidTransport() = default;

    // True when a device with these ids is attached (hid_enumerate found it).
    virtual bool Attached(std::uint16_t vendor, std::uint16_t product) = 0;
    // hid_open of the first device with these ids. False leaves nothing open.
    virtual bool Open(std::uint16_t vendor, std::uint16_t product) = 0;
    virtual void Close() = 0;
    // hid_write: `report` starts with the report number. Bytes written, or -1.
    virtual int Write(std::span<const std::uint8_t> report) = 0;
    // hid_read_timeout: one input report into `into`. Bytes read, 0 when none came within
    // `timeoutMs` (0: none queued right now), or -1 when the device failed.
    virtual int Read(std::span<std::uint8_t> into, int timeoutMs) = 0;
    // hidapi's words about the last failed call, in UTF-8; may be empty.
    virtual std::string LastError() = 0;
};

// The transport over hidapi. It owns hidapi's set-up (hid_init .. hid_exit), so at most one
// may exist at a time in a process.
std::unique_ptr<HidTransport> MakeHidapiTransport();

}  // namespace retrosig
