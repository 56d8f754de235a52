#pragma once

namespace retrosig {

// The service's own program, built on QtCore and Qt Serial Port alone: beside this program in
// a build, in LIBEXECDIR/retrosig once installed.
constexpr const char* kServiceProgram = "retrosig-service";

// Replaces this process with the service's own program, with the same arguments, environment
// and process id (a service manager follows it as before), so that `retrosig --headless`
// runs without the window's libraries. Returns only when there is no such program to run
// (the Windows zip has none): the caller then serves in this process.
void HandOverToService(char* argv[]);

}  // namespace retrosig
