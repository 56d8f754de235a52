#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "serial/link_error.h"

namespace retrosig {

// How a link is set up when it opens. Every link runs at 9600 baud, 8 data bits, no parity,
// 1 stop bit. The window's links add RTS/CTS flow control with RTS held on; the IO24 link
// keeps the stored defaults (no flow control, RTS off, DTR on).
struct LinkSettings {
    int port = 1;
    bool rtsCtsHandshake = false;
};

inline LinkSettings WindowLinkSettings(int port) { return {port, true}; }
inline LinkSettings Io24LinkSettings(int port) { return {port, false}; }

// Bytes counted over a link's whole life (Open does not reset them). `queued` counts what
// Output accepted, `taken` what of that the OS has taken. Close discards what the OS has not
// taken: `queued` falls back to `taken`, and the next Output counts on from there. So the
// bytes of an Output that ended at byte E were taken once taken >= E, and discarded if queued
// ever falls below E while taken is still short of it.
struct LinkProgress {
    std::uint64_t queued = 0;
    std::uint64_t taken = 0;
};

// One serial port. Single-threaded: all calls come from the window's thread.
class SerialLink {
public:
    virtual ~SerialLink() = default;

    // PortOpen = true. On failure the link stays closed and the failure says why.
    virtual LinkFailure Open(const LinkSettings& settings) = 0;
    // PortOpen = false. Queued bytes are given to the OS first (bounded wait).
    virtual void Close() = 0;
    virtual bool PortOpen() const = 0;
    // The device the port number was resolved to at the last Open, for messages and traces.
    virtual std::string Device() const = 0;

    // Queues `bytes` whole, or not at all once the link has failed or stalled, and hands the
    // OS what it takes now. Queued bytes are never dropped while the link is open: they go
    // on to the OS as it takes them. A port that takes no byte for 1 s while bytes wait is
    // Stalled (Failure()); that clears once the queue has drained.
    virtual LinkFailure Output(std::span<const std::uint8_t> bytes) = 0;
    // Received bytes waiting to be taken.
    virtual std::size_t InBufferCount() = 0;
    // Received bytes the link already holds, not taken yet, without asking the OS: what came
    // along with the bytes a ReadExactly took.
    virtual std::size_t Held() const = 0;
    // Takes every waiting byte, oldest first; copies up to into.size() of them and drops the
    // rest. Returns how many were waiting.
    virtual std::size_t Input(std::span<std::uint8_t> into) = 0;
    // Blocks until more bytes arrive or the timeout passes. Runs no window events.
    virtual void WaitForInput(std::chrono::microseconds timeout) = 0;
    // Takes exactly into.size() bytes, oldest first: blocks until that many have come or the
    // timeout passes, and returns how many it took (fewer only on a timeout or a failure).
    // Once the timeout has passed, what the OS holds is still looked at once without waiting,
    // so bytes that came in time count even when the caller's thread ran late (a zero timeout
    // is that look alone). Bytes that came with them stay waiting. Runs no window events.
    virtual std::size_t ReadExactly(std::span<std::uint8_t> into,
                                    std::chrono::microseconds timeout) = 0;

    virtual LinkProgress Progress() const = 0;

    // Set when the link failed while open (device lost, write refused); cleared by Open.
    virtual const LinkFailure& Failure() const = 0;
};

}  // namespace retrosig
