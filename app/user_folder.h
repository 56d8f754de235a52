#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace retrosig {

// The folder a tool started from the desktop menu keeps its settings files in:
// $XDG_CONFIG_HOME/retrosig, else $HOME/.config/retrosig. The first start makes it, with a
// short README of the files, and every start makes it the current folder, since the window
// reads and writes its files there. Returns what went wrong, in French, or nothing.
std::optional<std::string> EnterUserFolder(const char* xdgConfigHome, const char* home);

// The same in BASE/retrosig, whatever gave BASE.
std::optional<std::string> EnterUserFolderIn(const std::filesystem::path& base);

// The user's own folder as this system places it: as above on Linux, %APPDATA%\retrosig on
// Windows (where the Start menu's shortcut starts).
std::optional<std::string> EnterUsersOwnFolder();

}  // namespace retrosig
