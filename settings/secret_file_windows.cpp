#include "settings/regular_file.h"
#include "settings/secret_file.h"

namespace retrosig {

// The ACLs of a Windows file are not examined: the file is read like any settings file.
SecretFileRead ReadSecretFile(const std::string& path, std::size_t limit) {
    const RegularFileRead file = ReadRegularFile(path, limit);
    SecretFileRead result;
    result.detail = file.detail;
    switch (file.error) {
        case RegularFileError::None:
            result.error = file.truncated ? SecretFileError::TooLong : SecretFileError::None;
            break;
        case RegularFileError::Missing:
            result.error = SecretFileError::Missing;
            break;
        case RegularFileError::NotRegular:
            result.error = SecretFileError::NotRegular;
            break;
        case RegularFileError::Unreadable:
            result.error = SecretFileError::Unreadable;
            break;
    }
    if (result.ok()) result.content = file.content;
    return result;
}

}  // namespace retrosig
