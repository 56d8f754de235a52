#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mqtt/broker_settings.h"

namespace retrosig {

// --service: the headless station as a Windows service.
struct ServiceRequest {
    enum class Action {
        Install,  // --service install DOSSIER: registered, started, and with the system
        Remove,   // --service uninstall
        Run       // --service run DOSSIER: what the service manager starts
    };
    Action action = Action::Install;
    std::string folder;                 // Install, Run: the settings and the journal
    std::vector<std::string> runWords;  // the run's other options, as given with install
};

// What the command line (and RETROSIG_PORTS) asks for.
struct Options {
    bool trace = false;
    bool userFolder = false;                 // --user-folder: work in the per-user folder
    bool headless = false;                   // --headless: no window, run as a service
    std::optional<std::string> portPattern;  // --ports, else RETROSIG_PORTS
    std::map<int, std::string> portDevices;  // --port N=DEVICE
    std::string board = "real";              // --board real|simulated
    bool io24Simulated = false;              // --io24 simulé: the module inside the program
    std::optional<BrokerOptions> broker;     // --mqtt and its companions
    std::optional<ServiceRequest> service;   // --service ACTION [DOSSIER]
};

struct ParsedOptions {
    Options options;
    std::optional<int> exitCode;  // set when the program must stop: 0 help/version, 2 bad usage
    std::string message;          // what to print then (stdout for 0, stderr for 2)
};

// Parses argv[1..] without Qt, so help, version and every usage error answer without a
// display. Qt's own window options (-platform, -display, -geometry, ...) are let through for
// QApplication to take. `environmentPorts` is RETROSIG_PORTS, if set; the command line wins.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments,
                           const std::optional<std::string>& environmentPorts);

}  // namespace retrosig
