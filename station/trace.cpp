#include "station/trace.h"

#include <string>

namespace retrosig {

// The line is built first and written with one call: a frame's line must not cost a write per
// character between the two copies of the frame, and lines never interleave.
void Trace::Line(std::string_view kind, std::string_view text) {
    if (!enabled_) return;
    std::string line;
    line.reserve(kind.size() + text.size() + 4);
    line.append(kind);
    line.append(": ");
    for (char c : text) {
        if (c == '\r') {
            line.append("\\r");
        } else if (c == '\n') {
            line.append("\\n");
        } else {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

}  // namespace retrosig
