/*
 * Builds the retained discovery messages for a station: for each input and for the problem topic,
 * a config topic under the station's prefix and a JSON payload that names the state topic, the
 * availability and the device. Every object id starts with the station's node after DiscoveryId,
 * so the topics and unique ids of one station share one head. IsOwnConfigTopic parses a topic back
 * against that same layout to tell this station's configs from those of any other. Payloads are
 * assembled by string concatenation, with JsonString quoting each variable part.
 */
#include "mqtt/discovery.h"

#include "mqtt/json_text.h"

namespace retrosig {
namespace {

// Object-id tails of the two problem entities, shared by the topic builders, the payloads' unique
// ids and IsOwnConfigTopic, so all three keep agreeing.
constexpr std::string_view kProblemFlag = "probleme";
constexpr std::string_view kProblemText = "probleme_texte";

std::string_view Model(SourceChoice source) {
    switch (source) {
        case SourceChoice::Keyboard:
            return "Simulation clavier";
        case SourceChoice::Vm110:
            return "Carte VM110";
        case SourceChoice::Io24:
            return "Module IO24";
    }
    return {};
}

std::string NodeId(const DiscoveredStation& station) { return DiscoveryId(station.node); }

// The prefix goes in as given and only the node is passed through DiscoveryId. Example: prefix
// "homeassistant", node "poste 1", component "sensor", rest "probleme_texte" gives
// "homeassistant/sensor/poste_1_probleme_texte/config".
std::string ConfigTopic(const DiscoveredStation& station, std::string_view component,
                        std::string_view rest) {
    return station.prefix + "/" + std::string(component) + "/" + NodeId(station) + "_" +
           std::string(rest) + "/config";
}

// The fields every entity of the station shares: its availability and its device.
std::string Common(const DiscoveredStation& station, SourceChoice source) {
    // The text begins with a comma, so it is appended just before the closing brace of a payload
    // that already has fields. The identifier uses the sanitized node, while the shown name keeps
    // the node as typed.
    const std::string node = NodeId(station);
    return ",\"availability_topic\":" + JsonString(station.statusTopic) +
           ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" +
           ",\"device\":{\"identifiers\":[" + JsonString("retrosig_" + node) +
           "],\"name\":" + JsonString("retrosig " + station.node) +
           ",\"manufacturer\":\"retrosig\",\"model\":" + JsonString(Model(source)) +
           ",\"sw_version\":" + JsonString(station.version) + "}";
}

// Empty text is rejected, so an id such as "io24_" with no number after it is not claimed.
bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Works byte by byte, so each byte of a multi-byte UTF-8 character becomes its own '_' ("é" gives
// "__"). Distinct nodes can map to one id: "a b" and "a.b" both give "a_b".
std::string DiscoveryId(std::string_view text) {
    std::string id(text);
    for (char& c : id) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!kept) c = '_';
    }
    return id;
}

std::string_view SourceId(SourceChoice source) {
    switch (source) {
        case SourceChoice::Keyboard:
            return "clavier";
        case SourceChoice::Vm110:
            return "carte";
        case SourceChoice::Io24:
            return "io24";
    }
    return {};
}

// Example: source Io24, number 3 gives "<prefix>/binary_sensor/<node>_io24_3/config", the same
// tail that IsOwnConfigTopic accepts.
std::string InputConfigTopic(const DiscoveredStation& station, SourceChoice source, int number) {
    return ConfigTopic(station, "binary_sensor",
                       std::string(SourceId(source)) + "_" + std::to_string(number));
}

std::string InputConfig(const DiscoveredStation& station, SourceChoice source, int number,
                        std::string_view name, std::string_view stateTopic) {
    // The unique id is the object id behind "retrosig_", so it stays the same from run to run as
    // long as the node, source and number do.
    const std::string id = "retrosig_" + NodeId(station) + "_" + std::string(SourceId(source)) +
                           "_" + std::to_string(number);
    // An empty name falls back to the number, as in "3".
    return "{\"name\":" + JsonString(name.empty() ? std::to_string(number) : name) +
           ",\"unique_id\":" + JsonString(id) + ",\"state_topic\":" + JsonString(stateTopic) +
           ",\"payload_on\":\"ACTIVE\",\"payload_off\":\"INACTIVE\"" +
           ",\"device_class\":\"occupancy\"" + Common(station, source) + "}";
}

std::string ProblemFlagConfigTopic(const DiscoveredStation& station) {
    return ConfigTopic(station, "binary_sensor", kProblemFlag);
}

std::string ProblemTextConfigTopic(const DiscoveredStation& station) {
    return ConfigTopic(station, "sensor", kProblemText);
}

std::string ProblemFlagConfig(const DiscoveredStation& station, SourceChoice source,
                              std::string_view problemTopic) {
    // payload_on and payload_off are exactly the two values the template below can produce.
    return "{\"name\":\"Problème\",\"unique_id\":" +
           JsonString("retrosig_" + NodeId(station) + "_" + std::string(kProblemFlag)) +
           ",\"state_topic\":" + JsonString(problemTopic) +
           // Any text but "OK" is a problem: the template turns it into the flag's payload.
           ",\"value_template\":\"{{ 'OK' if value == 'OK' else 'PROBLEME' }}\"" +
           ",\"payload_on\":\"PROBLEME\",\"payload_off\":\"OK\",\"device_class\":\"problem\"" +
           ",\"entity_category\":\"diagnostic\"" + Common(station, source) + "}";
}

std::string ProblemTextConfig(const DiscoveredStation& station, SourceChoice source,
                              std::string_view problemTopic) {
    return "{\"name\":\"Problème (texte)\",\"unique_id\":" +
           JsonString("retrosig_" + NodeId(station) + "_" + std::string(kProblemText)) +
           ",\"state_topic\":" + JsonString(problemTopic) + ",\"icon\":\"mdi:alert-circle\"" +
           ",\"entity_category\":\"diagnostic\"" + Common(station, source) + "}";
}

// Strips the prefix and "/config" (7 characters), splits the component from the id at the first
// slash, requires the node followed by "_", then accepts only tails this file produces. Example:
// node "gare", topic "homeassistant/binary_sensor/gare_carte_12/config" leaves "carte_12", which
// is true; "gare_carte_x" is false.
bool IsOwnConfigTopic(const DiscoveredStation& station, std::string_view topic) {
    const std::string start = station.prefix + "/";
    if (!topic.starts_with(start) || !topic.ends_with("/config")) return false;
    topic.remove_prefix(start.size());
    topic.remove_suffix(7);
    const std::size_t slash = topic.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view component = topic.substr(0, slash);
    std::string_view id = topic.substr(slash + 1);
    // The "_" after the node keeps node "gare" from claiming topics of a node such as "gare2".
    const std::string node = NodeId(station) + "_";
    if (!id.starts_with(node)) return false;
    id.remove_prefix(node.size());
    if (component == "sensor") return id == kProblemText;
    if (component != "binary_sensor") return false;
    if (id == kProblemFlag) return true;
    // Every source is tried, not only the running one, so configs left by another source are
    // recognised and can be emptied.
    for (SourceChoice source : {SourceChoice::Keyboard, SourceChoice::Vm110, SourceChoice::Io24}) {
        const std::string head = std::string(SourceId(source)) + "_";
        if (id.starts_with(head) && AllDigits(id.substr(head.size()))) return true;
    }
    return false;
}

}  // namespace retrosig
