#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace retrosig {

// A settings file: decimal integers separated by commas, each record ended by CR LF.
// Reading takes the first item as a 16-bit signed integer, after an optional UTF-8
// byte-order mark and any spaces or tabs; writing replaces the whole file with one record.
// Both open and close the file within the call.

enum class ValueFileError {
    None,
    Missing,      // no such file
    Unreadable,   // exists but cannot be read (permissions, a directory, I/O error)
    Empty,        // no item before the end of the first record
    NotANumber,   // the first item is not a whole decimal number
    OutOfRange,   // outside -32768..32767
    WriteFailed,  // cannot be created or written
};

struct ValueRead {
    std::int16_t value = 0;
    ValueFileError error = ValueFileError::None;
    std::string detail;  // the OS's reason, when there is one
    bool ok() const { return error == ValueFileError::None; }
};

struct ValueWrite {
    ValueFileError error = ValueFileError::None;
    std::string detail;
    bool ok() const { return error == ValueFileError::None; }
};

// Parses the first item of a file's content, as the reader does.
ValueRead ParseFirstValue(std::string_view content);

ValueRead ReadValueFile(const std::string& path);

// Replaces the file by exactly "<value>\r\n".
ValueWrite WriteValueFile(const std::string& path, int value);

// French sentence naming the file and what is wrong with it, for the status line.
std::string DescribeValueFileError(std::string_view file, ValueFileError error,
                                   std::string_view detail = {});

}  // namespace retrosig
