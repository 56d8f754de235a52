#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "simulation/io24_module.h"

namespace retrosig {

// An IO24 module on the far end of a line (a pseudo-terminal's master, say), served from a
// thread of its own: for the tests, the bench and retrosig-io24-sim. The line's descriptor
// stays the caller's and must outlive the module.
class Io24LineModule {
public:
    // Seconds a request and its reply take on a 9600-baud wire: six bytes of ten bits.
    static constexpr double kWireSeconds = 6 * 10 / 9600.0;

    struct Options {
        // Each reply waits the wire's time before it leaves, as the real module's does.
        bool paced = false;
        // And this long more, as a slow module's.
        std::chrono::microseconds delay{0};
        // Real-time scheduling where the system grants it, for a module that is never late
        // itself; otherwise the thread runs as any other.
        bool ahead = false;
        // The states are read from this file before each request (see Io24ScriptFile).
        std::optional<std::string> file;
        // Keeps the moment each request came in, for TakeArrivals.
        bool keepArrivals = false;
        // Told on the module's thread after each reply left, with its bytes.
        std::function<void(const std::vector<std::uint8_t>&)> served;
    };

    Io24LineModule(int fd, Io24Script script, Options options);
    explicit Io24LineModule(int fd, Io24Script script = {})
        : Io24LineModule(fd, std::move(script), Options{}) {}
    ~Io24LineModule();
    Io24LineModule(const Io24LineModule&) = delete;
    Io24LineModule& operator=(const Io24LineModule&) = delete;

    // Starts `script` over; the next request takes its first state.
    void Play(Io24Script script);
    int Requests() const { return requests_.load(); }
    // Requests whose answer is out: the reply written whole, or silence kept.
    int Answered() const { return answered_.load(); }
    // Replies this module wrote later than 0.1 s after their request came in: its own thread
    // waited for a processor, and a client that gave up on them was right to.
    int LateReplies() const { return lateReplies_.load(); }
    // Whether the thread runs real-time, as Options::ahead asked.
    bool Ahead() const { return ahead_.load(); }
    // When a reply that differs from the one before last left (stamped as it is written:
    // the client may take it before this thread runs on). Seconds on the steady clock.
    double ChangedAt() const { return changedAt_.load(); }
    // The moments requests came in since the last call (with Options::keepArrivals).
    std::vector<double> TakeArrivals();

private:
    void Serve();
    void AnswerOne(double arrived);

    const int fd_;
    Options options_;
    std::mutex mutex_;
    Io24Module module_;
    std::optional<Io24ScriptFile> file_;
    std::vector<double> arrivals_;
    std::vector<std::uint8_t> lastReply_;
    std::atomic<int> requests_{0};
    std::atomic<int> answered_{0};
    std::atomic<int> lateReplies_{0};
    std::atomic<bool> ahead_{false};
    std::atomic<double> changedAt_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A pseudo-terminal for a module to serve: `device` is the end the tool opens, `fd` the
// module's. The device end is also held open here, so the module's reads never fail merely
// because the tool has not opened it yet. Closed with the object.
class Io24Pty {
public:
    Io24Pty();  // throws std::runtime_error when the system gives none
    ~Io24Pty();
    Io24Pty(const Io24Pty&) = delete;
    Io24Pty& operator=(const Io24Pty&) = delete;

    int Fd() const { return master_; }
    const std::string& Device() const { return device_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
};

}  // namespace retrosig
