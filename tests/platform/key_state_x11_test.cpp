#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_state_choice.h"
#include "platform/key_state_x11.h"
#include "platform/key_state_xi2.h"
#include "tests/support/x_server.h"

namespace retrosig {
namespace {

// Socket reads made by this thread: libxcb reads its connection with recvmsg, counted below.
thread_local long socketReads = 0;

bool OnPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Qt on xcb against the private server, with no window: every key goes to the root window,
// never to us, so only the desktop-wide state can see it.
class X11KeyStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) {
            skipReason_ = "Xvfb or xdotool is missing";
            return;
        }
        server_ = std::make_unique<test::XServer>();
        std::string why;
        display_ = server_->Start(why);
        if (display_.empty()) return;
        arguments_ = {"key_state_x11_test", "-platform", "xcb", "-display", display_};
        for (std::string& argument : arguments_) argv_.push_back(argument.data());
        argc_ = static_cast<int>(argv_.size());
        app_ = std::make_unique<QGuiApplication>(argc_, argv_.data());
    }

    static void TearDownTestSuite() {
        app_.reset();
        server_.reset();
    }

    void SetUp() override {
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    }

    static xcb_connection_t* Connection() {
        return app_->nativeInterface<QNativeInterface::QX11Application>()->connection();
    }

    // Real input through the XTEST extension, as a keyboard would give it.
    static void Xdotool(const std::string& arguments) {
        const std::string command = "DISPLAY=" + display_ + " xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The answer may lag a round trip, and Qt keeps reading the connection meanwhile.
    static bool Becomes(KeyState& keys, int virtualKey, bool down) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            if (keys.IsDown(virtualKey) == down) return true;
        }
        return false;
    }

    static std::vector<int> DownKeys(KeyState& keys) {
        std::vector<int> down;
        if (keys.IsDown(kVkEscape)) down.push_back(kVkEscape);
        for (int key = kVkA; key < kVkA + 12; ++key)
            if (keys.IsDown(key)) down.push_back(key);
        return down;
    }

    static inline std::string skipReason_;
    static inline std::string display_;
    static inline std::unique_ptr<test::XServer> server_;
    static inline std::vector<std::string> arguments_;
    static inline std::vector<char*> argv_;
    static inline int argc_ = 0;
    static inline std::unique_ptr<QGuiApplication> app_;
};

TEST_F(X11KeyStateTest, FollowsEachScanKeyHeldOnTheDesktop) {
    struct Row {
        const char* keysym;
        int virtualKey;
    };
    const Row rows[] = {{"Escape", 27}, {"a", 65}, {"b", 66}, {"c", 67},       {"d", 68},
                        {"e", 69},      {"f", 70}, {"g", 71}, {"h", 72},       {"i", 73},
                        {"j", 74},      {"k", 75}, {"l", 76}, {"shift+a", 65}, {"shift+l", 76}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.keysym);
        // A new one each time, so each is also destroyed with a request in flight.
        auto owned = X11KeyState::Connect(display_);
        ASSERT_NE(owned, nullptr);
        X11KeyState& keys = *owned;
        ASSERT_TRUE(Becomes(keys, row.virtualKey, false));
        Xdotool(std::string("keydown ") + row.keysym);
        EXPECT_TRUE(Becomes(keys, row.virtualKey, true));
        EXPECT_EQ(DownKeys(keys), std::vector<int>{row.virtualKey});
        Xdotool(std::string("keyup ") + row.keysym);
        EXPECT_TRUE(Becomes(keys, row.virtualKey, false));
    }
    EXPECT_EQ(xcb_connection_has_error(Connection()), 0);
}

TEST_F(X11KeyStateTest, KeysOutsideTheScanReadUp) {
    auto owned = X11KeyState::Connect(display_);
    ASSERT_NE(owned, nullptr);
    X11KeyState& keys = *owned;
    // Pressed before A, so any key vector that shows A down shows these down too.
    Xdotool("keydown m keydown z keydown 1 keydown space keydown Return keydown a");
    EXPECT_TRUE(Becomes(keys, kVkA, true));
    EXPECT_EQ(DownKeys(keys), std::vector<int>{kVkA});
    EXPECT_FALSE(keys.IsDown(77)) << "M is not a scan key";
    Xdotool("keyup a keyup Return keyup space keyup 1 keyup z keyup m");
    EXPECT_TRUE(Becomes(keys, kVkA, false));
}

