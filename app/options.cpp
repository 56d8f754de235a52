/*
 * Turns the program's arguments into Options in one pass, without Qt, stopping at the first
 * problem. Each argument is matched in turn: switches set a flag, valued options take their value
 * after '=' or from the next argument, Qt's own window options are stepped over for QApplication,
 * and anything else is a usage error. The --mqtt options are only collected during the pass and
 * are judged together by MakeBrokerOptions once the line is read. --service records where its
 * words sit, so that the run it installs can be given every other argument afterwards. A result
 * with exitCode set means stop and print its message.
 */
#include "app/options.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/decimal.h"
#include "serial/port_naming.h"

namespace retrosig {

namespace {

// Appended to every usage error, so that each one ends by pointing at --help.
constexpr std::string_view kHelpHint = "Aide : retrosig --help\n";

std::string HelpText() {
    return "Utilisation : retrosig [options]\n"
           "\n"
           "Rétrosignalisation : envoie une trame sur le port série à chaque changement d'une\n"
           "entrée (clavier, carte VM110 ou module IO24).\n"
           "Les réglages sont lus dans le dossier courant (port_VORT.txt, port_retro.txt,\n"
           "retro.txt, port_IO24.txt, portIO24.txt).\n"
           "\n"
           "Options :\n"
           "  -h, --help          Affiche cette aide.\n"
           "  -v, --version       Affiche la version.\n"
           "  --trace             Écrit chaque événement (état, trame, port, erreur) sur stderr.\n"
           "  --ports MODELE      Modèle de nom de port : {n} = numéro, {n-1} = numéro moins un\n"
           "                      (défaut : " +
           PortNaming::DefaultPattern() +
           " ; aussi RETROSIG_PORTS).\n"
           "  --port N=PERIPH     Donne le périphérique du port N, par ex.\n"
           "                      3=/dev/serial/by-id/... (répétable).\n"
           "  --board TYPE        Carte VM110 : real (la carte USB) ou simulated (carte\n"
           "                      simulée, fichier vm110-sim.txt). Défaut : real.\n"
           "  --io24 TYPE         Module IO24 : réel (sur le port de portIO24.txt) ou simulé\n"
           "                      (module simulé, fichier io24-sim.txt). Défaut : réel.\n"
           "  --headless          Sans fenêtre (service) : surveille la source de retro.txt\n"
           "                      (2 carte VM110, 3 module IO24) jusqu'à SIGTERM ; messages\n"
           "                      horodatés sur stderr. Aucun écran nécessaire.\n"
           "  --mqtt HOTE[:PORT]  Publie aussi l'état de chaque entrée (ACTIVE/INACTIVE, retenu)\n"
           "                      sur un courtier MQTT (port 1883 par défaut ;\n"
           "                      mqtts://HOTE[:PORT] pour TLS, port 8883 par défaut).\n"
           "  --mqtt-prefix TEXTE Début des sujets des entrées (défaut : track/sensor/).\n"
           "  --mqtt-node NOM     Nom de ce poste parmi d'autres sur le même courtier\n"
           "                      (défaut : nom de la machine) ; état : retrosig/NOM/status.\n"
           "  --mqtt-login FICHIER  Nom d'utilisateur (1re ligne) et mot de passe (2e ligne) ;\n"
           "                      fichier fermé aux autres utilisateurs (chmod o-rwx).\n"
           "  --mqtt-ca FICHIER   Avec mqtts:// : l'autorité de certification du courtier\n"
           "                      (défaut : celles du système).\n"
           "  --mqtt-decouverte[=PREFIXE]  Annonce chaque entrée à Home Assistant (découverte\n"
           "                      MQTT, préfixe homeassistant par défaut) et publie\n"
           "                      retrosig/NOM/probleme (OK ou ce qui ne va pas).\n"
           "  --mqtt-evenements   Publie aussi chaque changement, numéroté, sur\n"
           "                      retrosig/NOM/evenements (gardés pendant une absence du\n"
           "                      courtier) et retrosig/NOM/probleme.\n"
           "  --user-folder       Travaille dans le dossier de l'utilisateur\n"
           "                      ($XDG_CONFIG_HOME/retrosig, sinon ~/.config/retrosig),\n"
           "                      créé au premier lancement (c'est ce que fait le menu).\n"
           "  --service install DOSSIER  (Windows, administrateur) Installe le service\n"
           "                      « retrosig » : --headless dans DOSSIER (réglages, journal\n"
           "                      journal-service.txt), au démarrage de Windows, relancé\n"
           "                      après un échec ; les autres options (--mqtt…) le suivent.\n"
           "  --service uninstall Arrête et supprime le service (les réglages restent).\n"
           "\n"
           "Options de la fenêtre (Qt) acceptées aussi, par ex. -platform offscreen,\n"
           "-display :1, -geometry 800x600.\n";
}

// Builds a result that ends the program: exitCode set, message to print, options left at their
// defaults because the caller does not use them.
ParsedOptions Stop(int code, std::string message) {
    ParsedOptions result;
    result.exitCode = code;
    result.message = std::move(message);
    return result;
}

// Bad usage always exits with 2; for example "--board x" gives the message "retrosig : --board
// attend real ou simulated, pas "x"" followed by the help hint line.
ParsedOptions UsageError(const std::string& what) {
    return Stop(2, "retrosig : " + what + "\n" + std::string(kHelpHint));
}

// Options QGuiApplication/QApplication and the xcb plugin take out of argv themselves; Qt
// accepts them with one or two dashes.
constexpr std::array<std::string_view, 15> kQtOptionsWithValue = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "display",         "geometry",
    "qwindowgeometry", "title",
    "qwindowtitle",    "icon",
    "qwindowicon",     "name",
    "style",           "stylesheet",
    "session"};
// These flags cover one argument each, unlike the options above, which also swallow the word that
// follows them.
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "sync",        "nograb",
                                                      "dograb",  "widgetcount", "testability"};
