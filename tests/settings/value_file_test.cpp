/*
 * Checks the reading and writing of a one-value settings file. ParseFirstValue takes the first
 * item of the first record, after an optional UTF-8 byte-order mark and spaces or tabs. It reads
 * that item as a number from -32768 to 32767, telling empty, non-numeric and out-of-range items
 * apart. ReadValueFile adds the file system's faults and refuses a first item over 64 KiB.
 * WriteValueFile replaces the whole content with one record, and DescribeValueFileError names the
 * file and the fault in French.
 */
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

// Rows print as their escaped content, so a failing row shows its exact bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << testing::PrintToString(c.content); }

class ParseFirstValueTest : public testing::TestWithParam<ParseCase> {};

// The item ends at a comma, space, tab, CR or LF, so 3,7 and 3 7 and 3\t7 all give 3; a leading +,
// a second -, a hex prefix, a decimal point or a NUL byte after the digits makes it not a number.
TEST_P(ParseFirstValueTest, TakesTheFirstItemAsAShort) {
    const ParseCase& c = GetParam();
    const ValueRead read = ParseFirstValue(c.content);
    EXPECT_EQ(read.error, c.error);
    if (c.error == ValueFileError::None) {
        EXPECT_EQ(read.value, c.value);
    }
}

// The limits are 32767 and -32768, so 32768 and -32769 are out of range, as is a 30-digit run.
// Only the first record counts: an empty item before a comma, or a blank first line before 5, is
// Empty rather than 5. The mark is taken once and only at the very start; after a space, doubled,
// cut to two bytes or after the number, it makes the item not a number, as do a vertical tab, a
// form feed and a no-break space.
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
        ParseCase{std::string("3\x00", 2), ValueFileError::NotANumber, 0},
        // Blanks are spaces and tabs; a UTF-8 byte-order mark may open the file.
        ParseCase{"\t3\r\n", ValueFileError::None, 3},
        ParseCase{" \t \t-7,1", ValueFileError::None, -7},
        ParseCase{"3\t7\r\n", ValueFileError::None, 3},
        ParseCase{"\xEF\xBB\xBF"
                  "3\r\n",
                  ValueFileError::None, 3},
        ParseCase{"\xEF\xBB\xBF \t3", ValueFileError::None, 3},
        ParseCase{"\xEF\xBB\xBF", ValueFileError::Empty, 0},
        ParseCase{"\xEF\xBB\xBF\r\n", ValueFileError::Empty, 0},
        // Anything else before the number stays refused.
        ParseCase{" \xEF\xBB\xBF"
                  "3",
                  ValueFileError::NotANumber, 0},
        ParseCase{"\xEF\xBB\xBF\xEF\xBB\xBF"
                  "3",
                  ValueFileError::NotANumber, 0},
        ParseCase{"\xEF\xBB"
                  "3",
                  ValueFileError::NotANumber, 0},
        ParseCase{"3\xEF\xBB\xBF", ValueFileError::NotANumber, 0},
        ParseCase{"\v3", ValueFileError::NotANumber, 0},
        ParseCase{"\f3", ValueFileError::NotANumber, 0},
        ParseCase{"\xC2\xA0"
                  "3",
                  ValueFileError::NotANumber, 0}));

// Every test here works on relative names inside the ScratchDirectory the fixture holds.
class ValueFileOnDisk : public testing::Test {
protected:
    ScratchDirectory scratch_;
};

// Leading spaces are skipped and only the first item of the first record is taken: -7, not 12 or
// 40.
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

// What comes before the number on disk: blanks of any length are skipped before the reader's
// 64 KiB bound counts anything, so only a first item that long is refused.
struct Lead {
    const char* name;
    std::string content;
    ValueFileError error;
    int value;  // checked only when error is None
};

void PrintTo(const Lead& row, std::ostream* out) { *out << row.name; }

// Joins the scratch directory of ValueFileOnDisk with a table of Lead rows.
class LeadBeforeTheNumber : public ValueFileOnDisk, public testing::WithParamInterface<Lead> {};

TEST_P(LeadBeforeTheNumber, IsSkippedOrRefusedAsAPersonWouldExpect) {
    const Lead& row = GetParam();
    WriteFileBytes("port_retro.txt", row.content);
    const ValueRead read = ReadValueFile("port_retro.txt");
    EXPECT_EQ(read.error, row.error)
        << DescribeValueFileError("port_retro.txt", read.error, read.detail);
    if (row.error == ValueFileError::None) {
        EXPECT_EQ(read.value, row.value);
    }
    // An item past the bound is told apart from other unreadable files by this exact detail.
    if (row.error == ValueFileError::Unreadable) {
        EXPECT_EQ(read.detail, "premier élément trop long (plus de 64 Kio)");
    }
}

const std::string kBom = "\xEF\xBB\xBF";
// 70000 blanks exceed the 64 KiB bound of 65536 bytes, so rows using it prove blanks are skipped
// before the bound counts.
const std::string kPastBound(70000, ' ');

