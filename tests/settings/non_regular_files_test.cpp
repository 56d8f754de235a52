#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "probe/position_log.h"
#include "settings/value_file.h"
#include "tests/support/non_regular_files.h"

namespace retrosig {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each way the tool touches a settings file: reading a value (at start, on "Départ ", on the
// IO24 option), writing one (an option choice, "valider") and opening the position log.
struct Use {
    const char* name;
    std::function<std::string(const std::string&)> run;  // the error's words, empty if none
};

const Use kUses[] = {
    {"ReadValue",
     [](const std::string& path) {
         const ValueRead read = ReadValueFile(path);
         return read.ok() ? std::string() : DescribeValueFileError(path, read.error, read.detail);
     }},
    {"WriteValue",
     [](const std::string& path) {
         const ValueWrite written = WriteValueFile(path, 3);
         return written.ok() ? std::string()
                             : DescribeValueFileError(path, written.error, written.detail);
     }},
    {"OpenPositionLog",
     [](const std::string& path) {
         PositionLog log;
         return log.Open(path) ? std::string() : log.Error();
     }},
};

using test::NonRegularFile;

// Rows print as their names in test listings.
void PrintTo(const Use& row, std::ostream* out) { *out << row.name; }

class NonRegularFiles : public testing::TestWithParam<std::tuple<NonRegularFile, Use>> {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("retrosig-nonregular-" + std::to_string(::getpid()) +
                                            "-" + std::to_string(++count_));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    static inline int count_ = 0;
};

TEST_P(NonRegularFiles, AreRefusedAtOnceAndNamed) {
    const auto& [kind, use] = GetParam();
    const fs::path path = dir_ / "retro.txt";
    kind.make(path);
    // On a thread, so that a blocking open fails the test instead of hanging it.
    auto outcome = std::async(std::launch::async, use.run, path.string());
    ASSERT_EQ(outcome.wait_for(1s), std::future_status::ready) << "still blocked after 1 s";
    const std::string error = outcome.get();
    EXPECT_NE(error.find(kind.named), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Table, NonRegularFiles,
                         testing::Combine(testing::ValuesIn(test::kNonRegularFiles),
                                          testing::ValuesIn(kUses)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

TEST(RegularFiles, AFirstItemLongerThanTheReadBoundIsNotMisread) {
    const fs::path path =
        fs::temp_directory_path() / ("retrosig-long-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(path, std::ios::binary) << std::string(100 * 1024, '0') << "3\r\n";
    const ValueRead read = ReadValueFile(path.string());
    EXPECT_EQ(read.error, ValueFileError::Unreadable) << read.detail;
    fs::remove(path);
}

}  // namespace
}  // namespace retrosig
