/*
 * Turns the command line's broker options into a running publisher. It checks the station name,
 * reads the login file, makes the broker link, then builds the SensorPublisher on that link and a
 * one-line summary. Any failure fills `problem` and returns null.
 */
#include "mqtt/publishing.h"

#include "mqtt/broker_choice.h"

namespace retrosig {

std::unique_ptr<Publishing> Publishing::Start(const BrokerOptions& options,
                                              const std::string& machine, Tell tell,
                                              std::string& problem) {
    BrokerConnection connection;
    connection.host = options.host;
    connection.port = options.port;
    connection.tls = options.tls;
    connection.caFile = options.caFile;
    // An empty --mqtt-node falls back to the machine's name, and either is checked as a topic
    // level because the status and sensor topics embed it.
    const std::string node = options.node.empty() ? machine : options.node;
    if (auto bad = TopicLevelProblem(node)) {
        problem = "MQTT : nom de station « " + node + " » impossible : " + *bad +
                  " ; donnez-en un avec --mqtt-node";
        return nullptr;
    }
    connection.clientId = "retrosig-" + node;
    connection.willTopic = StatusTopic(node);
    // The session is kept only when numbered events are published.
    connection.keptSession = options.events;
    if (!options.loginFile.empty()) {
        BrokerLogin login;
        if (auto bad = ReadBrokerLogin(options.loginFile, login)) {
            problem = "MQTT : " + *bad;
            return nullptr;
        }
        connection.login = std::move(login);
    }
    // Plain new, because the constructor is private and make_unique could not reach it.
    std::unique_ptr<Publishing> publishing(new Publishing);
    publishing->link_ = MakeBrokerLink(connection, problem);
    // MakeBrokerLink has already filled `problem` when it returns null.
    if (!publishing->link_) return nullptr;
    const std::string where =
        (options.tls ? "mqtts://" : "") + options.host + ":" + std::to_string(options.port);
    // The publisher keeps a reference to *link_, so it must not outlive the link; the member order
    // in the class settles which one is destroyed first.
    publishing->publisher_ = std::make_unique<SensorPublisher>(
        *publishing->link_, options.prefix, connection.willTopic, where, std::move(tell),
        PublishedExtras{options.discovery, options.events, node, RETROSIG_VERSION});
    publishing->summary_ =
        "courtier " + where + ", station " + node +
        (connection.login ? ", avec identifiants" : "") +
        (options.discovery ? ", découverte Home Assistant sous " + *options.discovery : "") +
        (options.events ? ", événements numérotés" : "");
    return publishing;
}

Publishing::~Publishing() = default;

}  // namespace retrosig
