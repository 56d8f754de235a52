#pragma once

#include <cstdio>
#include <string>

namespace retrosig {

// "temp.txt": emptied at start-up with the record "0,0", then one "x,y" record per click.
// The file stays open for the window's life; every record is flushed to the OS as it is
// written, so a killed process loses nothing.
class PositionLog {
public:
    PositionLog() = default;
    ~PositionLog();
    PositionLog(const PositionLog&) = delete;
    PositionLog& operator=(const PositionLog&) = delete;

    // Creates or empties the file and writes "0,0". False (with Error()) if it cannot.
    bool Open(const std::string& path);
    bool Append(long x, long y);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    const std::string& Error() const { return error_; }

private:
    std::FILE* file_ = nullptr;
    std::string error_;
};

}  // namespace retrosig
