#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "settings/file_lead.h"

namespace retrosig {

// Reads a settings or simulation file only if it is a regular file. Opening never blocks: a
// FIFO with no writer, a device, a socket or a directory is refused at once, named in
// `detail` ("c'est un tube nommé (FIFO)", ...). At most `limit` bytes are kept, not counting
// the blanks of `lead` (see file_lead.h), which are dropped; `truncated` says the file held
// more. One backend per platform.

enum class RegularFileError {
    None,
    Missing,     // no such file
    NotRegular,  // a directory, FIFO, device or socket
    Unreadable,  // permissions, I/O error
};

struct RegularFileRead {
    RegularFileError error = RegularFileError::None;
    std::string content;
    bool truncated = false;
    std::string detail;  // the OS's reason or the kind of file found
    bool ok() const { return error == RegularFileError::None; }
};

RegularFileRead ReadRegularFile(const std::string& path, std::size_t limit, FileLead lead = {});

// Creates or empties `path` for writing, only if it is (or becomes) a regular file, without
// blocking on a FIFO. nullptr with `detail` set when it cannot. The caller closes the file.
std::FILE* OpenRegularForWriting(const std::string& path, std::string& detail);

}  // namespace retrosig
