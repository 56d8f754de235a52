#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/input_file.h"

namespace retrosig {

// Where and how the inputs' states are published to an MQTT broker: `--mqtt hote[:port]`
// (or mqtts://hote[:port] for TLS) and its companion options. Every text that ends up in a
// topic is checked when it is read, never when it is first published.
struct BrokerOptions {
    static constexpr int kPort = 1883;
    static constexpr int kTlsPort = 8883;

    std::string host;
    int port = kPort;
    bool tls = false;
    std::string prefix = "track/sensor/";  // put before each input's name or number
    std::string node;                      // this station among others; empty: the host's name
    std::string loginFile;                 // user name and password; empty: none
    std::string caFile;                    // TLS: the authority to trust; empty: the system's
    // Home Assistant discovery under this prefix; none: off.
    std::optional<std::string> discovery;
    bool events = false;  // each change also on the events topic, in a session the broker keeps
};

// Home Assistant's own discovery prefix.
inline constexpr std::string_view kDiscoveryPrefix = "homeassistant";

// "hote", "hote:port", "[::1]:port", "mqtt://…", "mqtts://…" (TLS, 8883 by default) into
// `options`; what is wrong, in French, otherwise.
std::optional<std::string> ParseBrokerAddress(std::string_view text, BrokerOptions& options);

// Why `text` cannot be part of a topic ('+', '#', NUL, text that is not UTF-8), in French.
std::optional<std::string> TopicTextProblem(std::string_view text);
// A topic level (the station's node name): the same, and no '/' nor empty.
std::optional<std::string> TopicLevelProblem(std::string_view text);

// `prefix` followed by the input's name, or by its number when it has none.
std::string SensorTopic(std::string_view prefix, std::string_view name, int number);
// "retrosig/<node>/status": "online" while a run watches the inputs, "offline" otherwise
// (the broker says it for a station that vanished).
std::string StatusTopic(std::string_view node);
// "retrosig/<node>/probleme": "OK" or what is wrong, in French (retained).
std::string ProblemTopic(std::string_view node);
// "retrosig/<node>/evenements": each change once, as a JSON line with its sequence number.
std::string EventTopic(std::string_view node);

// The names of "entrees.txt" as topics: each one that cannot be, and two inputs of one
// source (board or module) that would share a topic. One French line each.
std::vector<std::string> SensorTopicProblems(const InputSettings& inputs, std::string_view prefix);

struct BrokerLogin {
    std::string user;
    std::string password;
};

// The login file: the user name on its first line, the password on the second (line ends
// CR LF or LF; nothing else may follow). What is wrong, in French, never quoting the file.
std::optional<std::string> ParseBrokerLogin(std::string_view content, BrokerLogin& login);
// Reads it only if no other user may read it (see secret_file.h).
std::optional<std::string> ReadBrokerLogin(const std::string& path, BrokerLogin& login);

// The TLS authority named by --mqtt-ca, checked without blocking before the TLS library opens
// it: what is wrong (missing, not a regular file, unreadable), in French.
std::optional<std::string> AuthorityFileProblem(const std::string& path);

}  // namespace retrosig
