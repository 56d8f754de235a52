#pragma once

#include <string>

namespace retrosig {

// The certificate authorities a broker's certificate is checked against when the user names
// none (mqtts:// without --mqtt-ca): a file of them or a folder of them, the other empty.
// Linux: the system's folder. Windows keeps its own in a store OpenSSL does not read: the
// program brings Debian's bundle beside itself (certificats\ca-certificates.crt).
struct SystemAuthorities {
    std::string file;
    std::string folder;
    const std::string& Name() const { return file.empty() ? folder : file; }
};

SystemAuthorities TheSystemsAuthorities();

}  // namespace retrosig