// Blanks past the bound still lead to the number, and blanks alone give Empty. A first item itself
// longer than the bound is Unreadable, even when it is all zeros. A file opening with a UTF-16
// mark is not a number.
INSTANTIATE_TEST_SUITE_P(
    Table, LeadBeforeTheNumber,
    testing::Values(
        Lead{"SpacesPastTheBound", kPastBound + "2", ValueFileError::None, 2},
        Lead{"SpacesPastTheBoundThenRecord", kPastBound + "2\r\n", ValueFileError::None, 2},
        Lead{"TabsPastTheBound", std::string(70000, '\t') + "-2\r\n", ValueFileError::None, -2},
        Lead{"MixedBlanksPastTheBound", std::string(35000, ' ') + std::string(35000, '\t') + "17",
             ValueFileError::None, 17},
        Lead{"ByteOrderMark", kBom + "2\r\n", ValueFileError::None, 2},
        Lead{"ByteOrderMarkThenSpacesPastTheBound", kBom + kPastBound + "2\r\n",
             ValueFileError::None, 2},
        Lead{"TabBefore", "\t2\r\n", ValueFileError::None, 2},
        Lead{"TabAfter", "2\t5\r\n", ValueFileError::None, 2},
        Lead{"OnlyBlanksPastTheBound", kPastBound + "\r\n", ValueFileError::Empty, 0},
        Lead{"OnlyBlanksPastTheBoundNoRecordEnd", kPastBound, ValueFileError::Empty, 0},
        Lead{"ByteOrderMarkAlone", kBom, ValueFileError::Empty, 0},
        // Still refused as before.
        Lead{"FirstItemPastTheBound", std::string(70000, '0') + "2", ValueFileError::Unreadable, 0},
        Lead{"BlanksThenItemPastTheBound", kPastBound + std::string(70000, '1'),
             ValueFileError::Unreadable, 0},
        Lead{"ByteOrderMarkAfterBlanks", "  " + kBom + "2\r\n", ValueFileError::NotANumber, 0},
        Lead{"ByteOrderMarkTwice", kBom + kBom + "2\r\n", ValueFileError::NotANumber, 0},
        Lead{"VerticalTab", "\v2\r\n", ValueFileError::NotANumber, 0},
        Lead{"NoBreakSpace",
             "\xC2\xA0"
             "2\r\n",
             ValueFileError::NotANumber, 0},
        Lead{"Utf16ByteOrderMark",
             std::string("\xFF\xFE"
                         "2\x00\r\x00\n\x00",
                         8),
             ValueFileError::NotANumber, 0},
        Lead{"BlankFirstRecord", "\r\n2\r\n", ValueFileError::Empty, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An absent file is Missing, a directory at the path is Unreadable, and a zero-byte file is Empty,
// the same fault as a file of blanks.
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

// Skipped where permissions do not bind; a file that exists but cannot be opened must be
// Unreadable, not Missing.
TEST_F(ValueFileOnDisk, UnreadablePermissionsAreNotMissing) {
    if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind here (root, Windows)";
    WriteFileBytes("retro.txt", "2\r\n");
    std::filesystem::permissions("retro.txt", std::filesystem::perms::none);
    EXPECT_EQ(ReadValueFile("retro.txt").error, ValueFileError::Unreadable);
}

// Each value, limits included, is written as decimal plus CR LF and reads back the same.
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

// A longer earlier content is cut away, not overwritten in place, leaving only the new record.
TEST_F(ValueFileOnDisk, WriteReplacesALongerContent) {
    WriteFileBytes("retro.txt", "12345,678\r\n9,9\r\nplein de texte\r\n");
    ASSERT_TRUE(WriteValueFile("retro.txt", 3).ok());
    EXPECT_EQ(ReadFileBytes("retro.txt"), "3\r\n");
}

// Writing does not create the missing directory.
TEST_F(ValueFileOnDisk, WriteIntoAMissingDirectoryFails) {
    const ValueWrite write = WriteValueFile("pas-de-dossier/retro.txt", 1);
    EXPECT_EQ(write.error, ValueFileError::WriteFailed);
    EXPECT_FALSE(std::filesystem::exists("pas-de-dossier"));
}

// The directory lets its owner list and enter it but not create files in it.
TEST_F(ValueFileOnDisk, WriteIntoAReadOnlyDirectoryFails) {
    if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind here (root, Windows)";
    std::filesystem::create_directory("lecture-seule");
    std::filesystem::permissions(
        "lecture-seule", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(WriteValueFile("lecture-seule/retro.txt", 1).error, ValueFileError::WriteFailed);
}

// Each fault's text must name the file, hold none of the listed English words, and differ from
// every text before it, so no two faults read alike.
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

// The detail given with an I/O fault is kept in the text.
TEST(DescribeValueFileError, KeepsTheSystemsReasonForIoFaults) {
    const std::string text =
        DescribeValueFileError("retro.txt", ValueFileError::WriteFailed, "Read-only file system");
    EXPECT_NE(text.find("Read-only file system"), std::string::npos) << text;
}

}  // namespace
}  // namespace retrosig
