// retrosig-io24-sim: an IO24 module on a pseudo-terminal of its own, in a process of its own,
// for the end-to-end tests and the bench. Prints "device: /dev/pts/N", then answers every
// request with its states and prints "served FE FF 00" whenever a reply differs from the one
// before (the first included). Runs until killed.
//
//   retrosig-io24-sim [--delay=MS] [--paced] [--tally FILE] [--file FILE | STATE...]
//
// STATE is one line of the states' text (io24_script.h), FE FF 00 (input 1 on) by default.
// --file reads the states from FILE before each request, so that a test steers the module
// while it runs (--reply-file and --script say the same). --delay holds each reply MS ms,
// --paced the time the exchange takes on a 9600-baud wire. --tally keeps in FILE, a little
// behind, the requests answered and the replies this module itself wrote late.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "simulation/io24_line_module.h"

namespace {

using retrosig::Io24LineModule;

int Usage(const std::string& why) {
    std::fprintf(stderr,
                 "retrosig-io24-sim : %s\nUtilisation : retrosig-io24-sim [--delay=MS] "
                 "[--paced] [--tally FICHIER] [--file FICHIER | ÉTAT...]\n",
                 why.c_str());
    return 2;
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

}  // namespace

int main(int argc, char* argv[]) {
    Io24LineModule::Options options;
    std::string state;
    std::string tally;
    long delayMs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with("--delay=")) {
            delayMs = std::strtol(word.c_str() + 8, nullptr, 10);
        } else if (word == "--paced") {
            options.paced = true;
        } else if (word == "--tally" && i + 1 < argc) {
            tally = argv[++i];
        } else if ((word == "--file" || word == "--reply-file" || word == "--script") &&
                   i + 1 < argc) {
            options.file = argv[++i];
        } else if (word.starts_with("--")) {
            return Usage("option inconnue : " + word);
        } else {
            state += word + " ";
        }
    }
    retrosig::Io24Script script;
    if (!options.file) {
        const auto read = retrosig::ReadIo24Script(state.empty() ? "FE FF 00" : state);
        if (!read.script) return Usage(read.problem);
        script = *read.script;
    }
    options.delay = std::chrono::milliseconds(delayMs);

    std::vector<std::uint8_t> last;
    options.served = [&last](const std::vector<std::uint8_t>& reply) {
        if (reply == last) return;
        last = reply;
        std::printf("served%s\n", Hex(reply).c_str());
        std::fflush(stdout);
    };
    try {
        retrosig::Io24Pty line;
        int tallyFd = -1;
        if (!tally.empty()) {
            tallyFd = open(tally.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (tallyFd < 0) return Usage(tally + " : " + std::strerror(errno));
        }
        Io24LineModule module(line.Fd(), script, options);
        std::printf("device: %s\n", line.Device().c_str());
        std::fflush(stdout);
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (tallyFd < 0) continue;
            char text[32];
            const int size = std::snprintf(text, sizeof text, "%12d %12d\n", module.Answered(),
                                           module.LateReplies());
            if (pwrite(tallyFd, text, static_cast<std::size_t>(size), 0) != size) return 1;
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "retrosig-io24-sim : %s\n", failure.what());
        return 1;
    }
}
