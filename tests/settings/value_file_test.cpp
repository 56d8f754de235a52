#include "settings/value_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::ReadFileBytes;
using test::ScratchDirectory;
using test::WriteFileBytes;

struct ParseCase {
    std::string content;
    ValueFileError error;
    int value;  // checked only when error is None
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << testing::PrintToString(c.content); }

class ParseFirstValueTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseFirstValueTest, TakesTheFirstItemAsAShort) {
    const ParseCase& c = GetParam();
    const ValueRead read = ParseFirstValue(c.content);
    EXPECT_EQ(read.error, c.error);
    if (c.error == ValueFileError::None) {
        EXPECT_EQ(read.value, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contents, ParseFirstValueTest,
    testing::Values(
        ParseCase{"3,7\r\n", ValueFileError::None, 3}, ParseCase{"   3", ValueFileError::None, 3},
        ParseCase{"3", ValueFileError::None, 3}, ParseCase{"3 7\r\n", ValueFileError::None, 3},
        ParseCase{"3\n", ValueFileError::None, 3}, ParseCase{"3\r", ValueFileError::None, 3},
        ParseCase{"-12\r\n", ValueFileError::None, -12},
        ParseCase{"  -4,9", ValueFileError::None, -4},
        ParseCase{"32767", ValueFileError::None, 32767},
        ParseCase{"-32768", ValueFileError::None, -32768},
        ParseCase{"99999", ValueFileError::OutOfRange, 0},
        ParseCase{"-32769", ValueFileError::OutOfRange, 0},
        ParseCase{"32768\r\n", ValueFileError::OutOfRange, 0},
        ParseCase{"123456789012345678901234567890", ValueFileError::OutOfRange, 0},
        ParseCase{"", ValueFileError::Empty, 0}, ParseCase{"   ", ValueFileError::Empty, 0},
        ParseCase{"\r\n", ValueFileError::Empty, 0}, ParseCase{",5\r\n", ValueFileError::Empty, 0},
        ParseCase{"\r\n5\r\n", ValueFileError::Empty, 0},
        ParseCase{"abc", ValueFileError::NotANumber, 0},
        ParseCase{"3.5", ValueFileError::NotANumber, 0},
        ParseCase{"+3", ValueFileError::NotANumber, 0},
        ParseCase{"-", ValueFileError::NotANumber, 0},
        ParseCase{"--3", ValueFileError::NotANumber, 0},
        ParseCase{"3a", ValueFileError::NotANumber, 0},
        ParseCase{"0x10", ValueFileError::NotANumber, 0},
        ParseCase{std::string("\x01\xff\x00\x7f", 4), ValueFileError::NotANumber, 0},
        ParseCase{std::string("3\x00", 2), ValueFileError::NotANumber, 0}));

class ValueFileOnDisk : public testing::Test {
protected:
    ScratchDirectory scratch_;
};

TEST_F(ValueFileOnDisk, ReadsTheFirstItemOfTheFile) {
    WriteFileBytes("port_retro.txt", "  -7,12\r\n40,2\r\n");
    const ValueRead read = ReadValueFile("port_retro.txt");
    ASSERT_TRUE(read.ok()) << DescribeValueFileError("port_retro.txt", read.error, read.detail);
    EXPECT_EQ(read.value, -7);
}

// However many spaces or zeros come first, the item is read whole: nothing is cut off.
TEST_F(ValueFileOnDisk, AFirstItemOfAnyLengthIsReadWhole) {
    for (const std::string& content :
         {std::string(5000, ' ') + "3\r\n", std::string(5000, '0') + "3\r\n"}) {
        WriteFileBytes("retro.txt", content);
        const ValueRead read = ReadValueFile("retro.txt");
        EXPECT_TRUE(read.ok()) << DescribeValueFileError("retro.txt", read.error, read.detail);
        EXPECT_EQ(read.value, 3) << content.size() << " bytes starting with '" << content[0] << "'";
    }
    WriteFileBytes("retro.txt", std::string(5000, '9') + "\r\n");
    EXPECT_EQ(ReadValueFile("retro.txt").error, ValueFileError::OutOfRange);
    WriteFileBytes("retro.txt", std::string(5000, '0') + "x\r\n");
    EXPECT_EQ(ReadValueFile("retro.txt").error, ValueFileError::NotANumber);
}

TEST_F(ValueFileOnDisk, ReadFaultsOfTheFileSystem) {
    std::filesystem::create_directory("retro.txt");
    WriteFileBytes("vide.txt", "");
    struct Case {
        const char* path;
        ValueFileError error;
    };
    for (const Case& c :
         {Case{"absent.txt", ValueFileError::Missing},
          Case{"retro.txt", ValueFileError::Unreadable}, Case{"vide.txt", ValueFileError::Empty}}) {
        EXPECT_EQ(ReadValueFile(c.path).error, c.error) << c.path;
    }
}

TEST_F(ValueFileOnDisk, UnreadablePermissionsAreNotMissing) {
    if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind here (root, Windows)";
    WriteFileBytes("retro.txt", "2\r\n");
    std::filesystem::permissions("retro.txt", std::filesystem::perms::none);
    EXPECT_EQ(ReadValueFile("retro.txt").error, ValueFileError::Unreadable);
}

TEST_F(ValueFileOnDisk, WriteLeavesExactlyOneRecord) {
    struct Case {
        int value;
        const char* bytes;
    };
    for (const Case& c : {Case{2, "2\r\n"}, Case{-5, "-5\r\n"}, Case{0, "0\r\n"},
                          Case{32767, "32767\r\n"}, Case{-32768, "-32768\r\n"}}) {
        ASSERT_TRUE(WriteValueFile("retro.txt", c.value).ok());
        EXPECT_EQ(ReadFileBytes("retro.txt"), c.bytes);
        EXPECT_EQ(ReadValueFile("retro.txt").value, c.value);
    }
}

TEST_F(ValueFileOnDisk, WriteReplacesALongerContent) {
    WriteFileBytes("retro.txt", "12345,678\r\n9,9\r\nplein de texte\r\n");
    ASSERT_TRUE(WriteValueFile("retro.txt", 3).ok());
    EXPECT_EQ(ReadFileBytes("retro.txt"), "3\r\n");
}

TEST_F(ValueFileOnDisk, WriteIntoAMissingDirectoryFails) {
    const ValueWrite write = WriteValueFile("pas-de-dossier/retro.txt", 1);
    EXPECT_EQ(write.error, ValueFileError::WriteFailed);
    EXPECT_FALSE(std::filesystem::exists("pas-de-dossier"));
}

TEST_F(ValueFileOnDisk, WriteIntoAReadOnlyDirectoryFails) {
    if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind here (root, Windows)";
    std::filesystem::create_directory("lecture-seule");
    std::filesystem::permissions(
        "lecture-seule", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(WriteValueFile("lecture-seule/retro.txt", 1).error, ValueFileError::WriteFailed);
}

TEST(DescribeValueFileError, NamesTheFileInFrenchAndTellsFaultsApart) {
    const std::vector<ValueFileError> faults = {
        ValueFileError::Missing,    ValueFileError::Unreadable, ValueFileError::Empty,
        ValueFileError::NotANumber, ValueFileError::OutOfRange, ValueFileError::WriteFailed};
    std::vector<std::string> texts;
    for (ValueFileError fault : faults) {
        const std::string text = DescribeValueFileError("port_retro.txt", fault);
        EXPECT_NE(text.find("port_retro.txt"), std::string::npos) << text;
        for (const char* english : {"file", "missing", "not found", "error", "invalid", "empty"})
            EXPECT_EQ(text.find(english), std::string::npos) << text;
        for (const std::string& other : texts) EXPECT_NE(text, other);
        texts.push_back(text);
    }
}

TEST(DescribeValueFileError, KeepsTheSystemsReasonForIoFaults) {
    const std::string text =
        DescribeValueFileError("retro.txt", ValueFileError::WriteFailed, "Read-only file system");
    EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
}

}  // namespace
}  // namespace retrosig
