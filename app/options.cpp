#include "app/options.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include "serial/port_naming.h"

namespace retrosig {

ParsedOptions ParseOptions(const QStringList& arguments,
                           const std::optional<std::string>& environmentPorts) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Rétrosignalisation : envoie une trame sur le port série à chaque changement d'une "
        "entrée (clavier, carte VM110 ou module IO24).\n"
        "Les réglages sont lus dans le dossier courant (port_VORT.txt, port_retro.txt, "
        "retro.txt, port_IO24.txt, portIO24.txt)."));
    const QCommandLineOption help({"h", "help"}, QStringLiteral("Affiche cette aide."));
    const QCommandLineOption version({"v", "version"}, QStringLiteral("Affiche la version."));
    const QCommandLineOption trace(
        "trace", QStringLiteral("Écrit chaque événement (état, trame, port, erreur) sur stderr."));
    const QCommandLineOption ports(
        "ports",
        QStringLiteral("Modèle de nom de port : {n} = numéro, {n-1} = numéro moins un "
                       "(défaut : %1 ; aussi RETROSIG_PORTS).")
            .arg(QString::fromStdString(PortNaming::DefaultPattern())),
        QStringLiteral("MODELE"));
    const QCommandLineOption port(
        "port",
        QStringLiteral("Donne le périphérique du port N, par ex. 3=/dev/serial/by-id/... "
                       "(répétable)."),
        QStringLiteral("N=PERIPH"));
    const QCommandLineOption board(
        "board",
        QStringLiteral("Carte VM110 : real (la carte USB) ou simulated (carte simulée, "
                       "fichier vm110-sim.txt)."),
        QStringLiteral("TYPE"), QStringLiteral("real"));
    parser.addOptions({help, version, trace, ports, port, board});

    ParsedOptions result;
    if (!parser.parse(arguments)) {
        result.exitCode = 2;
        result.message = parser.errorText().toStdString() + "\n" + parser.helpText().toStdString();
        return result;
    }
    if (parser.isSet(help)) {
        result.exitCode = 0;
        result.message = parser.helpText().toStdString();
        return result;
    }
    if (parser.isSet(version)) {
        result.exitCode = 0;
        result.message = "retrosig " + QCoreApplication::applicationVersion().toStdString() + "\n";
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        result.exitCode = 2;
        result.message = "Argument inattendu : " +
                         parser.positionalArguments().first().toStdString() + "\n" +
                         parser.helpText().toStdString();
        return result;
    }

    Options& options = result.options;
    options.trace = parser.isSet(trace);
    if (parser.isSet(ports)) {
        options.portPattern = parser.value(ports).toStdString();
    } else if (environmentPorts && !environmentPorts->empty()) {
        options.portPattern = environmentPorts;
    }
    for (const QString& value : parser.values(port)) {
        const qsizetype equals = value.indexOf('=');
        bool numberOk = false;
        const int number = equals > 0 ? value.left(equals).toInt(&numberOk) : 0;
        if (!numberOk || equals + 1 >= value.size()) {
            result.exitCode = 2;
            result.message = "--port attend N=PERIPHERIQUE, pas \"" + value.toStdString() + "\"\n";
            return result;
        }
        options.portDevices[number] = value.mid(equals + 1).toStdString();
    }
    options.board = parser.value(board).toStdString();
    if (options.board != "real" && options.board != "simulated") {
        result.exitCode = 2;
        result.message = "--board attend real ou simulated\n";
        return result;
    }
    return result;
}

}  // namespace retrosig
