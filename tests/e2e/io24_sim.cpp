// Plays an IO24 module on a pseudo-terminal for the end-to-end tests. Prints
// "device: /dev/pts/N", then answers every "abc" with the same reply (hex bytes on the command
// line, FE FF 00 by default: input 1 on) and prints "served" once the first reply is out.
// With --delay=MS each reply leaves MS milliseconds after its request, as a slow module's
// would. Runs until killed. Usage: io24-sim [--delay=MS] [HEX...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_pair.h"

int main(int argc, char* argv[]) {
    std::vector<std::uint8_t> reply = {0xFE, 0xFF, 0x00};
    std::chrono::milliseconds delay{0};
    int first = 1;
    if (argc > 1 && std::strncmp(argv[1], "--delay=", 8) == 0) {
        delay = std::chrono::milliseconds(std::atoi(argv[1] + 8));
        first = 2;
    }
    if (argc > first) {
        reply.clear();
        for (int i = first; i < argc; ++i)
            reply.push_back(static_cast<std::uint8_t>(std::strtoul(argv[i], nullptr, 16)));
    }
    retrosig::test::PtyPair line;
    std::printf("device: %s\n", line.SlavePath().c_str());
    std::fflush(stdout);

    std::string received;
    bool served = false;
    for (;;) {
        const auto bytes = line.ReadMaster(3, std::chrono::seconds(1));
        received.append(bytes.begin(), bytes.end());
        for (auto at = received.find("abc"); at != std::string::npos; at = received.find("abc")) {
            received.erase(0, at + 3);
            std::this_thread::sleep_for(delay);
            if (!line.WriteMaster(reply)) return 1;
            if (!served) {
                served = true;
                std::printf("served\n");
                std::fflush(stdout);
            }
        }
        // Keep only what may still begin a request.
        if (received.size() > 2) received.erase(0, received.size() - 2);
    }
}
