#include "settings/value_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/decimal.h"
#include "settings/regular_file.h"

namespace retrosig {
namespace {

// Editors may open a file with a UTF-8 byte-order mark; a tab is as good as a space.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

// The first item after any leading blanks: however many blanks or zeros come first, nothing
// is cut off, and a huge number costs time but never overflows.
ValueRead ParseItem(std::string_view content) {
    const std::size_t start = std::min(content.find_first_not_of(kBlanks), content.size());
    const std::size_t end = std::min(content.find_first_of(" \t,\r\n", start), content.size());
    const std::string_view item = content.substr(start, end - start);

    ValueRead result;
    if (item.empty()) {
        result.error = ValueFileError::Empty;
        return result;
    }
    const bool negative = item.front() == '-';
    const std::string_view digits = negative ? item.substr(1) : item;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        result.error = ValueFileError::NotANumber;
        return result;
    }
    const std::optional<long> magnitude = ParseDecimal(digits, negative ? 32768 : 32767);
    if (!magnitude) {
        result.error = ValueFileError::OutOfRange;
        return result;
    }
    result.value = static_cast<std::int16_t>(negative ? -*magnitude : *magnitude);
    return result;
}

}  // namespace

ValueRead ParseFirstValue(std::string_view content) {
    if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
    return ParseItem(content);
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
