/*
 * Measures the headless tool publishing to a mosquitto broker that the bench starts itself. It
 * times a floor of bare publishes through the same broker and subscriber, then the time from a
 * paced IO24 input change to the MQTT message and to the feedback frame, then the same with
 * discovery and events on, then CPU shares in interleaved rounds. Broker writes a config and
 * spawns mosquitto on a random port, retrying when it exits. Client subscribes to every topic on
 * libmosquitto's own thread and timestamps matches under a mutex that WaitFor and WaitForAll wait
 * on. A drain thread stores the first feedback byte's time in frameAt, which each change resets to
 * 0 before it is made.
 */
#include "bench/mqtt_publish.h"

#include <mosquitto.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/launch.h"
#include "bench/machine.h"
#include "bench/paced_module.h"
#include "bench/timing.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig::bench {
namespace {

void SleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// A libmosquitto client on a thread of its own: a subscriber to every topic that notes when
// each message came, and a publisher for the floor.
class Client {
public:
    explicit Client(int port) {
        // The third argument is libmosquitto's user data, handed back to every callback; that is
        // how the lambda below finds this Client.
        mosq_ = mosquitto_new(nullptr, true, this);
        if (mosq_ == nullptr) throw std::runtime_error("mosquitto_new failed");
        // Turns off Nagle's algorithm, so small publishes are not held back on the socket and do
        // not inflate the measured latency.
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* self, const mosquitto_message* message) {
                // The lambda captures nothing, so it converts to the plain function pointer
                // libmosquitto takes; `self` is the user data given to mosquitto_new.
                static_cast<Client*>(self)->Heard(message);
            });
        const double deadline = Now() + 30.0;
        // The broker may still be starting, so a failed connect is retried every 20 ms until the
        // deadline; the 30 is the keepalive in seconds.
        while (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
            if (Now() > deadline) throw std::runtime_error("the broker did not listen in 30 s");
            SleepSeconds(0.02);
        }
        // Subscribes to "#" at QoS 1 before the network thread starts, so every message from here
        // on reaches Heard.
        mosquitto_subscribe(mosq_, nullptr, "#", 1);
        // From here Heard runs on libmosquitto's thread, which is why every field it touches is
        // guarded by mutex_.
        mosquitto_loop_start(mosq_);
    }
    ~Client() {
        mosquitto_disconnect(mosq_);
        // Called after disconnect with force false, so it waits for the network thread to leave
        // its loop before the client is destroyed.
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    void Publish(const std::string& topic, const std::string& payload) {
        // QoS 1 with the retain flag set: the broker keeps the last payload of the topic.
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), 1, true);
    }
    // When "topic payload" next arrives after now (bench clock); 0 after `timeout`.
    double WaitFor(const std::string& message, double timeout) {
        std::unique_lock lock(mutex_);
        // Only messages heard after this point can match, because Heard compares against wanted_
        // and at_ starts again at 0.
        wanted_ = message;
        at_ = 0;
        // Returns when Heard has set at_ or when the timeout passes; on a timeout at_ is still 0,
        // which the caller takes as "never came".
        changed_.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return at_ != 0; });
        // Clearing wanted_ stops a late copy of the message from setting at_ once nobody waits.
        wanted_.clear();
        return at_;
    }
    // When each message starting with one of `starts` next arrives, all of them waited for;
    // 0 for those that did not within `timeout`.
    std::vector<double> WaitForAll(const std::vector<std::string>& starts, double timeout) {
        std::unique_lock lock(mutex_);
        starts_ = starts;
        // One slot per prefix: with two prefixes startsAt_ is {0, 0}, and the wait ends only when
        // neither slot is 0 any more.
        startsAt_.assign(starts.size(), 0);
        changed_.wait_for(lock, std::chrono::duration<double>(timeout), [&] {
            return std::find(startsAt_.begin(), startsAt_.end(), 0) == startsAt_.end();
        });
        // With starts_ empty, Heard's loop no longer writes startsAt_; the vector is returned by
        // value, so the caller gets its own copy.
        starts_.clear();
        return startsAt_;
    }

