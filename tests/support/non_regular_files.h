#pragma once

// Things a user may leave where a settings or simulation file belongs (POSIX), and the words
// the tool's error must use for each.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>

namespace retrosig::test {

struct NonRegularFile {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* named;  // what the error calls it
};

inline void MakeFifo(const std::filesystem::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}
inline void MakeZero(const std::filesystem::path& path) {
    std::filesystem::create_symlink("/dev/zero", path);
}
inline void MakeDirectory(const std::filesystem::path& path) {
    std::filesystem::create_directory(path);
}
inline void MakeSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays
}

inline const NonRegularFile kNonRegularFiles[] = {
    {"Fifo", MakeFifo, "c'est un tube nommé (FIFO), pas un fichier"},
    {"DevZero", MakeZero, "c'est un périphérique, pas un fichier"},
    {"Directory", MakeDirectory, "c'est un dossier"},
    {"Socket", MakeSocket, "c'est une socket, pas un fichier"},
};

// Rows print as their names in test listings.
inline void PrintTo(const NonRegularFile& row, std::ostream* out) { *out << row.name; }

}  // namespace retrosig::test
