// Plays an IO24 module on a pseudo-terminal for the end-to-end tests. Prints
// "device: /dev/pts/N", then answers every "abc" with the same reply (hex bytes on the command
// line, FE FF 00 by default: input 1 on) and prints "served" once the first reply is out.
// With --delay=MS each reply leaves MS milliseconds after its request, as a slow module's
// would.
//
// With --reply-file FILE the reply is read from FILE (hex bytes) before every answer, so a
// test can change the module's inputs while it runs; an empty file keeps the module silent.
// Each reply that differs from the one before is printed once it is out: "served FD FF 00".
//
// With --script FILE the replies follow FILE, read once: each line "HEX HEX HEX xN" is served
// for N requests in a row, the last line for ever ('#' starts a comment). A flicker of a
// few replies is thus as short as a few polls, however loaded the machine.
// Runs until killed. Usage: io24-sim [--delay=MS] [--reply-file FILE | --script FILE | HEX...]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_pair.h"

namespace {

std::vector<std::uint8_t> ReadReply(const std::string& path, std::vector<std::uint8_t> previous) {
    std::ifstream in(path);
    if (!in) return previous;  // being replaced right now: keep answering as before
    std::vector<std::uint8_t> reply;
    std::string hex;
    while (in >> hex)
        reply.push_back(static_cast<std::uint8_t>(std::strtoul(hex.c_str(), nullptr, 16)));
    return reply;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char byte[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, " %02X", b);
        text += byte;
    }
    return text;
}

struct Scripted {
    std::vector<std::uint8_t> reply;
    long count = 1;
};

std::vector<Scripted> ReadScript(const std::string& path) {
    std::ifstream in(path);
    std::vector<Scripted> script;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        Scripted step;
        std::string word;
        while (words >> word) {
            if (word[0] == 'x') {
                step.count = std::strtol(word.c_str() + 1, nullptr, 10);
            } else {
                step.reply.push_back(
                    static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
            }
        }
        if (!step.reply.empty()) script.push_back(step);
    }
    return script;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::vector<std::uint8_t> reply = {0xFE, 0xFF, 0x00};
    std::chrono::milliseconds delay{0};
    std::string replyFile;
    int first = 1;
    if (argc > first && std::strncmp(argv[first], "--delay=", 8) == 0) {
        delay = std::chrono::milliseconds(std::atoi(argv[first] + 8));
        ++first;
    }
    std::vector<Scripted> script;
    if (argc > first + 1 && std::string(argv[first]) == "--reply-file") {
        replyFile = argv[first + 1];
    } else if (argc > first + 1 && std::string(argv[first]) == "--script") {
        script = ReadScript(argv[first + 1]);
        if (script.empty()) return 2;
    } else if (argc > first) {
        reply.clear();
        for (int i = first; i < argc; ++i)
            reply.push_back(static_cast<std::uint8_t>(std::strtoul(argv[i], nullptr, 16)));
    }
    retrosig::test::PtyPair line;
    std::printf("device: %s\n", line.SlavePath().c_str());
    std::fflush(stdout);

    std::string received;
    bool served = false;
    std::vector<std::uint8_t> lastServed;
    for (;;) {
        const auto bytes = line.ReadMaster(3, std::chrono::seconds(1));
        received.append(bytes.begin(), bytes.end());
        for (auto at = received.find("abc"); at != std::string::npos; at = received.find("abc")) {
            received.erase(0, at + 3);
            if (!replyFile.empty()) reply = ReadReply(replyFile, reply);
            if (!script.empty()) {
                reply = script.front().reply;
                if (script.size() > 1 && --script.front().count <= 0) script.erase(script.begin());
            }
            if (reply.empty()) continue;
            std::this_thread::sleep_for(delay);
            if (!line.WriteMaster(reply)) return 1;
            if (!served || reply != lastServed) {
                served = true;
                lastServed = reply;
                std::printf("served%s\n", Hex(reply).c_str());
                std::fflush(stdout);
            }
        }
        // Keep only what may still begin a request.
        if (received.size() > 2) received.erase(0, received.size() - 2);
    }
}
