/*
 * Checks and builds what the MQTT publisher is given: broker addresses parsed into BrokerOptions,
 * texts tested as topic parts, topics built from the node and the inputs, the login file read and
 * parsed, and the CA file probed. Each check returns nullopt when all is well or one French
 * sentence naming the offending text in guillemets. Outputs are written only once the whole text
 * has been accepted. SensorTopicProblems reuses TopicTextProblem and SensorTopic, so the inputs'
 * topics are judged exactly as they will be built.
 */
#include "mqtt/broker_settings.h"

#include <map>
#include <span>

#include "base/decimal.h"
#include "base/utf8.h"
#include "settings/regular_file.h"
#include "settings/secret_file.h"

namespace retrosig {
namespace {

// Wraps user text in French guillemets with spaces: Quoted("x") gives "« x »".
std::string Quoted(std::string_view text) { return "« " + std::string(text) + " »"; }

std::optional<int> PortNumber(std::string_view text) {
    const std::optional<long> port = ParseDecimal(text, 65535);
    // Besides the bound passed to ParseDecimal, the value must be at least 1, so "0" is refused.
    if (!port || *port < 1) return std::nullopt;
    return static_cast<int>(*port);
}

}  // namespace

std::optional<std::string> ParseBrokerAddress(std::string_view text, BrokerOptions& options) {
    const std::string given = Quoted(text);
    std::string_view rest = text;
    bool tls = false;
    if (rest.starts_with("mqtts://")) {
        tls = true;
        rest.remove_prefix(8);
    } else if (rest.starts_with("mqtt://")) {
        rest.remove_prefix(7);
    } else if (rest.find("://") != std::string_view::npos) {
        return "adresse du courtier MQTT " + given + " : seuls mqtt:// et mqtts:// sont connus";
    }
    std::string_view host = rest;
    std::optional<std::string_view> port;
    // "[::1]:1884" gives host "::1" and port "1884"; "[::1]" alone leaves the port unset, so the
    // default applies; anything after ']' but ':' is refused.
    if (rest.starts_with('[')) {  // [IPv6]:port
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return "adresse du courtier MQTT " + given + " : « ] » manquant";
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return "adresse du courtier MQTT " + given + " : attendu hote:port";
            port = after.substr(1);
        }
    } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        if (rest.find(':') != colon)
            return "adresse du courtier MQTT " + given +
                   " : une adresse IPv6 s'écrit entre crochets, [::1]:1883";
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    if (host.empty()) return "adresse du courtier MQTT " + given + " : nom d'hôte manquant";
    // Control characters, spaces, '/' and '@' are refused, so "user@host" or "host/path" fail
    // here.
    for (char c : host) {
        if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '@')
            return "adresse du courtier MQTT " + given + " : nom d'hôte invalide";
    }
    int number = tls ? BrokerOptions::kTlsPort : BrokerOptions::kPort;
    if (port) {
        const std::optional<int> parsed = PortNumber(*port);
        if (!parsed)
            return "adresse du courtier MQTT " + given + " : port " + Quoted(*port) +
                   " invalide (1 à 65535)";
        number = *parsed;
    }
    // Written only now, so a refused address leaves `options` as it was.
    options.host = std::string(host);
    options.port = number;
    options.tls = tls;
    return std::nullopt;
}

// '/' is allowed here, so a name may span several topic levels; only the wildcards and NUL are
// refused.
std::optional<std::string> TopicTextProblem(std::string_view text) {
    if (!ValidUtf8(text)) return std::string("texte illisible (pas en UTF-8)");
    for (char c : text) {
        if (c == '\0') return std::string("caractère nul interdit");
        if (c == '+' || c == '#')
            return std::string("caractère « ") + c + " » interdit (joker MQTT)";
    }
    return std::nullopt;
}

// The node is a single level of "retrosig/<node>/status", hence neither empty nor containing '/'.
std::optional<std::string> TopicLevelProblem(std::string_view text) {
    if (text.empty()) return std::string("vide");
    if (auto problem = TopicTextProblem(text)) return problem;
    if (text.find('/') != std::string_view::npos) return std::string("caractère « / » interdit");
    return std::nullopt;
}

// No separator is added: with prefix "track/sensor/", an unnamed input 3 gives "track/sensor/3".
std::string SensorTopic(std::string_view prefix, std::string_view name, int number) {
    std::string topic(prefix);
    topic += name.empty() ? std::to_string(number) : std::string(name);
    return topic;
}

std::string StatusTopic(std::string_view node) {
    return "retrosig/" + std::string(node) + "/status";
}

