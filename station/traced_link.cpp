/*
 * Wraps a serial link so that opens, closes, failed writes and whole frames go to the trace,
 * keeping the port number given to Open for the later lines.
 */
#include "station/traced_link.h"

#include <string>

namespace retrosig {

LinkFailure TracedLink::Open(const LinkSettings& settings) {
    // Stored before opening, so the error line of a failed Open and any later close line name the
    // port.
    port_ = settings.port;
    LinkFailure failure = link_.Open(settings);
    if (failure.ok()) {
        std::string line = std::to_string(port_) + " " + link_.Device();
        if (!failure.detail.empty()) line += " (" + failure.detail + ")";
        trace_.Line("open", line);
    } else {
        trace_.Line("error", DescribeLinkFailure(port_, link_.Device(), failure));
    }
    return failure;
}

void TracedLink::Close() {
    const bool wasOpen = link_.PortOpen();
    link_.Close();
    if (wasOpen) trace_.Line("close", std::to_string(port_));
}

LinkFailure TracedLink::Output(std::span<const std::uint8_t> bytes) {
    LinkFailure failure = link_.Output(bytes);
    if (!trace_.Enabled()) return failure;
    if (!failure.ok()) trace_.Line("error", DescribeLinkFailure(port_, link_.Device(), failure));
    return failure;
}

void TracedLink::TraceFrame(std::span<const std::uint8_t> bytes) {
    if (!traceFrames_ || !trace_.Enabled()) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint8_t byte : bytes) {
        if (!hex.empty()) hex += ' ';
        // High nibble, then low: byte 0xFE becomes "FE", and bytes are joined by one space, as in
        // "FE FF 00".
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    trace_.Line("frame", hex);
}

}  // namespace retrosig
