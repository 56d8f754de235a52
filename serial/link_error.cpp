/*
 * Builds the French status line for a link failure: the user's port number, the device name if
 * any, the code's wording, then the OS detail in parentheses.
 */
#include "serial/link_error.h"

namespace retrosig {

// With an empty device the parentheses are left out: port 3 with /dev/ttyS2 gives "Port COM3
// (/dev/ttyS2) : ", port 3 alone gives "Port COM3 : ".
std::string DescribeLinkFailure(int port, std::string_view device, const LinkFailure& failure) {
    std::string text = "Port COM" + std::to_string(port);
    if (!device.empty()) {
        text += " (";
        text += device;
        text += ")";
    }
    text += " : ";
    switch (failure.code) {
        case LinkError::None:
            text += "ouvert";
            break;
        case LinkError::NoPortNumber:
            text += "numéro de port invalide";
            break;
        case LinkError::NoSuchDevice:
            text += "ce port n'existe pas";
            break;
        case LinkError::AccessDenied:
            text += "accès refusé ou port déjà utilisé par un autre programme";
            break;
        case LinkError::Busy:
            text += "port déjà utilisé par un autre programme";
            break;
        // Returns early, so the detail is not appended a second time in parentheses.
        case LinkError::Unusable:
            // The detail is the whole reason, already in French.
            return text + failure.detail;
        case LinkError::SettingRefused:
            text += "réglages refusés par le port";
            break;
        case LinkError::NotOpen:
            text += "port non ouvert";
            break;
        case LinkError::WriteFailed:
            text += "écriture impossible";
            break;
        case LinkError::Stalled:
            text +=
                "le port n'accepte plus d'octets depuis 1 s : l'autre bout ne lit plus, ou "
                "CTS est bas (câble, appareil éteint)";
            break;
        case LinkError::Lost:
            text += "port perdu (débranché ?)";
            break;
        case LinkError::TooManyFiles:
            text += "trop de fichiers ouverts";
            break;
        case LinkError::Other:
            text += "erreur du port";
            break;
    }
    // Every code but Unusable, None included, gets a non-empty detail in parentheses after its
    // wording; an empty detail adds nothing.
    if (!failure.detail.empty()) {
        text += " (";
        text += failure.detail;
        text += ")";
    }
    return text;
}

}  // namespace retrosig
