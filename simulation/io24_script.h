#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace retrosig {

// What a simulated IO24 module answers, written as text ("io24-sim.txt", or a file a test
// or the bench hands the module). Each line that is not blank holds one state ('#' starts a
// comment):
//
//   10000000 00000000    inputs 1..16 as 0/1, input 1 first (here input 1 on); spaces are
//                        free, and inputs 17..24 may follow
//   FE FF 00             the reply's bytes themselves, in hex: any count, so "FE FF" is a
//                        short reply and "00 FE FF 00" a stray byte before one
//   muet                 the module does not answer
//
// A state may say how long it holds: "x5" for five requests, "2s" or "250ms" for that long;
// otherwise one request. The states play in order and the last one holds for ever, unless a
// line "boucle" asks for the whole to start again after it.
struct Io24Step {
    std::vector<std::uint8_t> reply;     // empty: the module stays silent
    std::chrono::microseconds delay{0};  // between the request and the reply
    long requests = 0;                   // holds for this many requests; 0: see `lasts`
    std::chrono::microseconds lasts{0};  // or this long; neither: one request
};

struct Io24Script {
    std::vector<Io24Step> steps;
    bool loop = false;
};

// The reply of a module whose inputs `on` are on (bit 0 input 1): each byte inverted, as the
// module sends them.
std::vector<std::uint8_t> Io24Reply(std::uint32_t on);

// The script `text` holds, or why not, in French ("ligne 2 : ...").
struct Io24ScriptRead {
    std::optional<Io24Script> script;
    std::string problem;
};
Io24ScriptRead ReadIo24Script(std::string_view text);

}  // namespace retrosig
