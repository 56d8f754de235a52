#pragma once

#include "app/options.h"

namespace retrosig {

// `retrosig --service ...`: the headless station as a Windows service. install registers it
// with the system's service manager (working in DOSSIER, started with the system and again
// after a failure) and starts it; uninstall stops and removes it, leaving DOSSIER as it is;
// run is what the manager starts: the headless run in DOSSIER, its words appended to
// DOSSIER/journal-service.txt, a STOP or SHUTDOWN ending it through the same close sequence
// as Ctrl+C. The process's exit status.
int ServeAsService(const ServiceRequest& request, const Options& options, int argc, char* argv[]);

}  // namespace retrosig
