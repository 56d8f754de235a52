#pragma once

#include <cstdio>
#include <string_view>

namespace retrosig {

// `--trace`: one line per event on standard error ("status: ...", "frame: ...",
// "open: ...", "close: ...", "error: ..."). Silent when disabled.
class Trace {
public:
    explicit Trace(bool enabled, std::FILE* out = stderr) : enabled_(enabled), out_(out) {}

    bool Enabled() const { return enabled_; }
    // Line breaks inside `text` are written as \r and \n so one event stays one line.
    void Line(std::string_view kind, std::string_view text);

private:
    bool enabled_;
    std::FILE* out_;
};

}  // namespace retrosig
