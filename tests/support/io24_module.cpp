/*
 * Answers scripted replies on a pty's master side from its own thread. Serve reads in short waits
 * and finds each "abc". For each one it takes the next step under the mutex, repeating the last
 * step once the script is spent, then sleeps that step's delay and writes its reply. Play swaps
 * the script under that mutex and restarts it from the first step.
 */
#include "tests/support/io24_module.h"

#include <string>

namespace retrosig::test {

Io24Module::Io24Module(PtyPair& line) : line_(line), thread_([this] { Serve(); }) {}

Io24Module::~Io24Module() {
    // The 20 ms read wait bounds how long join waits after this.
    stop_ = true;
    thread_.join();
}

void Io24Module::Play(std::vector<Step> script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
    next_ = 0;
}

void Io24Module::Serve() {
    std::string received;
    while (!stop_) {
        const std::vector<std::uint8_t> bytes = line_.ReadMaster(3, std::chrono::milliseconds(20));
        received.append(bytes.begin(), bytes.end());
        for (std::size_t at = received.find("abc"); at != std::string::npos;
             at = received.find("abc")) {
            // Bytes before the match are dropped along with it.
            received.erase(0, at + 3);
            ++requests_;
            Step step;
            {
                std::lock_guard lock(mutex_);
                // With no script the request is counted but not answered, and `answered_` is left
                // unchanged.
                if (script_.empty()) continue;
                step = script_[std::min(next_, script_.size() - 1)];
                ++next_;
            }
            if (step.delay.count() > 0) std::this_thread::sleep_for(step.delay);
            if (!step.reply.empty()) line_.WriteMaster(step.reply);
            ++answered_;
        }
    }
}

}  // namespace retrosig::test
