#pragma once

// Fakes of the core's seams, shared by the unit tests.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "scan/board.h"
#include "base/clock.h"
#include "scan/key_state.h"
#include "scan/scan_front.h"
#include "serial/serial_link.h"

namespace retrosig::test {

// A link that records what is written and serves scripted input. Its OS takes whatever is
// output at once, up to `room` bytes: `written` holds what it took (what reaches the far end),
// and the rest waits until TakeWaiting, or is discarded by Close, as the link's contract says.
class FakeLink : public SerialLink {
public:
    // As a real port: an open link is closed first, so a refused Open leaves it closed, and
    // any earlier failure is forgotten either way.
    LinkFailure Open(const LinkSettings& settings) override {
        ++opens;
        Close();
        lastSettings = settings;
        failure = {};
        if (!openFailure.ok()) return openFailure;
        open = true;
        return {};
    }
    void Close() override {
        if (open) ++closes;
        open = false;
        progress.queued = progress.taken;
        waiting.clear();
    }
    bool PortOpen() const override { return open; }
    std::string Device() const override { return "fake" + std::to_string(lastSettings.port); }
    LinkFailure Output(std::span<const std::uint8_t> bytes) override {
        if (!open) return {LinkError::NotOpen, {}};
        // A lost or stalled link takes nothing more until it is reopened or drains.
        if (failure.code == LinkError::Lost || failure.code == LinkError::Stalled) return failure;
        if (!writeFailure.ok()) {
            failure = writeFailure;
            return writeFailure;
        }
        waiting.insert(waiting.end(), bytes.begin(), bytes.end());
        progress.queued += bytes.size();
        ++outputs;
        TakeWaiting();
        if (onOutput) onOutput(bytes);
        return {};
    }
    std::size_t InBufferCount() override { return incoming.size(); }
    std::size_t Held() const override { return incoming.size(); }
    std::size_t Input(std::span<std::uint8_t> into) override {
        const std::size_t count = incoming.size();
        for (std::size_t i = 0; i < count && i < into.size(); ++i) into[i] = incoming[i];
        incoming.clear();
        return count;
    }
    void WaitForInput(std::chrono::microseconds timeout) override {
        ++waits;
        if (onWait) onWait(timeout);
    }
    // Takes what is there; when that is short and there is time, the wait (onWait, which may
    // let time pass and bytes come), then the one last look that the contract promises.
    std::size_t ReadExactly(std::span<std::uint8_t> into,
                            std::chrono::microseconds timeout) override {
        std::size_t taken = TakeIncoming(into);
        if (taken < into.size() && timeout.count() > 0) {
            ++waits;
            if (onWait) onWait(timeout);
            taken += TakeIncoming(into.subspan(taken));
        }
        return taken;
    }
    const LinkFailure& Failure() const override { return failure; }
    LinkProgress Progress() const override { return progress; }

    std::size_t TakeIncoming(std::span<std::uint8_t> into) {
        const std::size_t count = std::min(into.size(), incoming.size());
        std::copy_n(incoming.begin(), count, into.begin());
        incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }

    // The OS takes what waits, as far as `room` allows.
    void TakeWaiting() {
        const std::size_t count = std::min(room, waiting.size());
        written.insert(written.end(), waiting.begin(),
                       waiting.begin() + static_cast<std::ptrdiff_t>(count));
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(count));
        room -= count;
        progress.taken += count;
    }

    bool open = false;
    int opens = 0;
    int closes = 0;
    int outputs = 0;
    int waits = 0;
    LinkSettings lastSettings;
    LinkFailure openFailure;
    LinkFailure writeFailure;
    LinkFailure failure;
    std::size_t room = static_cast<std::size_t>(-1);  // bytes the OS still takes
    std::vector<std::uint8_t> written;                // taken by the OS, oldest first
    std::deque<std::uint8_t> waiting;                 // output, not taken yet
    LinkProgress progress;
    std::deque<std::uint8_t> incoming;
    std::function<void(std::span<const std::uint8_t>)> onOutput;
    std::function<void(std::chrono::microseconds)> onWait;
};

class FakeClock : public Clock {
public:
    double Seconds() override {
        const double t = now;
        now += step;
        return t;
    }
    double now = 1000.0;
    double step = 0.0;  // added after every reading
};