TEST_F(X11KeyStateTest, HeardKeysAreTheChoiceOnXcb) {
    std::vector<std::string> told;
    auto keys = MakeKeyState(*app_, [&told](const std::string& line) { told.push_back(line); });
    EXPECT_NE(dynamic_cast<Xi2KeyState*>(keys.get()), nullptr);
    EXPECT_TRUE(told.empty());
}

// What each descriptor of this process names now ("socket:[123]" for a socket), by number.
std::map<int, std::string> Descriptors() {
    std::map<int, std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;  // the iterator's own descriptor is closed by the time it is read
        const auto target = std::filesystem::read_symlink(entry.path(), gone);
        if (!gone) open[std::stoi(entry.path().filename().string())] = target.string();
    }
    return open;
}

// The socket that was not there in `before`, or -1.
int NewSocket(const std::map<int, std::string>& before) {
    for (const auto& [fd, target] : Descriptors()) {
        const auto old = before.find(fd);
        if (target.rfind("socket:", 0) == 0 && (old == before.end() || old->second != target))
            return fd;
    }
    return -1;
}

// Raw key events, heard through the event loop as the scan's waiting yield hears them.
class Xi2KeyStateTest : public X11KeyStateTest {
protected:
    std::unique_ptr<Xi2KeyState> Connect() {
        std::string whyNot;
        auto keys = Xi2KeyState::Connect(display_, whyNot);
        EXPECT_NE(keys, nullptr) << whyNot;
        return keys;
    }
    // Runs the event loop until `count` more key changes were heard, without asking.
    static bool HearsMore(Xi2KeyState& keys, std::uint64_t count) {
        const std::uint64_t target = keys.Heard().value_or(0) + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (keys.Heard().value_or(0) < target) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
};

// A tap that begins and ends between two questions is one press, answered once; the
// events wait in the socket, unread by any loop, until the question.
TEST_F(Xi2KeyStateTest, ATapBetweenTwoQuestionsIsAnsweredOnce) {
    const std::map<int, std::string> before = Descriptors();
    auto owned = Connect();
    ASSERT_NE(owned, nullptr);
    Xi2KeyState& keys = *owned;
    const int connection = NewSocket(before);
    ASSERT_GE(connection, 0) << "the state's own connection";
    ASSERT_FALSE(keys.IsDown(kVkEscape));
    Xdotool("keydown Escape keyup Escape keydown b keyup b");
    // xdotool has returned, so the server has sent the events: they wait in the socket, read
    // by nothing until the question.
    pollfd events{connection, POLLIN, 0};
    ASSERT_EQ(poll(&events, 1, 20000), 1) << "no event reached the state's connection";
    EXPECT_TRUE(keys.IsDown(kVkEscape));
    EXPECT_FALSE(keys.IsDown(kVkEscape)) << "the tap counts once";
    EXPECT_TRUE(keys.IsDown(kVkA + 1));
    EXPECT_FALSE(keys.IsDown(kVkA + 1));
}

// A scan cycle asks 13 keys without pause; reading the socket for each question made every
// cycle a dozen system calls. Reads stay at least 0.1 ms apart, and what comes meanwhile is
// still heard by a later question, with no event loop running.
TEST_F(Xi2KeyStateTest, QuickQuestionsReadTheSocketAtMostOncePer100Microseconds) {
    auto owned = Connect();
    ASSERT_NE(owned, nullptr);
    Xi2KeyState& keys = *owned;
    const long before = socketReads;
    const auto start = std::chrono::steady_clock::now();
    for (int cycle = 0; cycle < 3000; ++cycle) DownKeys(keys);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long reads = socketReads - before;
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, static_cast<long>(elapsed / 100e-6) + 2)
        << "3000 cycles in " << elapsed * 1e3 << " ms";

