#pragma once

#include <cstddef>
#include <string>

namespace retrosig {

// A file holding a password: read only when it is a regular file that other users (neither
// its owner nor its group) can neither read nor write, so that the secret stays between the
// user and the service. One backend per platform; on Windows the ACLs are not examined.

enum class SecretFileError {
    None,
    Missing,
    NotRegular,
    Unreadable,
    OpenToOthers,  // `detail` holds its permissions, "0644"
    TooLong,
};

struct SecretFileRead {
    SecretFileError error = SecretFileError::None;
    std::string content;
    std::string detail;
    bool ok() const { return error == SecretFileError::None; }
};

SecretFileRead ReadSecretFile(const std::string& path, std::size_t limit);

}  // namespace retrosig
