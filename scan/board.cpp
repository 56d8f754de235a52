/*
 * Turns a BoardFailure into status-line text: a fixed prefix, words chosen by the error code, then
 * the detail in parentheses when there is one.
 */
#include "scan/board.h"

namespace retrosig {

std::string DescribeBoardFailure(const BoardFailure& failure) {
    std::string text = "Carte VM110 : ";
    switch (failure.code) {
        case BoardError::None:
            text += "prête";
            break;
        case BoardError::NotFound:
            text += "carte introuvable (branchée ? adresse 0 ?)";
            break;
        case BoardError::AccessDenied:
            text += "accès refusé (installez la règle udev 60-retrosig-vm110.rules)";
            break;
        case BoardError::NoLibrary:
            text += "bibliothèque k8055d.dll absente ou incomplète";
            break;
        case BoardError::Lost:
            text += "carte perdue (débranchée ?), programme arrêté";
            break;
        case BoardError::Unusable:
            // This detail already gives the whole reason, so it is appended bare and not put in
            // parentheses.
            return text + failure.detail;
        case BoardError::Other:
            text += "erreur de la carte";
            break;
    }
    if (!failure.detail.empty()) text += " (" + failure.detail + ")";
    return text;
}

}  // namespace retrosig