// A board that opens and reads all off, for runs that never choose the VM110.
class IdleBoard final : public Board {
public:
    BoardFailure OpenDevice(int) override { return {}; }
    void ClearAllDigital() override {}
    void ClearAllAnalog() override {}
    std::int16_t ReadDigitalChannel(int) override { return 0; }
    void ReadAllAnalog(std::int32_t& data1, std::int32_t& data2) override { data1 = data2 = 0; }
    void CloseDevice() override {}
    const BoardFailure& Failure() const override { return failure_; }

private:
    BoardFailure failure_;
};

class FakeKeys : public KeyState {
public:
    bool IsDown(int virtualKey) override {
        ++queries;
        const bool pressedSinceAsked = pressed.erase(virtualKey) != 0;
        return down.count(virtualKey) != 0 || pressedSinceAsked;
    }
    std::optional<std::uint64_t> Heard() const override { return heard; }
    void ForgetPresses() override { pressed.clear(); }

    // A key's press and release as a state that hears its events takes them: each change
    // counted once, and a press answered at least once however short. A sampled state (heard
    // empty) only follows `down`.
    void Press(int virtualKey) {
        if (!down.insert(virtualKey).second || !heard) return;
        ++*heard;
        pressed.insert(virtualKey);
    }
    void Release(int virtualKey) {
        if (down.erase(virtualKey) != 0 && heard) ++*heard;
    }

    std::set<int> down;
    std::set<int> pressed;  // heard pressed since last asked about
    int queries = 0;
    std::optional<std::uint64_t> heard;  // set for a state that hears its events
};

// Records everything a run does to the window; `onYield` lets a test act "inside" a yield.
class FakeWindow : public ScanFront {
public:
    bool Yield() override {
        ++yields;
        if (onYield) onYield();
        return handles;
    }
    // Counts as one of the yields; `waits` keeps how long each waiting one could block.
    bool WaitingYield(std::chrono::microseconds atMost) override {
        waits.push_back(atMost);
        return Yield();
    }
    void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
    void ReportError(std::string_view text) override {
        errors.emplace_back(text);
        statuses.emplace_back(text);
    }
    void ShowStopHint() override { hintShown = true; }
    bool IsSelected(SourceChoice choice) const override { return choice == selected; }
    bool CloseRequested() const override { return closeRequested; }

    SourceChoice selected = SourceChoice::Keyboard;
    bool closeRequested = false;
    bool hintShown = false;
    int yields = 0;
    std::vector<std::chrono::microseconds> waits;
    std::vector<std::string> statuses;
    std::vector<std::string> errors;
    std::function<void()> onYield;
    bool handles = true;  // what each yield answers: it found something to handle
};

// Splits what a FakeLink received into (high, low) pairs, one per frame copy.
inline std::vector<std::pair<int, int>> FramesOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::pair<int, int>> frames;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8)
        frames.emplace_back(bytes[i + 3], bytes[i + 4]);
    return frames;
}

// Every file the tool touches is named bare, relative to the working directory: a test that
// writes files runs inside a fresh directory of its own and gets the old one back after.
class ScratchDirectory {
public:
    ScratchDirectory() : previous_(std::filesystem::current_path()) {
        std::random_device random;
        do {
            path_ = std::filesystem::temp_directory_path() /
                    ("retrosig-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline void WriteFileBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadFileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether permission bits can keep this process out of a file: not for root, and not on
// Windows, where they are only a read-only flag.
inline bool PermissionsBind() {
#ifdef _WIN32
    return false;
#else
    return geteuid() != 0;
#endif
}

// True while this process holds the file open. Linux: one of /proc/self/fd points at it.
// Windows: a file opened by the C runtime cannot be renamed meanwhile.
inline bool HeldOpen(const std::string& name) {
#ifdef _WIN32
    const std::string aside = name + ".held";
    std::error_code error;
    std::filesystem::rename(name, aside, error);
    if (error) return std::filesystem::exists(name);
    std::filesystem::rename(aside, name);
    return false;
#else
    const auto target = std::filesystem::weakly_canonical(name);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        const auto link = std::filesystem::read_symlink(entry.path(), unreadable);
        if (!unreadable && link == target) return true;
    }
    return false;
#endif
}

}  // namespace retrosig::test
