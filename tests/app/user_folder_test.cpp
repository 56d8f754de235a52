/*
 * Checks EnterUserFolder, which picks a settings folder from an XDG-style config path or a home
 * path, makes it if needed and moves the working directory into it. It returns nullopt on success
 * and a French message on failure. Each test gets its own scratch folder, named from the process
 * id and the test name. TearDown restores the starting directory before deleting that folder,
 * because a passing call leaves the process inside it.
 */
#include "app/user_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace retrosig {
namespace {

namespace fs = std::filesystem;

class UserFolder : public ::testing::Test {
protected:
    void SetUp() override {
        start_ = fs::current_path();
        scratch_ = fs::temp_directory_path() /
                   ("retrosig-user-folder-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears leftovers from an earlier run that died before TearDown, so every test starts
        // from an empty folder.
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
    }
    void TearDown() override {
        fs::current_path(start_);
        // Gives the owner full rights on the scratch folder so remove_all can still descend into
        // it if its permissions were narrowed.
        fs::permissions(scratch_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(scratch_);
    }
    fs::path start_;
    fs::path scratch_;
};

TEST_F(UserFolder, FirstStartMakesTheFolderWithAReadmeAndEntersIt) {
    const std::string home = scratch_.string();
    ASSERT_EQ(EnterUserFolder(nullptr, home.c_str()), std::nullopt);
    EXPECT_EQ(fs::current_path(), scratch_ / ".config" / "retrosig");
    std::ifstream readme("README.txt");
    std::string first;
    std::getline(readme, first);
    EXPECT_NE(first.find("retrosig"), std::string::npos);
}

TEST_F(UserFolder, XdgConfigHomeWinsAndAKeptReadmeIsLeftAlone) {
    const std::string config = (scratch_ / "conf").string();
    fs::create_directories(scratch_ / "conf" / "retrosig");
    std::ofstream(scratch_ / "conf" / "retrosig" / "README.txt") << "mes notes\n";
    // The home path leads nowhere, so success here shows that the absolute config path alone chose
    // the folder.
    ASSERT_EQ(EnterUserFolder(config.c_str(), "/nonexistent"), std::nullopt);
    EXPECT_EQ(fs::current_path(), scratch_ / "conf" / "retrosig");
    std::ifstream readme("README.txt");
    std::string first;
    std::getline(readme, first);
    EXPECT_EQ(first, "mes notes");
}

TEST_F(UserFolder, RelativeXdgConfigHomeIsIgnored) {
    const std::string home = scratch_.string();
    // A relative config path is passed over, and the home fallback gives home/.config/retrosig.
    ASSERT_EQ(EnterUserFolder("relative/conf", home.c_str()), std::nullopt);
    EXPECT_EQ(fs::current_path(), scratch_ / ".config" / "retrosig");
}

TEST_F(UserFolder, SaysInFrenchWhyItCannotMakeTheFolder) {
    // A plain file where the retrosig folder must go makes the folder impossible to create.
    std::ofstream(scratch_ / "retrosig") << "un fichier, pas un dossier\n";
    const std::string config = scratch_.string();
    const auto problem = EnterUserFolder(config.c_str(), nullptr);
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("Dossier de réglages"), std::string::npos) << *problem;
    EXPECT_EQ(fs::current_path(), start_);

    // With neither a config path nor a home path there is nowhere to go, so a message comes back.
    EXPECT_NE(EnterUserFolder(nullptr, nullptr), std::nullopt);
}

}  // namespace
}  // namespace retrosig
