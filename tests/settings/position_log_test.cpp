/*
 * Checks PositionLog, which keeps x,y records ending in CR LF. Open replaces whatever the file
 * held with the origin record 0,0, each Append reaches the disk at once, and after Close or a
 * failed Open, Append returns false.
 */
#include "settings/position_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::ReadFileBytes;
using test::ScratchDirectory;
using test::WriteFileBytes;

class PositionLogTest : public testing::Test {
protected:
    ScratchDirectory scratch_;
    PositionLog log_;
};

TEST_F(PositionLogTest, OpenStartsAFreshFileWithTheOrigin) {
    // Every earlier content, whether empty, one record, several records or other text, is replaced
    // by the single origin record.
    for (const char* before : {"", "0,0\r\n", "812,44\r\n19,3\r\n12,12\r\nautre chose"}) {
        WriteFileBytes("temp.txt", before);
        ASSERT_TRUE(log_.Open("temp.txt")) << log_.Error();
        EXPECT_EQ(ReadFileBytes("temp.txt"), "0,0\r\n") << "was: " << before;
        log_.Close();
    }
}

TEST_F(PositionLogTest, OpenCreatesAMissingFile) {
    ASSERT_TRUE(log_.Open("temp.txt")) << log_.Error();
    EXPECT_EQ(ReadFileBytes("temp.txt"), "0,0\r\n");
}

// The file is reread after every Append, so a record still held in a buffer fails the test;
// negative and large values are written as plain decimals.
TEST_F(PositionLogTest, EachRecordIsOnDiskAsSoonAsItIsAppended) {
    ASSERT_TRUE(log_.Open("temp.txt")) << log_.Error();
    struct Case {
        long x, y;
        const char* record;
    };
    std::string expected = "0,0\r\n";
    for (const Case& c : {Case{312, 87, "312,87\r\n"}, Case{-4, -7, "-4,-7\r\n"},
                          Case{0, 1023, "0,1023\r\n"}, Case{100000, -1, "100000,-1\r\n"}}) {
        ASSERT_TRUE(log_.Append(c.x, c.y)) << log_.Error();
        expected += c.record;
        EXPECT_EQ(ReadFileBytes("temp.txt"), expected);
    }
    EXPECT_TRUE(log_.IsOpen());
}

TEST_F(PositionLogTest, AFileThatCannotBeCreatedIsReported) {
    EXPECT_FALSE(log_.Open("pas-de-dossier/temp.txt"));
    EXPECT_FALSE(log_.Error().empty());
    EXPECT_FALSE(log_.IsOpen());
    EXPECT_FALSE(log_.Append(1, 2));
}

// HeldOpen shows the handle is released, and the refused Append after Close adds nothing to the
// file.
TEST_F(PositionLogTest, CloseReleasesTheFile) {
    ASSERT_TRUE(log_.Open("temp.txt")) << log_.Error();
    ASSERT_TRUE(test::HeldOpen("temp.txt"));
    log_.Close();
    EXPECT_FALSE(test::HeldOpen("temp.txt"));
    EXPECT_FALSE(log_.Append(1, 2));
    EXPECT_EQ(ReadFileBytes("temp.txt"), "0,0\r\n");
}

}  // namespace
}  // namespace retrosig
