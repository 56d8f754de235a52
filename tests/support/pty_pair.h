#pragma once

#include <termios.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace retrosig::test {

// A pseudo-terminal pair standing in for a serial cable: the code under test opens the
// slave device, the test plays the far end on the master. The slave is raw, so bytes pass
// unchanged. The fixture holds a slave fd of its own so that master reads never see EIO
// merely because the code under test closed its end.
class PtyPair {
public:
    PtyPair();  // throws std::runtime_error when the OS gives no pty
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int MasterFd() const { return master_; }
    // The fixture's own slave descriptor, opened before any code under test could take the
    // tty exclusively (QSerialPort does: later opens fail with EBUSY unless root).
    int SlaveFd() const { return slave_; }

    // Reads until `count` bytes came or the timeout passed; returns what came.
    std::vector<std::uint8_t> ReadMaster(std::size_t count, std::chrono::milliseconds timeout);
    // Reads whatever arrives until the line stays quiet for `quiet`.
    std::vector<std::uint8_t> DrainMaster(std::chrono::milliseconds quiet);
    // Writes every byte on the master (blocking); false on error.
    bool WriteMaster(std::span<const std::uint8_t> bytes);
    // The slave's current terminal settings, as the code under test left them.
    termios SlaveSettings() const;

    // Pulls the cable: closes the master, so the slave side hangs up.
    void Unplug();
    // A symlink to the slave in a private directory, removed with the fixture.
    std::string MakeSymlink(const std::string& name);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::filesystem::path linkDir_;
};

}  // namespace retrosig::test