std::string ProblemTopic(std::string_view node) {
    return "retrosig/" + std::string(node) + "/probleme";
}

std::string EventTopic(std::string_view node) {
    return "retrosig/" + std::string(node) + "/evenements";
}

std::vector<std::string> SensorTopicProblems(const InputSettings& inputs, std::string_view prefix) {
    std::vector<std::string> problems;
    // Each source gets its own map, so a board input and a module input with the same topic are
    // not reported.
    const auto check = [&](std::span<const InputSetting> source, auto label) {
        std::map<std::string, std::string> taken;  // topic -> the input that has it
        for (std::size_t i = 0; i < source.size(); ++i) {
            const std::string input = label(i);
            const std::string& name = source[i].name;
            if (auto problem = TopicTextProblem(name)) {
                problems.push_back(input + " : nom " + Quoted(name) +
                                   " impossible comme sujet MQTT : " + *problem);
                // A bad name is reported once and skipped, never also counted as a clash.
                continue;
            }
            const std::string topic = SensorTopic(prefix, name, static_cast<int>(i) + 1);
            // emplace keeps the first holder. Input 1 named "2" and an unnamed input 2 both give
            // prefix + "2": the later one is reported with the first.
            const auto [at, fresh] = taken.emplace(topic, input);
            if (!fresh)
                problems.push_back(input + " et " + at->second + " : même sujet MQTT " +
                                   Quoted(topic));
        }
    };
    check(inputs.board, [](std::size_t i) { return BoardInputLabel(static_cast<int>(i)); });
    check(inputs.io24, [](std::size_t i) { return Io24InputLabel(static_cast<int>(i) + 1); });
    return problems;
}

std::optional<std::string> ParseBrokerLogin(std::string_view content, BrokerLogin& login) {
    std::vector<std::string> lines;
    // Splits on LF and drops one trailing CR per line; a final LF does not start a line. "u\np\n"
    // gives two lines; "u\n" gives one and is refused; "u\n\n" gives "u" and an empty password,
    // accepted; "u\np\n\n" gives three and is refused.
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        content.remove_prefix(end + 1);
    }
    if (lines.size() != 2 || lines[0].empty())
        return std::string(
            "attendu : le nom d'utilisateur sur la première ligne, le mot de "
            "passe sur la seconde, rien d'autre");
    for (const std::string& line : lines) {
        // The answer never quotes the content, which holds a password.
        if (!ValidUtf8(line) || line.find('\0') != std::string::npos)
            return std::string("texte illisible (pas en UTF-8)");
    }
    login.user = lines[0];
    login.password = lines[1];
    return std::nullopt;
}

std::optional<std::string> ReadBrokerLogin(const std::string& path, BrokerLogin& login) {
    const std::string file = "fichier d'identifiants " + Quoted(path) + " ";
    // At most 4096 bytes; each refusal of ReadSecretFile becomes its own sentence, and permissions
    // open to others come with the chmod command that closes them.
    const SecretFileRead read = ReadSecretFile(path, 4096);
    switch (read.error) {
        case SecretFileError::None:
            break;
        case SecretFileError::Missing:
            return file + "introuvable";
        case SecretFileError::NotRegular:
            return file + "refusé : ce n'est pas un fichier ordinaire";
        case SecretFileError::Unreadable:
            return file + "illisible (" + read.detail + ")";
        case SecretFileError::TooLong:
            return file + "refusé : trop long";
        case SecretFileError::OpenToOthers:
            return file + "refusé : il est ouvert aux autres utilisateurs (droits " + read.detail +
                   ") ; retirez-leur tout accès : chmod o-rwx " + path;
    }
    // A content problem is prefixed with the file's name and "refusé".
    if (auto problem = ParseBrokerLogin(read.content, login)) return file + "refusé : " + *problem;
    return std::nullopt;
}

std::optional<std::string> AuthorityFileProblem(const std::string& path) {
    const std::string file = "autorité de certification " + Quoted(path) + " ";
    // The guard's own open never blocks; what it reads is only a probe, the library reads the
    // file itself.
    const RegularFileRead read = ReadRegularFile(path, 1);
    // Only one byte is probed; Unreadable leaves the switch to share the final sentence, which
    // carries the reason.
    switch (read.error) {
        case RegularFileError::None:
            return std::nullopt;
        case RegularFileError::Missing:
            return file + "introuvable (--mqtt-ca)";
        case RegularFileError::NotRegular:
            return file + "refusée (--mqtt-ca) : " + read.detail;
        case RegularFileError::Unreadable:
            break;
    }
    return file + "illisible (--mqtt-ca) (" + read.detail + ")";
}

}  // namespace retrosig
