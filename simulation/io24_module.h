#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "simulation/io24_script.h"

namespace retrosig {

// What a client sends to ask the module for its inputs.
inline constexpr std::array<std::uint8_t, 3> kIo24Request{'a', 'b', 'c'};

// The IO24 module itself, whatever carries its bytes: it finds each request "abc" in what
// it receives and answers it with the state its script is in at that moment. Not thread-safe.
class Io24Module {
public:
    explicit Io24Module(Io24Script script = {}) { Play(std::move(script)); }

    // Starts `script` over: the next request takes its first state. With no state the
    // module stays silent.
    void Play(Io24Script script);
    // Bytes as they come off the line: how many whole requests they end.
    int Receive(std::span<const std::uint8_t> bytes);
    // The state that answers a request made at `now` (seconds on a steady clock); null when
    // the script has none.
    const Io24Step* Answer(double now);

private:
    bool StepOver(double now) const;

    Io24Script script_;
    std::size_t at_ = 0;
    long taken_ = 0;       // requests the current state has answered
    double since_ = -1;    // when it began; negative: at its first request
    std::string partial_;  // the start of a request still coming
};

// The states a file holds: read anew for each request, so that whoever edits it steers the
// module. A script starts over whenever the file's content changes; a missing file is a
// module with every input off; a file that cannot be read (caught half-saved, a typing slip)
// leaves the module as it was.
class Io24ScriptFile {
public:
    explicit Io24ScriptFile(std::string path) : path_(std::move(path)) {}

    // Reads the file and gives `module` its script when it changed. False when something
    // other than a regular file stands in its place (`Problem()` says what, in French).
    bool Refresh(Io24Module& module);
    const std::string& Path() const { return path_; }
    const std::string& Problem() const { return problem_; }

private:
    std::string path_;
    std::string content_;
    bool read_ = false;
    std::string problem_;
};

}  // namespace retrosig
