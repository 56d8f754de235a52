#include <cstdlib>

#include "app/user_folder.h"

namespace retrosig {

// The roaming application data folder, which Windows gives every user: read as UTF-16, so
// that any name the user's folder has survives.
std::optional<std::string> EnterUsersOwnFolder() {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || *appData == L'\0')
        return std::string("Dossier de réglages : APPDATA ne donne pas de dossier");
    return EnterUserFolderIn(std::filesystem::path(appData));
}

}  // namespace retrosig
