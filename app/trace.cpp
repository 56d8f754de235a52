#include "app/trace.h"

namespace retrosig {

// Writes one "kind: text" line to out_ when enabled, with CR and LF shown as \r and \n, and
// flushes after each event.
void Trace::Line(std::string_view kind, std::string_view text) {
    if (!enabled_) return;
    std::fwrite(kind.data(), 1, kind.size(), out_);
    std::fputs(": ", out_);
    for (char c : text) {
        if (c == '\r') {
            std::fputs("\\r", out_);
        } else if (c == '\n') {
            std::fputs("\\n", out_);
        } else {
            std::fputc(c, out_);
        }
    }
    std::fputc('\n', out_);
    std::fflush(out_);
}

}  // namespace retrosig
