#pragma once

#include <optional>
#include <string>

namespace retrosig {

// The folder a tool started from the desktop menu keeps its settings files in:
// $XDG_CONFIG_HOME/retrosig, else $HOME/.config/retrosig. The first start makes it, with a
// short README of the files, and every start makes it the current folder, since the window
// reads and writes its files there. Returns what went wrong, in French, or nothing.
std::optional<std::string> EnterUserFolder(const char* xdgConfigHome, const char* home);

}  // namespace retrosig
