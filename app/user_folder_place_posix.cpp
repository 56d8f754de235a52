/*
 * Reads both environment variables and lets EnterUserFolder choose between them.
 */
#include <cstdlib>

#include "app/user_folder.h"

namespace retrosig {

std::optional<std::string> EnterUsersOwnFolder() {
    return EnterUserFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace retrosig