    const std::uint64_t heard = keys.Heard().value_or(0);
    Xdotool("keydown c keyup c");
    int answeredDown = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (keys.Heard().value_or(0) < heard + 2 && std::chrono::steady_clock::now() < deadline)
        answeredDown += keys.IsDown(kVkA + 2) ? 1 : 0;
    ASSERT_EQ(keys.Heard().value_or(0), heard + 2) << "press and release heard by questions";
    EXPECT_GE(answeredDown, 1) << "the tap is answered";
    EXPECT_FALSE(keys.IsDown(kVkA + 2));
}

// A key held before the state exists reads down at once, from the keymap.
TEST_F(Xi2KeyStateTest, KeysHeldAtStartAreDownFromTheKeymap) {
    Xdotool("keydown k keydown Escape");
    auto owned = Connect();
    ASSERT_NE(owned, nullptr);
    Xi2KeyState& keys = *owned;
    EXPECT_EQ(DownKeys(keys), (std::vector<int>{kVkEscape, kVkA + 10}));
    Xdotool("keyup k keyup Escape");
    ASSERT_TRUE(HearsMore(keys, 2));
    EXPECT_EQ(DownKeys(keys), std::vector<int>{});
    keys.ForgetPresses();
}

// While another client grabs the server nothing of ours is answered: a query that waited for
// the server would hang here, so the last key vector must serve.
TEST_F(X11KeyStateTest, AnswersWithoutTheServerOnceStarted) {
    auto owned = X11KeyState::Connect(display_);
    ASSERT_NE(owned, nullptr);
    X11KeyState& keys = *owned;
    Xdotool("keydown b");
    ASSERT_TRUE(Becomes(keys, 66, true));

    xcb_connection_t* grabber = xcb_connect(display_.c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(grabber), 0);
    xcb_grab_server(grabber);
    std::free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));
    // On another thread so that a query stuck on the server fails the test instead of hanging it.
    auto answers = std::async(std::launch::async, [&keys] {
        int down = 0;
        for (int i = 0; i < 100000; ++i) down += keys.IsDown(66) ? 1 : 0;
        return down;
    });
    const bool answered = answers.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    xcb_ungrab_server(grabber);
    xcb_flush(grabber);
    xcb_disconnect(grabber);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answers.get(), 100000);

    Xdotool("keyup b");
    EXPECT_TRUE(Becomes(keys, 66, false));
    Xdotool("keydown c");
    EXPECT_TRUE(Becomes(keys, 67, true));
    Xdotool("keyup c");
    EXPECT_TRUE(Becomes(keys, 67, false));
}

// Between two runs nobody asks; the answer waiting from before the pause must not count.
TEST_F(X11KeyStateTest, AKeyReleasedDuringAPauseReadsUpAtOnce) {
    auto owned = X11KeyState::Connect(display_);
    ASSERT_NE(owned, nullptr);
    X11KeyState& keys = *owned;
    Xdotool("keydown Escape");
    ASSERT_TRUE(Becomes(keys, kVkEscape, true));
    Xdotool("keyup Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(keys.IsDown(kVkEscape)) << "the first query after the pause";
}

// Not a check: run with --gtest_also_run_disabled_tests to print query rates.
TEST_F(X11KeyStateTest, DISABLED_QueryRate) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    };
    auto owned = X11KeyState::Connect(display_);
    ASSERT_NE(owned, nullptr);
    X11KeyState& keys = *owned;
    const int queries = 2000000;
    int down = 0;
    auto start = Clock::now();
    for (int i = 0; i < queries; ++i) down += keys.IsDown(kVkA + i % 12) ? 1 : 0;
    const double pipelined = queries / seconds(start);

    xcb_connection_t* connection = Connection();
    const int blocking = 20000;
    start = Clock::now();
    for (int i = 0; i < blocking; ++i)
        std::free(xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    const double naive = blocking / seconds(start);
    std::printf("pipelined: %.0f queries/s (%.1f scan polls of 14 queries/ms)\n", pipelined,
                pipelined / 14 / 1000);
    std::printf("blocking round trip per query: %.0f queries/s (%.2f polls/ms)\n", naive,
                naive / 14 / 1000);
    std::printf("keys seen down: %d\n", down);
}

}  // namespace
}  // namespace retrosig

// Counts, then reads as libc would.
extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags) {
    using Real = ssize_t (*)(int, msghdr*, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "recvmsg"));
    ++retrosig::socketReads;
    return real(fd, message, flags);
}
