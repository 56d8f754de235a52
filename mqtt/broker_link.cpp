/*
 * Turns a BrokerFailure into French words for the status line and the log: a fixed phrase picked
 * by its code, then the library's or the OS's detail in parentheses when there is one.
 */
#include "mqtt/broker_link.h"

namespace retrosig {

std::string DescribeBrokerFailure(const BrokerFailure& failure) {
    std::string text;
    switch (failure.code) {
        case BrokerError::Unreachable:
            text = "injoignable";
            break;
        case BrokerError::Lost:
            text = "connexion perdue";
            break;
        case BrokerError::LoginRefused:
            text = "nom d'utilisateur ou mot de passe refusé";
            break;
        case BrokerError::NotAllowed:
            text =
                "connexion non autorisée (le courtier demande-t-il des identifiants ? "
                "--mqtt-login)";
            break;
        case BrokerError::Tls:
            text = "échec TLS (certificat du courtier non reconnu ?)";
            break;
        case BrokerError::Refused:
            text = "connexion refusée";
            break;
    }
    // An empty detail leaves the phrase alone; otherwise Tls with detail D reads "échec TLS (…)
    // (D)", two parenthesised parts in a row.
    if (!failure.detail.empty()) text += " (" + failure.detail + ")";
    return text;
}

}  // namespace retrosig
