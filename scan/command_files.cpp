#include "scan/command_files.h"

#include "settings/file_table.h"
#include "settings/regular_file.h"

namespace retrosig {
namespace {

// A FIFO left where a command file belongs would block the run before it starts, and a
// device would be emptied: only a regular file is created or cut to length 0.
std::FILE* CreateEmpty(const char* name, std::optional<SourceFault>& fault) {
    std::string detail;
    std::FILE* file = OpenRegularForWriting(name, detail);
    if (file == nullptr) {
        fault =
            SourceFault{std::string("Impossible de créer \"") + name + "\" (" + detail + ")", true};
    }
    return file;
}

}  // namespace

std::optional<SourceFault> CommandFiles::Create() {
    std::optional<SourceFault> fault;
    commands_ = CreateEmpty(files::kCommands, fault);
    if (!fault) commandsVort_ = CreateEmpty(files::kCommandsVort, fault);
    if (fault) Close();
    return fault;
}

void CommandFiles::Close() {
    if (commands_ != nullptr) std::fclose(commands_);
    if (commandsVort_ != nullptr) std::fclose(commandsVort_);
    commands_ = nullptr;
    commandsVort_ = nullptr;
}

}  // namespace retrosig
