/*
 * Keeps the click log open as a stdio stream obtained from OpenRegularForWriting. Open closes any
 * earlier file and writes the initial 0,0 record. Every Append flushes, so a write failure shows
 * at once and its reason is kept in error_.
 */
#include "settings/position_log.h"

#include <cerrno>
#include <cstring>

#include "settings/regular_file.h"

namespace retrosig {

PositionLog::~PositionLog() { Close(); }

bool PositionLog::Open(const std::string& path) {
    Close();
    file_ = OpenRegularForWriting(path, error_);
    if (file_ == nullptr) return false;
    return Append(0, 0);
}

bool PositionLog::Append(long x, long y) {
    if (file_ == nullptr) return false;
    if (std::fprintf(file_, "%ld,%ld\r\n", x, y) < 0 || std::fflush(file_) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

void PositionLog::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace retrosig
