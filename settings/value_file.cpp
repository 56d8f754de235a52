#include "settings/value_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "settings/regular_file.h"

namespace retrosig {
namespace {

// Editors may open a file with a UTF-8 byte-order mark; a tab is as good as a space.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool EndsItem(int c) { return IsBlank(c) || c == ',' || c == '\r' || c == '\n'; }

// The first item after any leading blanks, read one character at a time from `next` (EOF at
// the end) so that no length of blanks or zeros is ever cut off. The magnitude stops growing
// once it is out of range, so a huge file costs time but no memory and never overflows.
template <typename Next>
ValueRead ParseFirst(Next next) {
    int c = next();
    while (IsBlank(c)) c = next();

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
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    std::size_t pos = 0;
    return ParseFirst([&]() -> int {
        return pos < content.size() ? static_cast<unsigned char>(content[pos++]) : EOF;
    });
}

ValueRead ReadValueFile(const std::string& path) {
    // A settings file holds a few bytes; this bound only keeps a runaway file from costing
    // memory and time, and is far above any first item a person writes. Blanks before the
    // item are not counted: however many there are, the item itself is what is bounded.
    constexpr std::size_t kLimit = 64 * 1024;
    ValueRead result;
    const RegularFileRead file = ReadRegularFile(path, kLimit, {kByteOrderMark, kBlanks});
    if (!file.ok()) {
        result.error = file.error == RegularFileError::Missing ? ValueFileError::Missing
                                                               : ValueFileError::Unreadable;
        result.detail = file.detail;
        return result;
    }
    std::string_view content = file.content;
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    const std::size_t start = content.find_first_not_of(kBlanks);
    if (file.truncated && (start == std::string_view::npos ||
                           content.find_first_of(" \t,\r\n", start) == std::string_view::npos)) {
        result.error = ValueFileError::Unreadable;
        result.detail = "premier élément trop long (plus de 64 Kio)";
        return result;
    }
    return ParseFirstValue(file.content);
}

ValueWrite WriteValueFile(const std::string& path, int value) {
    ValueWrite result;
    std::FILE* file = OpenRegularForWriting(path, result.detail);
    if (file == nullptr) {
        result.error = ValueFileError::WriteFailed;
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
