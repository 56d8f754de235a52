/*
 * Finds the settings folder, creates it if needed and makes it the current directory, so the
 * tool's relative file names land there; on the first start it also drops a README describing each
 * settings file. EnterUserFolder only picks the base from the two environment strings and hands it
 * to EnterUserFolderIn, which does the filesystem work and turns each failure into a French
 * message.
 */
#include "app/user_folder.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace retrosig {

namespace {

constexpr const char* kReadme =
    "Dossier de réglages de retrosig (lancé depuis le menu « Rétrosignalisation »).\n"
    "\n"
    "Chaque fichier de réglage contient un nombre entier suivi d'un retour à la ligne :\n"
    "  port_VORT.txt      numéro du port série de la liaison VORT\n"
    "  port_retro.txt     numéro du port de rétrosignalisation, où partent les trames\n"
    "  retro.txt          source : 1 clavier, 2 carte VM110, 3 module IO24\n"
    "  port_IO24.txt      ce que contient la zone « Port COM IO24 » (écrit par « valider »)\n"
    "  portIO24.txt       le port que le balayage ouvre pour le module IO24\n"
    "L'outil écrit aussi :\n"
    "  temp.txt           journal des clics de position « x,y »\n"
    "  commandes.txt, commandes vort.txt   créés vides à chaque « Départ »\n"
    "\n"
    "Lancé en ligne de commande (retrosig), l'outil utilise le dossier courant à la place.\n";

// Maps the few error codes a user can act on to short French words; any other code falls back to
// the error's own message text.
std::string Reason(const std::error_code& error) {
    if (error == std::errc::permission_denied) return "accès refusé";
    // A regular file standing where the folder should be can surface as either code, depending on
    // which part of the path it occupies.
    if (error == std::errc::file_exists || error == std::errc::not_a_directory)
        return "un fichier porte déjà ce nom";
    if (error == std::errc::no_space_on_device) return "disque plein";
    if (error == std::errc::read_only_file_system) return "disque en lecture seule";
    return error.message();
}

}  // namespace

std::optional<std::string> EnterUserFolder(const char* xdgConfigHome, const char* home) {
    namespace fs = std::filesystem;
    fs::path base;
    // An XDG_CONFIG_HOME that is not absolute is invalid and to be ignored.
    if (xdgConfigHome && *xdgConfigHome == '/') {
        base = xdgConfigHome;
    } else if (home && *home == '/') {
        base = fs::path(home) / ".config";
    } else {
        return "Dossier de réglages : ni XDG_CONFIG_HOME ni HOME ne donnent de dossier";
    }
    return EnterUserFolderIn(base);
}

std::optional<std::string> EnterUserFolderIn(const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    const fs::path folder = base / "retrosig";
    std::error_code error;
    // Creating a folder that already exists is not an error, so every start passes here, not only
    // the first.
    fs::create_directories(folder, error);
    if (error)
        return "Dossier de réglages " + folder.string() + " : impossible de le créer (" +
               Reason(error) + ")";
    fs::current_path(folder, error);
    if (error)
        return "Dossier de réglages " + folder.string() + " : impossible d'y aller (" +
               Reason(error) + ")";
    // An existing README is left untouched, so edits to it survive later starts.
    if (!fs::exists("README.txt", error)) {
        std::ofstream readme("README.txt");
        readme << kReadme;
        // A missing README costs nothing but the explanation; the settings still work.
    }
    // No value means success; any string is the reason for the failure.
    return std::nullopt;
}

}  // namespace retrosig