private:
    void Heard(const mosquitto_message* message) {
        // The time is read before the lock is taken, so waiting on the mutex does not count in the
        // latency.
        const double now = Now();
        std::string text(message->topic);
        text += ' ';
        // The payload is appended by its length, since it need not end in a null byte; text takes
        // the "topic payload" form the waiters match against.
        text.append(static_cast<const char*>(message->payload),
                    static_cast<std::size_t>(message->payloadlen));
        std::lock_guard lock(mutex_);
        // at_ == 0 keeps the first matching arrival and ignores any repeats.
        if (!wanted_.empty() && text == wanted_ && at_ == 0) {
            at_ = now;
            changed_.notify_all();
        }
        for (std::size_t i = 0; i < starts_.size(); ++i) {
            // Each prefix takes the first message that starts with it and keeps that time.
            if (startsAt_[i] == 0 && text.starts_with(starts_[i])) {
                startsAt_[i] = now;
                changed_.notify_all();
            }
        }
    }

    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string wanted_;
    double at_ = 0;
    std::vector<std::string> starts_;
    std::vector<double> startsAt_;
};

// mosquitto on 127.0.0.1 on a port of its own, for the measure's life.
class Broker {
public:
    Broker() {
        // Up to 20 tries, ending as soon as one started mosquitto is listening.
        for (int attempt = 0; attempt < 20 && pid_ <= 0; ++attempt) {
            // A random port from 20000 to 59999; a taken one makes mosquitto exit, and the next
            // try picks another.
            port_ = 20000 + static_cast<int>(std::random_device{}() % 40000);
            {
                // The config is written in the current folder and closed at the end of this block,
                // before mosquitto reads it.
                std::ofstream conf("mosquitto.conf");
                conf << "listener " << port_
                     << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
                // This line is written only when the bench runs as root.
                if (geteuid() == 0) conf << "user root\n";
            }
            const std::string here = std::filesystem::current_path().string();
            const pid_t pid = Spawn(Launch{{mosquittoPath(), "-c", here + "/mosquitto.conf"},
                                           here,
                                           ChildEnvironment(""),
                                           here + "/mosquitto.log"});
            // Listening, or gone because the port was taken.
            const double deadline = Now() + 30.0;
            for (;;) {
                int status = 0;
                // WNOHANG: a return of pid means mosquitto already exited, so this try failed and
                // pid_ stays -1.
                if (waitpid(pid, &status, WNOHANG) == pid) break;
                std::ifstream log(here + "/mosquitto.log");
                const std::string text((std::istreambuf_iterator<char>(log)),
                                       std::istreambuf_iterator<char>());
                // The log gains " running" once mosquitto has started; only then is the child
                // kept.
                if (text.find(" running") != std::string::npos) {
                    pid_ = pid;
                    break;
                }
                if (Now() > deadline) {
                    // Still neither exited nor running after 30 s: killed and reaped before
                    // throwing, so no child is left behind.
                    kill(pid, SIGKILL);
                    waitpid(pid, nullptr, 0);
                    throw std::runtime_error("mosquitto did not start");
                }
                SleepSeconds(0.02);
            }
        }
        if (pid_ <= 0) throw std::runtime_error("no free port for mosquitto");
    }
    ~Broker() {
        kill(pid_, SIGTERM);
        // SIGTERM first, then WaitExit with a 10 s bound.
        WaitExit(pid_, 10.0);
    }
    int Port() const { return port_; }
    static std::string mosquittoPath() {
        for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"})
            if (access(path, X_OK) == 0) return path;
        // An empty path means neither install location has an executable mosquitto;
        // MeasureMqttPublish skips both rows on that.
        return {};
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

std::string Percent(double share) {
    char text[32];
    // A share of 0.0345 prints as "3.45 %".
    std::snprintf(text, sizeof text, "%.2f %%", 100.0 * share);
    return text;
}

std::string P50P99(Samples& samples) {
    // The median and the 99th percentile, in that order, as "p50 / p99".
    return FormatDuration(samples.Median()) + " / " + FormatDuration(samples.Percentile(99));
}

struct Service {
    // -1 until Spawn returns, so a block that throws before the tool starts kills nothing.
    pid_t pid = -1;
    ~Service() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            WaitExit(pid, 10.0);
        }
    }
};

}  // namespace

