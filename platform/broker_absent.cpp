#include "platform/broker_choice.h"

namespace retrosig {

// A build without libmosquitto (the Windows program for now).
std::unique_ptr<BrokerLink> MakeBrokerLink(const BrokerConnection&, std::string& problem) {
    problem = "MQTT indisponible : ce programme a été construit sans la bibliothèque libmosquitto";
    return nullptr;
}

}  // namespace retrosig
