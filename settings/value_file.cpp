#include "settings/value_file.h"

#include <sys/stat.h>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace retrosig {
namespace {

// The first record never needs more than this to find its first item; a settings file
// holding megabytes of junk is read no further.
constexpr std::size_t kReadLimit = 4096;

bool EndsItem(char c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; }

}  // namespace

ValueRead ParseFirstValue(std::string_view content) {
    std::size_t pos = 0;
    while (pos < content.size() && content[pos] == ' ') ++pos;
    std::size_t end = pos;
    while (end < content.size() && !EndsItem(content[end])) ++end;
    const std::string_view item = content.substr(pos, end - pos);

    ValueRead result;
    if (item.empty()) {
        result.error = ValueFileError::Empty;
        return result;
    }
    const std::string_view digits = item.front() == '-' ? item.substr(1) : item;
    if (digits.empty()) {
        result.error = ValueFileError::NotANumber;
        return result;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            result.error = ValueFileError::NotANumber;
            return result;
        }
    }
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (ec == std::errc::result_out_of_range || value < -32768 || value > 32767) {
        result.error = ValueFileError::OutOfRange;
        return result;
    }
    if (ec != std::errc() || ptr != item.data() + item.size()) {
        result.error = ValueFileError::NotANumber;
        return result;
    }
    result.value = static_cast<std::int16_t>(value);
    return result;
}

ValueRead ReadValueFile(const std::string& path) {
    ValueRead result;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        result.error = errno == ENOENT ? ValueFileError::Missing : ValueFileError::Unreadable;
        result.detail = std::strerror(errno);
        return result;
    }
    if (S_ISDIR(info.st_mode)) {
        result.error = ValueFileError::Unreadable;
        result.detail = "c'est un dossier";
        return result;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        result.error = errno == ENOENT ? ValueFileError::Missing : ValueFileError::Unreadable;
        result.detail = std::strerror(errno);
        return result;
    }
    char buffer[kReadLimit];
    const std::size_t length = std::fread(buffer, 1, sizeof buffer, file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        result.error = ValueFileError::Unreadable;
        result.detail = "erreur de lecture";
        return result;
    }
    return ParseFirstValue(std::string_view(buffer, length));
}

ValueWrite WriteValueFile(const std::string& path, int value) {
    ValueWrite result;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        result.error = ValueFileError::WriteFailed;
        result.detail = std::strerror(errno);
        return result;
    }
    char record[16];
    const int length = std::snprintf(record, sizeof record, "%d\r\n", value);
    const bool written = std::fwrite(record, 1, static_cast<std::size_t>(length), file) ==
                         static_cast<std::size_t>(length);
    const int saved_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        result.error = ValueFileError::WriteFailed;
        result.detail = std::strerror(written ? errno : saved_errno);
    }
    return result;
}

std::string DescribeValueFileError(std::string_view file, ValueFileError error,
                                   std::string_view detail) {
    std::string text = "Fichier \"";
    text += file;
    text += "\" : ";
    switch (error) {
        case ValueFileError::None:
            text += "correct";
            break;
        case ValueFileError::Missing:
            text += "introuvable";
            break;
        case ValueFileError::Unreadable:
            text += "illisible";
            break;
        case ValueFileError::Empty:
            text += "vide, aucun nombre";
            break;
        case ValueFileError::NotANumber:
            text += "ne contient pas un nombre entier";
            break;
        case ValueFileError::OutOfRange:
            text += "nombre hors de -32768..32767";
            break;
        case ValueFileError::WriteFailed:
            text += "écriture impossible";
            break;
    }
    if (!detail.empty() &&
        (error == ValueFileError::Unreadable || error == ValueFileError::WriteFailed)) {
        text += " (";
        text += detail;
        text += ")";
    }
    return text;
}

}  // namespace retrosig
