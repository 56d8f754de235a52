#pragma once

#include <memory>
#include <optional>
#include <string>

#include "mqtt/broker_link.h"
#include "mqtt/broker_settings.h"

namespace retrosig {

// What a connection to the broker is made of, every text already checked.
struct BrokerConnection {
    std::string host;
    int port = BrokerOptions::kPort;
    bool tls = false;
    std::string caFile;  // TLS: empty for the system's authorities
    std::optional<BrokerLogin> login;
    std::string clientId;
    std::string willTopic;  // "offline" is left there, retained, if the station vanishes
    // The broker keeps the session between connections (what arrives for this client's
    // subscriptions, its unacknowledged messages): clean session off, under a fixed client id.
    bool keptSession = false;
};

// The broker link this build offers; null with `problem` (French) when it cannot be made:
// no MQTT in this build, no libmosquitto to load, a CA file it cannot use.
std::unique_ptr<BrokerLink> MakeBrokerLink(const BrokerConnection& connection,
                                           std::string& problem);

}  // namespace retrosig