// These match a value glued on with '=', so "-style=fusion" covers a single argument, while
// "-style fusion" takes two through kQtOptionsWithValue.
constexpr std::array<std::string_view, 3> kQtPrefixes = {"qmljsdebugger=", "style=", "stylesheet="};

// Linear search over the short name lists; an exact match is needed, so a prefix of a name does
// not count.
template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// How many arguments a Qt option at `argument` covers (0 when it is none of Qt's).
int QtOptionLength(std::string_view argument) {
    // A lone "-" or a word that does not start with a dash is never Qt's.
    if (argument.size() < 2 || argument[0] != '-') return 0;
    // One or two leading dashes are stripped alike, so "-display :1" and "--display :1" both give
    // name "display" and a length of 2.
    std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
    if (Contains(kQtOptionsWithValue, name)) return 2;
    if (Contains(kQtFlags, name)) return 1;
    for (std::string_view prefix : kQtPrefixes)
        if (name.starts_with(prefix)) return 1;
    return 0;
}

// The --mqtt options as given, judged once the whole line is read.
struct MqttWords {
    // Each field keeps the last value given for its option; an unset field means the option was
    // absent, which MakeBrokerOptions tells apart from one given with an empty value.
    std::optional<std::string> address;
    std::optional<std::string> prefix;
    std::optional<std::string> node;
    std::optional<std::string> login;
    std::optional<std::string> ca;
    std::optional<std::string> discovery;
    bool events = false;
};

// Stores the value in the slot named by the option, overwriting any earlier one, so a repeated
// option's last value wins. Any other --mqtt… name, such as "--mqtt-evenements=x", returns an
// unknown-option message.
std::optional<std::string> ReadBrokerOption(const std::string& name, const std::string& value,
                                            MqttWords& words) {
    std::optional<std::string>* slot = name == "--mqtt"              ? &words.address
                                       : name == "--mqtt-prefix"     ? &words.prefix
                                       : name == "--mqtt-node"       ? &words.node
                                       : name == "--mqtt-login"      ? &words.login
                                       : name == "--mqtt-ca"         ? &words.ca
                                       : name == "--mqtt-decouverte" ? &words.discovery
                                                                     : nullptr;
    if (slot == nullptr) return "option inconnue : " + name;
    *slot = value;
    return std::nullopt;
}

