#include "settings/position_log.h"

#include <cerrno>
#include <cstring>

namespace retrosig {

PositionLog::~PositionLog() { Close(); }

bool PositionLog::Open(const std::string& path) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
        return false;
    }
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
