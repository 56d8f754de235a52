/*
 * Looks for the service program beside this executable, then under the installed libexec path, and
 * execs the first one that is executable; execv returns only on failure, so the loop moves on to
 * the next, and the function returns when neither runs.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/service_handover.h"

namespace retrosig {

void HandOverToService(char* argv[]) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return;
    const std::filesystem::path here = self.parent_path();
    for (const std::filesystem::path& program :
         {here / kServiceProgram,
          here / ".." / RETROSIG_LIBEXECDIR / "retrosig" / kServiceProgram}) {
        if (access(program.c_str(), X_OK) == 0) execv(program.c_str(), argv);
    }
}

}  // namespace retrosig
