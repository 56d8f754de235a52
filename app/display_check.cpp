/*
 * Installs a Qt message handler while the application is built, holding back every non-fatal Qt
 * message in a list. On a fatal message it prints a French explanation to stderr and ends the
 * process with kExitNoDisplay. The constructor prepares that explanation from the requested
 * platform and DISPLAY, so the handler only has to print it. Passed, also run by the destructor,
 * restores the previous handler and replays the held messages with their original context. The
 * handler, the held list and the explanation are file-wide globals, so only one guard can work at
 * a time.
 */
#include "app/display_check.h"

#include <QMessageLogContext>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace retrosig {
namespace {

struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;  // Qt's categories and source places are static strings
    QString text;
};

QtMessageHandler g_previous = nullptr;
std::vector<HeldMessage> g_held;
std::string g_problem;

void Guard(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        g_held.push_back(
            {type, context.file, context.line, context.function, context.category, text});
        return;
    }
    // Qt's only fatal message while the application is built is a platform that cannot start.
    const std::string message = "retrosig : " + g_problem + "\n";
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    // std::_Exit ends the process at once, without atexit handlers or static destructors, while Qt
    // is only half built.
    std::_Exit(DisplayCheck::kExitNoDisplay);
}

std::string PlatformAskedFor(int argc, char* argv[]) {
    // Stopping at i + 1 < argc ignores a trailing "-platform" with no value and falls back to the
    // environment. For example, {"retrosig", "-platform", "wayland"} gives "wayland".
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return argv[i + 1];
    }
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    // The command line wins over QT_QPA_PLATFORM. An empty result means Qt's default platform.
    return variable != nullptr ? variable : "";
}

// `platform` is the one asked for (-platform or QT_QPA_PLATFORM), empty for Qt's default;
// `display` is DISPLAY's value, null when unset.
std::string Problem(const std::string& platform, const char* display) {
    std::string why;
    // A platform starting with "xcb" still depends on DISPLAY, so only other named platforms are
    // blamed themselves. For example, wayland gets the platform sentence, while xcb with
    // DISPLAY=":0" gets "l'écran « :0 » ne répond pas".
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) {
        why = "la plateforme d'affichage « " + platform + " » ne démarre pas";
    } else if (display == nullptr) {
        why = "aucun écran (la variable DISPLAY n'est pas définie)";
    } else if (*display == '\0') {
        why = "aucun écran (la variable DISPLAY est vide)";
    } else {
        why = "l'écran « " + std::string(display) + " » ne répond pas";
    }
    return "pas d'écran utilisable : " + why +
           ". Sans fenêtre, avec la carte VM110 ou le module IO24 : retrosig --headless";
}

}  // namespace

DisplayCheck::DisplayCheck(int argc, char* argv[]) {
    // The sentence is built before the handler is installed, so Guard never computes anything
    // itself.
    g_problem = Problem(PlatformAskedFor(argc, argv), std::getenv("DISPLAY"));
    g_held.clear();
    g_previous = qInstallMessageHandler(Guard);
}

DisplayCheck::~DisplayCheck() { Passed(); }

void DisplayCheck::Passed() {
    // guarding_ makes a second call, such as the destructor after an explicit Passed, do nothing.
    if (!guarding_) return;
    guarding_ = false;
    // The previous handler is restored before the replay. Otherwise qt_message_output would hand
    // each replayed message back to Guard, which would hold it again.
    qInstallMessageHandler(g_previous);
    std::vector<HeldMessage> held;
    held.swap(g_held);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file, message.line, message.function,
                                         message.category);
        qt_message_output(message.type, context, message.text);
    }
}

}  // namespace retrosig
