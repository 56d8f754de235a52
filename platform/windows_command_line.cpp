/*
 * Joins words into a Windows command line. A word is left bare unless it is empty or holds a
 * space, tab or quote; otherwise it is quoted, with its backslashes doubled only where a quote
 * follows them.
 */
#include "platform/windows_command_line.h"

namespace retrosig {

std::string QuoteWindowsArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    quoted += '"';
    return quoted;
}

std::string WindowsCommandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += QuoteWindowsArgument(word);
    }
    return line;
}

}  // namespace retrosig