// Returns the first problem found, or nullopt; `broker` is assigned only after every check has
// passed, so a failure leaves it as it was.
std::optional<std::string> MakeBrokerOptions(const MqttWords& words,
                                             std::optional<BrokerOptions>& broker) {
    // Without --mqtt, any companion option is an error, while no broker option at all simply
    // leaves `broker` empty.
    if (!words.address) {
        if (words.prefix || words.node || words.login || words.ca || words.discovery ||
            words.events)
            return std::string("les options --mqtt-… demandent --mqtt HOTE[:PORT]");
        return std::nullopt;
    }
    BrokerOptions options;
    // Runs before the --mqtt-ca check below, which reads the tls flag as this call left it in
    // `options`.
    if (auto problem = ParseBrokerAddress(*words.address, options)) return problem;
    if (words.prefix) {
        if (auto problem = TopicTextProblem(*words.prefix))
            return "--mqtt-prefix « " + *words.prefix + " » : " + *problem;
        options.prefix = *words.prefix;
    }
    if (words.node) {
        if (auto problem = TopicLevelProblem(*words.node))
            return "--mqtt-node « " + *words.node + " » : " + *problem;
        options.node = *words.node;
    }
    if (words.login) {
        // Both --mqtt-login= and --mqtt-ca= with nothing after the '=' reach here as empty strings
        // and are refused.
        if (words.login->empty()) return std::string("--mqtt-login attend un fichier");
        options.loginFile = *words.login;
    }
    if (words.ca) {
        if (!options.tls)
            return std::string("--mqtt-ca ne sert qu'avec TLS : --mqtt mqtts://HOTE[:PORT]");
        if (words.ca->empty()) return std::string("--mqtt-ca attend un fichier");
        options.caFile = *words.ca;
    }
    if (words.discovery) {
        // Ids and topics under it: one level or more, never empty, no wildcard.
        const std::string& prefix = *words.discovery;
        std::optional<std::string> problem = TopicTextProblem(prefix);
        // For example "homeassistant/" or "/ha" is refused here, while "ha/maison" passes.
        if (!problem && (prefix.empty() || prefix.starts_with('/') || prefix.ends_with('/')))
            problem = "préfixe vide ou « / » au début ou à la fin";
        if (problem) return "--mqtt-decouverte « " + prefix + " » : " + *problem;
        options.discovery = prefix;
    }
    options.events = words.events;
    broker = std::move(options);
    return std::nullopt;
}

}  // namespace

