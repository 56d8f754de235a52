/*
 * Backs a LogFile with a FakeDisk held by shared pointer, so a test can still inspect and adjust
 * the disk after the file is handed away. Write appends what fits in `room` and reports the
 * shortfall as `fault`, TruncateTo gives room back as it shortens content, and Place reports the
 * disk's configured place.
 */
#pragma once

// The log-file seam's fake (probe/log_file.h), for the position log's tests.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "probe/log_file.h"

namespace retrosig::test {

// A disk with `room` bytes left: it takes what fits and refuses the rest with `fault`.
struct FakeDisk {
    std::string content;
    // Unlimited by default; a test lowers it so that a write falls short.
    std::size_t room = std::numeric_limits<std::size_t>::max();
    LogFileError fault = LogFileError::DiskFull;
    std::string detail = "No space left on device";
    LogPlace place = LogPlace::Named;
    // Counts every Write call, including those that take nothing.
    int writes = 0;
    bool refusesTruncation = false;
};

class FakeLogFile final : public LogFile {
public:
    explicit FakeLogFile(std::shared_ptr<FakeDisk> disk) : disk_(std::move(disk)) {}
    LogWrite Write(std::string_view bytes) override {
        ++disk_->writes;
        LogWrite result;
        // With room 3 and five bytes, three are appended, room drops to 0, and the result carries
        // fault and detail.
        result.taken = std::min(bytes.size(), disk_->room);
        disk_->content.append(bytes.substr(0, result.taken));
        disk_->room -= result.taken;
        if (result.taken < bytes.size()) {
            result.error = disk_->fault;
            result.detail = disk_->detail;
        }
        return result;
    }
    LogPlace Place() const override { return disk_->place; }
    LogWrite TruncateTo(std::uint64_t length) override {
        LogWrite result;
        // A refused truncation leaves content and room untouched.
        if (disk_->refusesTruncation) {
            result.error = LogFileError::InputOutput;
            result.detail = "Input/output error";
        } else if (length < disk_->content.size()) {
            disk_->room += disk_->content.size() - length;
            disk_->content.resize(length);
        }
        return result;
    }

private:
    std::shared_ptr<FakeDisk> disk_;
};

}  // namespace retrosig::test
