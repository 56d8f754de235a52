#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/serial_link.h"
#include "settings/input_file.h"
#include "settings/value_file.h"

namespace retrosig {

// The settings files a station reads, each read once.
struct StationSettings {
    ValueRead vort;          // "port_VORT.txt"
    ValueRead feedback;      // "port_retro.txt"
    ValueRead sourceChoice;  // "retro.txt"
    ValueRead io24;          // "portIO24.txt"
    InputFileRead inputs;    // "entrees.txt": absent is fine, refused is not
};

StationSettings ReadStationSettings();

// "port_VORT.txt" and "port_retro.txt" both good and naming one port number: frames would
// reach VORT. The problem, in French, or nothing.
std::optional<std::string> SamePortProblem(const StationSettings& settings);

// One of the two links opened at start-up from its settings file.
struct StartedLink {
    std::optional<int> port;  // the file's port number, when the file could be read
    std::string fileError;    // why it could not, in French
    LinkFailure failure;      // why the port did not open, when the file was good
    std::string problem;      // either of the two, as told, naming the file; empty when open
};

// What start-up found.
struct StartUpLinks {
    StartedLink vort;
    StartedLink feedback;
    // Every problem met, in French and in the order met: settings files, the same port named
    // twice (by number or as one device under two names), ports that did not open.
    std::vector<std::string> problems;
};

// Opens `vort` on "port_VORT.txt" and `feedback` on "port_retro.txt", then tells a bad
// "retro.txt". A problem with one step does not stop the next.
StartUpLinks OpenStartUpLinks(SerialLink& vort, SerialLink& feedback,
                              const StationSettings& settings);

// The IO24 module's port must be a third device, whatever name it goes by: frames would
// otherwise reach the module, or its polls the command program. Says which link it already
// is ("le port IO24 COM5 (/dev/ttyS4) est déjà celui de la rétrosignalisation"), or nothing.
// Empty device names stand for nothing.
std::optional<std::string> Io24PortClash(int io24Port, const std::string& io24Device,
                                         const std::string& feedbackDevice,
                                         const std::string& vortDevice);

}  // namespace retrosig