std::vector<Row> MeasureMqttPublish(const BenchConfig& config) {
    const std::string latencyRow =
        "IO24 input change (9600-baud pace) → MQTT message at a subscriber, p50 / p99";
    const std::string cpuRow =
        "CPU of the headless process with --mqtt beside without, input changing 10×/s";
    if (Broker::mosquittoPath().empty()) {
        return {SkippedRow(latencyRow, "skipped: no mosquitto program (Debian: mosquitto)", ""),
                SkippedRow(cpuRow, "skipped: no mosquitto program", "")};
    }
    if (access(config.retrosig.c_str(), X_OK) != 0)
        throw std::runtime_error("no tool to start at " + config.retrosig + " (use --retrosig)");
    const std::string load = DescribeMachine().load;
    // Smoke runs use 5 changes, 1 round and 0.3 s rounds; full runs use 200, 5 and 2 s.
    const int changes = config.smoke ? 5 : 200;
    const int rounds = config.smoke ? 1 : 5;
    const double seconds = config.smoke ? 0.3 : 2.0;

    // The library is initialised before the Client below calls mosquitto_new.
    mosquitto_lib_init();
    test::ScratchDirectory directory;
    Broker broker;
    // Locals are destroyed in reverse order, so the client disconnects while the broker is still
    // running, and the broker stops before the scratch directory goes.
    Client client(broker.Port());
    test::PtyPair vort;
    test::PtyPair feedback;
    // Paced as the real module, real-time where allowed (root): on a loaded machine an
    // ordinary thread may wait past the tool's 0.1 s bound.
    PacedModule module(PacedModule::kWireSeconds, PacedModule::Priority::Ahead);
    WriteStationSettings(true);
    const std::string here = std::filesystem::current_path().string();
    // Ports 1, 2 and 5 of the tool are the slave ends of the vort pty, the feedback pty and the
    // paced module.
    Launch plain{{config.retrosig, "--headless", "--port", "1=" + vort.SlavePath(), "--port",
                  "2=" + feedback.SlavePath(), "--port", "5=" + module.Device()},
                 here,
                 ChildEnvironment(""),
                 here + "/headless.log"};
    // publishing copies plain and only appends the MQTT options, so the two launches differ in
    // nothing else.
    Launch publishing = plain;
    publishing.arguments.insert(
        publishing.arguments.end(),
        {"--mqtt", "127.0.0.1:" + std::to_string(broker.Port()), "--mqtt-node", "bench"});
    // Home Assistant's discovery and the numbered events on as well.
    Launch extras = publishing;
    extras.arguments.insert(extras.arguments.end(), {"--mqtt-decouverte", "--mqtt-evenements"});
    // The feedback far end must be read, or the tool's frames would fill the pty; the first
    // bytes after a change are its frame, for the frame's own latency beside the message's.
    std::atomic<bool> draining{true};
    std::atomic<double> frameAt{0};
    std::thread drain([&] {
        std::uint8_t bytes[256];
        while (draining) {
            pollfd wait{feedback.MasterFd(), POLLIN, 0};
            // The 50 ms poll bound lets the thread see draining go false within about 50 ms.
            if (poll(&wait, 1, 50) > 0 && read(feedback.MasterFd(), bytes, sizeof bytes) > 0) {
                double none = 0;
                // Stores Now() only while frameAt is still 0, so the first bytes after a reset
                // give the time and later bytes of the same frame do not.
                frameAt.compare_exchange_strong(none, Now());
            }
        }
    });
    std::vector<Row> rows;
    try {
        // The floor: the same message path without the tool.
        Samples floor;
        for (int i = 0; i < changes; ++i) {
            // i = 0 publishes INACTIVE and i = 1 ACTIVE, so two neighbouring payloads always
            // differ.
            const std::string payload = i % 2 ? "ACTIVE" : "INACTIVE";
            std::thread later([&] {
                SleepSeconds(0.002);
                client.Publish("bench/floor", payload);
            });
            // The publish leaves 2 ms later on another thread, so WaitFor is already waiting when
            // it goes; its send time is taken as now plus that 2 ms.
            const double sent = Now() + 0.002;
            const double heard = client.WaitFor("bench/floor " + payload, 10.0);
            later.join();
            if (heard == 0) throw std::runtime_error("the floor's message never came");
            floor.Add(heard - sent);
        }

        Samples latency, frames;
        {
            Service service;
            // Inputs go off before the tool starts, so the first change (on, at i = 0) is a real
            // change.
            module.Play(Input1(false));
            service.pid = Spawn(publishing);
            if (client.WaitFor("retrosig/bench/status online", 30.0) == 0)
                throw std::runtime_error("the service never said online");
            // Seed 7 in both blocks: each block gets the same sequence of pauses.
            std::mt19937 random(7);
            // Pauses from 0 up to two wire exchanges, on top of a fixed 10 ms.
            std::uniform_real_distribution<double> phase(0.0, 2 * PacedModule::kWireSeconds);
            for (int i = 0; i < changes; ++i) {
                const bool on = i % 2 == 0;
                // Changes land anywhere in the module's exchange, as a train's do.
                SleepSeconds(0.01 + phase(random));
                // Reset before the flip, so the drain thread records this change's frame and not
                // an earlier one.
                frameAt = 0;
                std::thread flip([&] {
                    SleepSeconds(0.002);
                    module.Play(Input1(on));
                });
                const double changed = Now() + 0.002;
                const double heard = client.WaitFor(
                    std::string("track/sensor/1 ") + (on ? "ACTIVE" : "INACTIVE"), 10.0);
                flip.join();
                if (heard == 0)
                    throw std::runtime_error("a change never reached the broker; the tool's log: " +
                                             LastLine(publishing.log));
                latency.Add(heard - changed);
                const double frameDeadline = Now() + 5.0;
                while (frameAt == 0 && Now() < frameDeadline) SleepSeconds(0.001);
                if (frameAt == 0) throw std::runtime_error("a change sent no frame");
                frames.Add(frameAt - changed);
            }
        }
        // The ratio is the tool's median latency over the floor's median latency.
        rows.push_back({latencyRow + " (" + std::to_string(changes) +
                            " changes; floor: a bare libmosquitto publisher, same broker and "
                            "subscriber), load average " +
                            load + " at the start",
                        P50P99(latency), P50P99(floor),
                        FormatRatio(latency.Median() / floor.Median()), "", std::nullopt});
        rows.push_back(
            {"The same changes → their feedback frame at the far end of the pty, p50 / p99 "
             "(the poll cycle both wait for)",
             P50P99(frames), "", "", "", std::nullopt});

        // Discovery and events on: each change's retained state, its event and its frame,
        // each at its reader, on the same changes; the frame is the floor of the other two.
        Samples states, events, extraFrames;
        {
            Service service;
            module.Play(Input1(false));
            service.pid = Spawn(extras);
            if (client.WaitFor("retrosig/bench/status online", 30.0) == 0)
                throw std::runtime_error("the service never said online");
            std::mt19937 random(7);
            std::uniform_real_distribution<double> phase(0.0, 2 * PacedModule::kWireSeconds);
            for (int i = 0; i < changes; ++i) {
                const bool on = i % 2 == 0;
                SleepSeconds(0.01 + phase(random));
                frameAt = 0;
                std::thread flip([&] {
                    SleepSeconds(0.002);
                    module.Play(Input1(on));
                });
                const double changed = Now() + 0.002;
                // The event is matched by its sequence number up to the comma: the prefix for seq
                // 1 is "{\"seq\":1,", which "{\"seq\":12," does not start with.
                const std::vector<double> heard = client.WaitForAll(
                    {std::string("track/sensor/1 ") + (on ? "ACTIVE" : "INACTIVE"),
                     "retrosig/bench/evenements {\"seq\":" + std::to_string(i + 1) + ","},
                    10.0);
                flip.join();
                // Both the retained state and the event must arrive; otherwise the run stops with
                // the last line of the tool's log.
                if (heard[0] == 0 || heard[1] == 0)
                    throw std::runtime_error("a change or its event never reached the broker; " +
                                             LastLine(extras.log));
                states.Add(heard[0] - changed);
                events.Add(heard[1] - changed);
                const double frameDeadline = Now() + 5.0;
                while (frameAt == 0 && Now() < frameDeadline) SleepSeconds(0.001);
                if (frameAt == 0) throw std::runtime_error("a change sent no frame");
                extraFrames.Add(frameAt - changed);
            }
        }
        const std::string same = " (" + std::to_string(changes) +
                                 " changes with --mqtt-decouverte --mqtt-evenements; floor: "
                                 "their frame at the pty's far end, same changes)";
        rows.push_back({"IO24 input change → its event at a subscriber, p50 / p99" + same,
                        P50P99(events), P50P99(extraFrames),
                        FormatRatio(events.Median() / extraFrames.Median()), "", std::nullopt});
        rows.push_back({"IO24 input change → its retained state at a subscriber, p50 / p99" + same,
                        P50P99(states), P50P99(extraFrames),
                        FormatRatio(states.Median() / extraFrames.Median()), "", std::nullopt});

        // CPU: rounds alternate with and without --mqtt, the input flipping 10×/s.
        std::atomic<bool> flipping{true};
        std::thread flipper([&] {
            bool on = false;
            while (flipping) {
                // Flips input 1 on, then off, about every 0.1 s for as long as flipping stays
                // true.
                module.Play(Input1(on = !on));
                SleepSeconds(0.1);
            }
        });
        Samples with, without, withExtras;
        const auto share = [&](const Launch& launch) {
            Service service;
            service.pid = Spawn(launch);
            const int before = module.Answered();
            const double deadline = Now() + 30.0;
            // Measures only once the module has answered 10 more requests, so startup is left out
            // of the round.
            while (module.Answered() < before + 10) {
                if (Now() > deadline) throw std::runtime_error("no IO24 request within 30 s");
                SleepSeconds(0.01);
            }
            const double cpu0 = ProcessCpuSeconds(service.pid);
            const double wall0 = Now();
            SleepSeconds(seconds);
            // CPU seconds over wall seconds: 0.05 s of CPU in 2.0 s of wall gives 0.025, shown as
            // "2.50 %"; Service stops the tool when the lambda returns.
            return (ProcessCpuSeconds(service.pid) - cpu0) / (Now() - wall0);
        };
        try {
            for (int i = 0; i < rounds; ++i) {
                // The three launches take turns in every round, so a burst of load touches all
                // three alike.
                with.Add(share(publishing));
                without.Add(share(plain));
                withExtras.Add(share(extras));
            }
        } catch (...) {
            // The flipper is stopped and joined before rethrowing, because destroying a joinable
            // std::thread calls std::terminate.
            flipping = false;
            flipper.join();
            throw;
        }
        flipping = false;
        flipper.join();
        rows.push_back({cpuRow + ", " + std::to_string(static_cast<int>(seconds * 1000)) +
                            " ms rounds, median of " + std::to_string(rounds) + ", load average " +
                            load + " at the start",
                        Percent(with.Median()), Percent(without.Median()),
                        FormatRatio(with.Median() / without.Median()), "", std::nullopt});
        rows.push_back({"CPU of the headless process with --mqtt-decouverte --mqtt-evenements "
                        "beside --mqtt alone, the same rounds",
                        Percent(withExtras.Median()), Percent(with.Median()),
                        FormatRatio(withExtras.Median() / with.Median()), "", std::nullopt});
    } catch (...) {
        // The same for the drain thread, which still refers to locals of this function.
        draining = false;
        drain.join();
        throw;
    }
    draining = false;
    drain.join();
    return rows;
}

}  // namespace retrosig::bench
