// The log-file seam's contract (probe/log_file.h), one suite run on every implementation:
// the fake the position log's tests use and the POSIX file. The position log's promises (no
// record cut for good, none lost, the order kept) stand on these, whichever file it writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "probe/log_file.h"
#include "tests/support/fake_log_file.h"
#include "tests/support/fakes.h"

namespace retrosig {
namespace {

constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// One implementation with the disk under it.
class Disk {
public:
    virtual ~Disk() = default;
    virtual LogFile& File() = 0;
    virtual std::string Content() = 0;
    // From now on the file takes `room` more bytes at most; kUnlimited lifts the limit.
    virtual void Room(std::size_t room) = 0;
    virtual void RemoveFile() = 0;
    // The file and then its folder.
    virtual void RemoveFolder() = 0;
};

class FakeDiskUnder final : public Disk {
public:
    LogFile& File() override { return file_; }
    std::string Content() override { return disk_->content; }
    void Room(std::size_t room) override { disk_->room = room; }
    void RemoveFile() override { disk_->place = LogPlace::FileRemoved; }
    void RemoveFolder() override { disk_->place = LogPlace::FolderDeleted; }

private:
    std::shared_ptr<test::FakeDisk> disk_ = std::make_shared<test::FakeDisk>();
    test::FakeLogFile file_{disk_};
};

// A real file in a folder of its own. The room is a file size limit (ulimit -f), the one
// shortage a test can make without a full disk; it is lifted again when the test ends.
class PosixDisk final : public Disk {
public:
    PosixDisk() {
        std::filesystem::create_directory("journal");
        std::string detail;
        file_ = OpenLogFile(kPath, detail);
        if (!file_) ADD_FAILURE() << detail;
        ::getrlimit(RLIMIT_FSIZE, &wide_);
        quiet_ = ::signal(SIGXFSZ, SIG_IGN);  // as the tool does: EFBIG instead of death
    }
    ~PosixDisk() override {
        ::setrlimit(RLIMIT_FSIZE, &wide_);
        ::signal(SIGXFSZ, quiet_);
    }
    LogFile& File() override { return *file_; }
    std::string Content() override { return test::ReadFileBytes(kPath); }
    void Room(std::size_t room) override {
        rlimit limit = wide_;
        if (room != kUnlimited) {
            std::error_code error;
            const auto size = std::filesystem::file_size(kPath, error);
            limit.rlim_cur = static_cast<rlim_t>((error ? 0 : size) + room);
        }
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void RemoveFile() override { ASSERT_TRUE(std::filesystem::remove(kPath)); }
    void RemoveFolder() override {
        std::filesystem::remove(kPath);
        ASSERT_TRUE(std::filesystem::remove("journal"));
    }

private:
    static constexpr const char* kPath = "journal/temp.txt";
    std::unique_ptr<LogFile> file_;
    rlimit wide_{};
    sighandler_t quiet_ = SIG_DFL;
};

struct Implementation {
    const char* name;
    std::function<std::unique_ptr<Disk>()> make;
};

void PrintTo(const Implementation& implementation, std::ostream* out) {
    *out << implementation.name;
}

class LogFileContract : public testing::TestWithParam<Implementation> {
protected:
    test::ScratchDirectory scratch_;
    std::unique_ptr<Disk> disk_ = GetParam().make();
    LogFile& file() { return disk_->File(); }
};

TEST_P(LogFileContract, StartsEmptyAndTakesEveryByteInOrder) {
    EXPECT_EQ(disk_->Content(), "");
    EXPECT_EQ(file().Place(), LogPlace::Named);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string expected;
    for (const std::string& bytes :
         {std::string("0,0\r\n"), std::string(), all, std::string("812,44\r\n")}) {
        const LogWrite written = file().Write(bytes);
        EXPECT_EQ(written.taken, bytes.size());
        EXPECT_EQ(written.error, LogFileError::None);
        EXPECT_EQ(written.detail, "");
        expected += bytes;
        EXPECT_EQ(disk_->Content(), expected) << "on the disk once Write returns";
    }
}

// A shortage: the file takes what fits, from the start of what was given, and says why it
// took no more; once there is room again the next bytes follow on with no gap.
TEST_P(LogFileContract, TakesWhatFitsAndSaysWhyItTookNoMore) {
    ASSERT_EQ(file().Write("0,0\r\n").taken, 5u);
    disk_->Room(3);
    const LogWrite cut = file().Write("100,2007\r\n");
    EXPECT_EQ(cut.taken, 3u);
    EXPECT_NE(cut.error, LogFileError::None);
    EXPECT_NE(cut.detail, "") << "the OS's words";
    const LogWrite none = file().Write("07\r\n");
    EXPECT_EQ(none.taken, 0u);
    EXPECT_NE(none.error, LogFileError::None);
    EXPECT_EQ(disk_->Content(), "0,0\r\n100");

    disk_->Room(kUnlimited);
    const LogWrite rest = file().Write(",2007\r\n");
    EXPECT_EQ(rest.taken, 7u);
    EXPECT_EQ(rest.error, LogFileError::None);
    EXPECT_EQ(disk_->Content(), "0,0\r\n100,2007\r\n");
}

// A record cut by a shortage is cut back off, even with no room left, and the next bytes
// go where the cut was.
TEST_P(LogFileContract, CutsBackWithoutRoomAndWritesOnFromThere) {
    ASSERT_EQ(file().Write("0,0\r\n").taken, 5u);
    disk_->Room(3);
    ASSERT_EQ(file().Write("100,2007\r\n").taken, 3u);
    disk_->Room(0);
    const LogWrite cut = file().TruncateTo(5);
    EXPECT_EQ(cut.error, LogFileError::None) << cut.detail;
    EXPECT_EQ(disk_->Content(), "0,0\r\n");
    disk_->Room(kUnlimited);
    EXPECT_EQ(file().Write("100,2007\r\n").taken, 10u);
    EXPECT_EQ(disk_->Content(), "0,0\r\n100,2007\r\n");
}

TEST_P(LogFileContract, TellsAFileOrFolderThatIsGone) {
    struct Row {
        const char* name;
        void (Disk::*remove)();
        LogPlace place;
    };
    for (const Row& row : {Row{"file removed", &Disk::RemoveFile, LogPlace::FileRemoved},
                           Row{"folder deleted", &Disk::RemoveFolder, LogPlace::FolderDeleted}}) {
        SCOPED_TRACE(row.name);
        disk_.reset();
        disk_ = GetParam().make();
        ASSERT_EQ(file().Write("0,0\r\n").taken, 5u);
        EXPECT_EQ(file().Place(), LogPlace::Named);
        ((*disk_).*row.remove)();
        EXPECT_EQ(file().Place(), row.place);
        EXPECT_EQ(file().Place(), row.place) << "asked again";
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryLogFile, LogFileContract,
    testing::Values(Implementation{"FakeLogFile", [] { return std::make_unique<FakeDiskUnder>(); }},
                    Implementation{"PosixFile", [] { return std::make_unique<PosixDisk>(); }}),
    [](const testing::TestParamInfo<Implementation>& info) { return info.param.name; });

}  // namespace
}  // namespace retrosig
