#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "scan/source.h"

namespace retrosig {

// "commandes.txt" and "commandes vort.txt": created empty when a run is set up, held open
// and never written, closed when it shuts down.
class CommandFiles {
public:
    CommandFiles() = default;
    ~CommandFiles() { Close(); }
    CommandFiles(const CommandFiles&) = delete;
    CommandFiles& operator=(const CommandFiles&) = delete;

    // Creates both files. On a fault neither stays open.
    std::optional<SourceFault> Create();
    void Close();

private:
    std::FILE* commands_ = nullptr;
    std::FILE* commandsVort_ = nullptr;
};

}  // namespace retrosig
