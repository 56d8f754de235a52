#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace retrosig {

// What a settings file may hold before its first item without it counting towards a reader's
// size bound: a mark at the very start (kept, so the parser sees it), then a run of blanks of
// any length, kept as its last blank alone (so no length of them costs memory, and what
// follows them is never taken for the start of the file).
struct FileLead {
    std::string_view mark;
    std::string_view blanks;
};

// Appends a file's bytes, read in pieces, to `content`, its lead shortened. A mark cut
// between two pieces is not recognised; regular files give it whole in the first.
class LeadFilter {
public:
    explicit LeadFilter(FileLead lead) : lead_(lead) {}

    void Append(std::string& content, std::string_view piece) {
        if (first_) {
            first_ = false;
            if (!lead_.mark.empty() && piece.starts_with(lead_.mark)) {
                content.append(lead_.mark);
                piece.remove_prefix(lead_.mark.size());
            }
        }
        if (inLead_) {
            const std::size_t start = piece.find_first_not_of(lead_.blanks);
            if (start == std::string_view::npos) {
                if (!piece.empty()) lastBlank_ = piece.back();
                return;
            }
            if (start > 0) lastBlank_ = piece[start - 1];
            if (lastBlank_ != '\0') content.push_back(lastBlank_);
            inLead_ = false;
            piece.remove_prefix(start);
        }
        content.append(piece);
    }

private:
    FileLead lead_;
    bool first_ = true;
    bool inLead_ = true;
    char lastBlank_ = '\0';  // the last blank dropped so far, if any
};

}  // namespace retrosig
