/*
 * Windows backend: std::filesystem::status classifies the path before stdio opens it, refusing
 * directories and other non-regular entries and reporting an absent path as Missing. Reading
 * mirrors the POSIX loop, feeding 4 KiB pieces through LeadFilter until the content passes limit
 * and then trimming it. A stream error discards everything read. Writing checks the path with
 * MayBecomeRegularFile, then opens it with fopen in wb mode, which creates or empties the file.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "settings/regular_file.h"
#include "settings/regular_file_windows.h"

namespace retrosig {

// Windows has no FIFO in the working directory to block on; a directory or a device name
// (CON, NUL, COM1) is still no settings file.
RegularFileRead ReadRegularFile(const std::string& path, std::size_t limit, FileLead lead) {
    RegularFileRead result;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        result.error = RegularFileError::Missing;
        result.detail = std::strerror(ENOENT);
        return result;
    }
    // When status itself fails for a reason other than not_found, this check is skipped and fopen
    // decides.
    if (!error && status.type() != std::filesystem::file_type::regular) {
        result.error = RegularFileError::NotRegular;
        result.detail = status.type() == std::filesystem::file_type::directory
                            ? "c'est un dossier"
                            : "ce n'est pas un fichier ordinaire";
        return result;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // errno comes from the fopen failure, so a path that vanished after the status call is
        // still reported as Missing.
        result.error = errno == ENOENT ? RegularFileError::Missing : RegularFileError::Unreadable;
        result.detail = std::strerror(errno);
        return result;
    }
    LeadFilter filter(lead);
    char buffer[4096];
    while (result.content.size() <= limit) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n == 0) break;
        filter.Append(result.content, std::string_view(buffer, n));
    }
    if (std::ferror(file)) {
        result = {};
        result.error = RegularFileError::Unreadable;
        result.detail = "erreur de lecture";
    } else if (result.content.size() > limit) {
        result.content.resize(limit);
        result.truncated = true;
    }
    std::fclose(file);
    return result;
}

bool MayBecomeRegularFile(const std::string& path, std::string& detail) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // An absent path passes, because fopen in wb mode will create it; a failed status also passes
    // and leaves fopen to report the problem.
    if (!error && status.type() != std::filesystem::file_type::regular &&
        status.type() != std::filesystem::file_type::not_found) {
        detail = status.type() == std::filesystem::file_type::directory
                     ? "c'est un dossier"
                     : "ce n'est pas un fichier ordinaire";
        return false;
    }
    return true;
}

std::FILE* OpenRegularForWriting(const std::string& path, std::string& detail) {
    if (!MayBecomeRegularFile(path, detail)) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) detail = std::strerror(errno);
    return file;
}

}  // namespace retrosig
