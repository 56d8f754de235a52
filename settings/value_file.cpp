#include "settings/value_file.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace retrosig {
namespace {

bool EndsItem(int c) { return c == ' ' || c == ',' || c == '\r' || c == '\n'; }

// The first item after any leading spaces, read one character at a time from `next` (EOF at
// the end) so that no length of spaces or zeros is ever cut off. The magnitude stops growing
// once it is out of range, so a huge file costs time but no memory and never overflows.
template <typename Next>
ValueRead ParseFirst(Next next) {
    int c = next();
    while (c == ' ') c = next();

    bool any = false;
    bool negative = false;
    bool notANumber = false;
    bool hasDigit = false;
    long magnitude = 0;
    for (bool first = true; c != EOF && !EndsItem(c); c = next(), first = false) {
        any = true;
        if (first && c == '-') {
            negative = true;
        } else if (c < '0' || c > '9') {
            notANumber = true;
        } else {
            hasDigit = true;
            if (magnitude <= 32768) magnitude = magnitude * 10 + (c - '0');
        }
    }

    ValueRead result;
    if (!any) {
        result.error = ValueFileError::Empty;
    } else if (notANumber || !hasDigit) {
        result.error = ValueFileError::NotANumber;
    } else {
        const long value = negative ? -magnitude : magnitude;
        if (value < -32768 || value > 32767) {
            result.error = ValueFileError::OutOfRange;
        } else {
            result.value = static_cast<std::int16_t>(value);
        }
    }
    return result;
}

}  // namespace

ValueRead ParseFirstValue(std::string_view content) {
    std::size_t pos = 0;
    return ParseFirst([&]() -> int {
        return pos < content.size() ? static_cast<unsigned char>(content[pos++]) : EOF;
    });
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
    result = ParseFirst([file] { return std::getc(file); });
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        result = ValueRead{};
        result.error = ValueFileError::Unreadable;
        result.detail = "erreur de lecture";
    }
    return result;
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
