#pragma once

#include <map>
#include <optional>
#include <string>

#include <QStringList>

namespace retrosig {

// What the command line (and RETROSIG_PORTS) asks for.
struct Options {
    bool trace = false;
    std::optional<std::string> portPattern;  // --ports, else RETROSIG_PORTS
    std::map<int, std::string> portDevices;  // --port N=DEVICE
    std::string board = "real";              // --board real|simulated
};

struct ParsedOptions {
    Options options;
    std::optional<int> exitCode;  // set when the program must stop (help, version, bad usage)
    std::string message;          // what to print then
};

// `environmentPorts` is the value of RETROSIG_PORTS, if set; the command line wins over it.
ParsedOptions ParseOptions(const QStringList& arguments,
                           const std::optional<std::string>& environmentPorts);

}  // namespace retrosig
