/*
 * Gives each test a real MainWindow on Qt's offscreen platform. SetUp makes a fresh temporary
 * directory the working directory, maps ports 1, 2 and 4 to three pseudo-terminal slaves and
 * writes the port settings files there. It also opens a trace on a temporary file. A test calls
 * StartWindow after SetUp, then drives controls through Control and ClickAt and reads the trace
 * back with TraceText.
 */
#pragma once

// A real MainWindow on Qt's offscreen platform, in a private working directory, with its
// serial links on pseudo-terminals made by the test.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/main_window.h"
#include "station/trace.h"
#include "platform/board_simulated.h"
#include "serial/port_naming.h"
#include "tests/support/fakes.h"
#include "tests/support/pty_pair.h"

namespace retrosig::test {

// Reads the whole file byte for byte; a file that cannot be opened yields an empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        dir_ = std::filesystem::temp_directory_path() /
               ("retrosig-window-" + std::to_string(::getpid()) + "-" + std::to_string(++count_));
        std::filesystem::create_directories(dir_);
        // The settings files written next are relative paths, so they land in dir_.
        std::filesystem::current_path(dir_);
        naming_.SetDevice(1, vort_.SlavePath());
        naming_.SetDevice(2, feedback_.SlavePath());
        naming_.SetDevice(4, io24_.SlavePath());
        WriteFile("port_VORT.txt", "1\r\n");
        WriteFile("port_retro.txt", "2\r\n");
        WriteFile("retro.txt", "1\r\n");
        // tmpfile gives an anonymous file that the system deletes once it is closed.
        traceFile_ = std::tmpfile();
        trace_ = std::make_unique<Trace>(true, traceFile_);
    }

    void TearDown() override {
        // The window goes first, while the working directory, links and trace it was built on
        // still exist.
        window_.reset();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
        std::fclose(traceFile_);
    }

    MainWindow& StartWindow() {
        // WindowSetup gets references to fixture members; these are declared before window_, so
        // they outlive it.
        window_ = std::make_unique<MainWindow>(WindowSetup{naming_, *trace_, keys_, board_, clock_});
        window_->StartUp();
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }

    std::string TraceText() {
        // Flushes buffered trace output, reads from the start, then seeks back to the end so later
        // trace lines append after what was read.
        std::fflush(traceFile_);
        std::rewind(traceFile_);
        std::string text;
        char buffer[4096];
        std::size_t length;
        while ((length = std::fread(buffer, 1, sizeof buffer, traceFile_)) > 0) text.append(buffer, length);
        std::fseek(traceFile_, 0, SEEK_END);
        return text;
    }

    template <typename T>
    T* Control(const char* text) {
        for (T* widget : window_->findChildren<T*>()) {
            if (widget->text() == QString::fromUtf8(text)) return widget;
        }
        // A non-fatal failure, so the caller receives nullptr and must not dereference it blindly.
        ADD_FAILURE() << "no control " << text;
        return nullptr;
    }

    // A left click sent through the window system at a spot of the client area, so it goes
    // to whatever control lies there, as a user's click does.
    void ClickAt(QPoint spot) {
        QCursor::setPos(window_->mapToGlobal(spot));
        QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, spot);
    }

    std::filesystem::path previous_;
    std::filesystem::path dir_;
    // Shared by every WindowTest in the process, so each SetUp takes the next number.
    static inline int count_ = 0;
    PtyPair vort_;
    PtyPair feedback_;
    PtyPair io24_;
    // Only ports given a device by SetDevice lead anywhere; any other port number expands to a
    // path that does not exist.
    PortNaming naming_{"/nonexistent/tty{n}"};
    std::FILE* traceFile_ = nullptr;
    std::unique_ptr<Trace> trace_;
    FakeKeys keys_;
    SimulatedBoard board_;
    SteadyClock clock_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace retrosig::test
