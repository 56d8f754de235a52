#include "serial/foreign_lock.h"

#include <utility>

namespace retrosig {

// Windows opens a COM port exclusively and keeps no lock file: nothing to pass by.
LockPassage::LockPassage(int fd, std::string alias, std::string why)
    : fd_(fd), alias_(std::move(alias)), why_(std::move(why)) {}
LockPassage::~LockPassage() = default;
LockPassage::LockPassage(LockPassage&& other) noexcept
    : fd_(other.fd_), alias_(std::move(other.alias_)), why_(std::move(other.why_)) {}

std::optional<LockPassage> PassForeignLock(const std::string&) { return std::nullopt; }

}  // namespace retrosig
