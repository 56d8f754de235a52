#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace retrosig {

// The file the kept reports' journal lives in. It is only ever read whole at start and
// replaced whole afterwards: a replacement is written beside it, synced, and renamed over it
// (then the folder is synced), so a crash leaves either the old content or the new one, never
// a mix. One backend per platform; each maps its OS's errors to JournalError in one place.

enum class JournalError {
    None,
    DiskFull,    // no space, or the quota
    ReadOnly,    // a read-only file system, or no permission
    NotRegular,  // the name holds a folder, a device, a FIFO...
    Other,       // `detail` holds the OS's words
};

struct JournalFault {
    JournalError error = JournalError::None;
    std::string detail;
    bool ok() const { return error == JournalError::None; }
};

// "… : disque plein (…)" and so on: the French words of a fault, in one place.
std::string DescribeJournalFault(const JournalFault& fault);

struct JournalRead {
    std::string bytes;       // the first bytes of the file, at most what was asked
    std::uint64_t size = 0;  // the whole file's size
    JournalFault fault;
};

class JournalFile {
public:
    virtual ~JournalFile() = default;
    // A file that does not exist reads as empty.
    virtual JournalRead Read(std::size_t atMost) = 0;
    // Empty bytes remove the file.
    virtual JournalFault Replace(std::string_view bytes) = 0;
};

// Nothing is opened until the first Read or Replace.
std::unique_ptr<JournalFile> MakeJournalFile(const std::string& path);

}  // namespace retrosig
