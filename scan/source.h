#pragma once

#include <optional>
#include <string>

namespace retrosig {

// Why a source cannot start or go on, in French for the status line. A fault of the set-up
// (a settings or command file, a port another program holds) is the user's to mend; any
// other is the source's own (a module that stopped answering, a board unplugged).
struct SourceFault {
    std::string message;
    bool setUp = false;
};

// What every input source offers the scan run.
class Source {
public:
    virtual ~Source() = default;
    // Opens what the source reads. A fault means nothing is open and the run must not go on.
    virtual std::optional<SourceFault> Start() = 0;
    // Reads the inputs once and calls Report once per change found. A fault ends the run;
    // the source has then reported nothing for the failed read.
    virtual std::optional<SourceFault> Poll() = 0;
    // Closes what Start opened. Safe to call when Start failed.
    virtual void Stop() = 0;
    // When a Poll may find something new that no event brings (a latch's end, a delayed input
    // change ripe): a wait of the run ends by then. Empty when nothing is pending.
    virtual std::optional<double> NextDue() const { return std::nullopt; }
};

}  // namespace retrosig
