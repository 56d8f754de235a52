/*
 * Checks that CommandFiles::Create empties "commandes.txt" and "commandes vort.txt" and keeps both
 * held open until Close or destruction. It also checks that when either name cannot be created,
 * the fault names that file and neither file stays held. Each test runs with a ScratchDirectory
 * member alive.
 */
#include "scan/command_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fakes.h"

namespace retrosig {
namespace {

using test::HeldOpen;
using test::ReadFileBytes;
using test::ScratchDirectory;
using test::WriteFileBytes;

constexpr const char* kCommands = "commandes.txt";
constexpr const char* kCommandsVort = "commandes vort.txt";

class CommandFilesTest : public testing::Test {
protected:
    ScratchDirectory scratch_;
};

TEST_F(CommandFilesTest, CreateLeavesBothFilesEmptyAndHeldUntilClose) {
    // Both files get content first, so the empty reads below show that Create truncates an
    // existing file rather than only opening it.
    WriteFileBytes(kCommands, "avance 3\r\n");
    WriteFileBytes(kCommandsVort, "stop\r\n");
    CommandFiles files;
    const auto fault = files.Create();
    ASSERT_FALSE(fault.has_value()) << fault->message;
    for (const char* name : {kCommands, kCommandsVort}) {
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
        EXPECT_EQ(ReadFileBytes(name), "") << name;
        EXPECT_TRUE(HeldOpen(name)) << name;
    }
    files.Close();
    for (const char* name : {kCommands, kCommandsVort}) {
        EXPECT_FALSE(HeldOpen(name)) << name;
        // remove returning true after Close shows the file exists on disk and is no longer held.
        EXPECT_TRUE(std::filesystem::remove(name)) << name;
    }
}

TEST_F(CommandFilesTest, DestructionClosesBoth) {
    {
        CommandFiles files;
        ASSERT_FALSE(files.Create().has_value());
    }
    EXPECT_FALSE(HeldOpen(kCommands));
    EXPECT_FALSE(HeldOpen(kCommandsVort));
}

TEST_F(CommandFilesTest, AFileThatCannotBeCreatedIsNamedAndNothingStaysOpen) {
    for (const char* blocked : {kCommands, kCommandsVort}) {
        // Both names are cleared each round, so only the one turned into a directory blocks
        // creation, since a directory at that path cannot be opened as a file.
        std::filesystem::remove_all(kCommands);
        std::filesystem::remove_all(kCommandsVort);
        std::filesystem::create_directory(blocked);
        CommandFiles files;
        const auto fault = files.Create();
        ASSERT_TRUE(fault.has_value()) << blocked;
        EXPECT_NE(fault->message.find(blocked), std::string::npos) << fault->message;
        // Both are checked, including the file that may have been opened before the other one
        // failed.
        EXPECT_FALSE(HeldOpen(kCommands)) << blocked;
        EXPECT_FALSE(HeldOpen(kCommandsVort)) << blocked;
    }
}

}  // namespace
}  // namespace retrosig
