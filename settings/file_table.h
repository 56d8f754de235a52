#pragma once

// Every file the tool reads or writes, by bare name in the working directory.
namespace retrosig::files {

inline constexpr const char* kPortVort = "port_VORT.txt";    // port of the VORT link
inline constexpr const char* kPortRetro = "port_retro.txt";  // port of the feedback link
inline constexpr const char* kSourceChoice = "retro.txt";
inline constexpr const char* kPortIo24Entry = "port_IO24.txt";  // the window's IO24 entry
inline constexpr const char* kPortIo24 = "portIO24.txt";        // the port a scan run opens
inline constexpr const char* kPositionLog = "temp.txt";
inline constexpr const char* kInputs = "entrees.txt";  // per-input names, inversion, delays
inline constexpr const char* kCommands = "commandes.txt";
inline constexpr const char* kCommandsVort = "commandes vort.txt";

}  // namespace retrosig::files
