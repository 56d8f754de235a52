#include "scan/command_files.h"

#include <cerrno>
#include <cstring>

#include "settings/file_table.h"

namespace retrosig {
namespace {

std::FILE* CreateEmpty(const char* name, std::optional<SourceFault>& fault) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
        fault = SourceFault{std::string("Impossible de créer \"") + name + "\" (" +
                            std::strerror(errno) + ")"};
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