// Help and version answer as soon as they are reached, so an earlier bad argument is reported
// instead of them.
ParsedOptions ParseOptions(const std::vector<std::string>& arguments,
                           const std::optional<std::string>& environmentPorts) {
    ParsedOptions result;
    Options& options = result.options;
    std::optional<std::string> commandLinePorts;
    MqttWords mqtt;
    // For "--mqtt h --service install D --trace" this ends as {2, 5}: indices 2 to 4 belong to
    // --service, and the others go to the run.
    std::pair<std::size_t, std::size_t> serviceWords{0, 0};  // where --service and its words are
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") return Stop(0, HelpText());
        if (argument == "-v" || argument == "--version")
            return Stop(0, std::string("retrosig ") + RETROSIG_VERSION + "\n");
        if (argument == "--trace") {
            options.trace = true;
            continue;
        }
        if (argument == "--headless") {
            options.headless = true;
            continue;
        }
        if (argument == "--user-folder") {
            options.userFolder = true;
            continue;
        }
        if (argument == "--service") {
            if (options.service) return UsageError("--service donné deux fois");
            serviceWords.first = i;
            ServiceRequest request;
            // A --service at the end of the line reads as the empty action and falls into the
            // error branch below.
            const std::string action = i + 1 < arguments.size() ? arguments[++i] : "";
            if (action == "install" || action == "run") {
                request.action = action == "install" ? ServiceRequest::Action::Install
                                                     : ServiceRequest::Action::Run;
                // The folder must be a non-empty word not starting with '-', so "--service install
                // --trace" is refused rather than taking --trace as the folder.
                if (i + 1 >= arguments.size() || arguments[i + 1].empty() ||
                    arguments[i + 1].starts_with("-"))
                    return UsageError("--service " + action + " attend le DOSSIER des réglages");
                request.folder = arguments[++i];
            } else if (action == "uninstall") {
                request.action = ServiceRequest::Action::Remove;
            } else {
                return UsageError("--service attend install DOSSIER ou uninstall, pas \"" + action +
                                  "\"");
            }
            options.service = std::move(request);
            // One past the last word consumed, whether that is the folder or "uninstall".
            serviceWords.second = i + 1;
            continue;
        }
        // Switches of the broker's: judged with the other --mqtt options.
        if (argument == "--mqtt-decouverte") {
            // The bare switch takes the default prefix; "--mqtt-decouverte=X" skips this test and
            // reaches ReadBrokerOption through the split below.
            mqtt.discovery = std::string(kDiscoveryPrefix);
            continue;
        }
        if (argument == "--mqtt-evenements") {
            mqtt.events = true;
            continue;
        }

        // --name VALUE or --name=VALUE
        std::string name = argument;
        std::optional<std::string> value;
        // Only double-dash words are split at their first '='; single-dash words such as
        // "-style=fusion" stay whole for QtOptionLength.
        if (const std::size_t equals = argument.find('=');
            argument.starts_with("--") && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name == "--ports" || name == "--port" || name == "--board" || name == "--io24" ||
            name.starts_with("--mqtt")) {
            if (!value) {
                // A valued option given last, with neither '=' nor a following word, is a usage
                // error.
                if (i + 1 >= arguments.size())
                    return UsageError("l'option " + name + " attend une valeur");
                value = arguments[++i];
            }
            if (name.starts_with("--mqtt")) {
                if (auto problem = ReadBrokerOption(name, *value, mqtt))
                    return UsageError(*problem);
            } else if (name == "--ports") {
                commandLinePorts = *value;
            } else if (name == "--port") {
                // For "3=/dev/ttyUSB0", equals is 1, the number is 3 and the device is
                // "/dev/ttyUSB0". A missing '=' gives npos, which fails the length test, as does
                // an '=' with nothing after it.
                const std::size_t equals = value->find('=');
                const std::optional<long> number =
                    equals <= 6 && equals + 1 < value->size()
                        ? ParseDecimal(std::string_view(*value).substr(0, equals), 999999)
                        : std::nullopt;
                if (!number)
                    return UsageError("--port attend N=PERIPHERIQUE, pas \"" + *value + "\"");
                // Repeating the same N replaces the earlier device.
                options.portDevices[static_cast<int>(*number)] = value->substr(equals + 1);
            } else if (name == "--io24") {
                // Unaccented too: a console may not pass the accent as it was typed.
                const bool simulated = *value == "simulé" || *value == "simule";
                if (!simulated && *value != "réel" && *value != "reel")
                    return UsageError("--io24 attend réel ou simulé, pas \"" + *value + "\"");
                options.io24Simulated = simulated;
            } else {
                if (*value != "real" && *value != "simulated")
                    return UsageError("--board attend real ou simulated, pas \"" + *value + "\"");
                // Stored as the word itself, "real" or "simulated", since those are the only
                // values let through.
                options.board = *value;
            }
            continue;
        }

        // Reached only by words none of the program's own options matched.
        if (const int qtLength = QtOptionLength(argument)) {
            i += static_cast<std::size_t>(qtLength - 1);  // left in argv for QApplication
            continue;
        }
        // Dash-led words are reported as unknown options, and every other stray word as
        // unexpected; the tool takes no positional arguments.
        if (argument.starts_with("-")) return UsageError("option inconnue : " + argument);
        return UsageError("argument inattendu : " + argument);
    }
    // Judged after the loop, so --mqtt and its companions may appear in any order.
    if (auto problem = MakeBrokerOptions(mqtt, options.broker)) return UsageError(*problem);
    if (options.service) {
        // Both choose the working folder, so they cannot be combined.
        if (options.userFolder)
            return UsageError("--service et --user-folder : le service travaille dans son DOSSIER");
        // The run gets every other option as it was written, --headless being implied.
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            // Continuing the example above, runWords becomes "--mqtt h --trace"; a --headless
            // given anywhere is dropped because the service run sets it anyway.
            if ((i < serviceWords.first || i >= serviceWords.second) &&
                arguments[i] != "--headless")
                options.service->runWords.push_back(arguments[i]);
        }
        options.headless = true;
    }
    // The command line wins; an empty RETROSIG_PORTS counts as unset, leaving portPattern empty
    // for the default.
    if (commandLinePorts) {
        options.portPattern = commandLinePorts;
    } else if (environmentPorts && !environmentPorts->empty()) {
        options.portPattern = environmentPorts;
    }
    return result;
}

}  // namespace retrosig
