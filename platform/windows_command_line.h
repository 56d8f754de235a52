#pragma once

#include <string>
#include <vector>

namespace retrosig {

// One argument written so that a Windows program's C runtime (CommandLineToArgvW's rules)
// reads it back whole and unchanged: quoted when it holds a space, a tab or a quote, or is
// empty; a quote escaped, and the backslashes before a quote (or before the closing quote)
// doubled.
std::string QuoteWindowsArgument(const std::string& argument);

// A whole command line: the program, then each argument, quoted as above.
std::string WindowsCommandLine(const std::vector<std::string>& words);

}  // namespace retrosig
