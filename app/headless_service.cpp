#include "app/headless_service.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryFile>
#include <cstdlib>

#include "settings/file_table.h"
#include "settings/value_file.h"

namespace retrosig {

HeadlessService::HeadlessService(const StationSetup& setup, std::FILE* out)
    : trace_(setup.trace), out_(out), station_(setup, *this) {}

void HeadlessService::Tell(std::string_view text) {
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    std::string line(stamp.constData(), static_cast<std::size_t>(stamp.size()));
    line += ' ';
    for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
    line += '\n';
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
}

void HeadlessService::SetStatus(std::string_view text) {
    Tell(text);
    trace_.Line("status", text);
}

void HeadlessService::ReportError(std::string_view text) {
    Tell(text);
    trace_.Line("error", text);
}

std::optional<std::string> HeadlessService::CheckSetUp() {
    const QString directory = QDir::currentPath();
    if (directory.isEmpty() || !QDir(directory).exists()) {
        return std::string("Dossier de travail introuvable");
    }
    // The run creates its command files here: find out now, before any port opens.
    QTemporaryFile probe(directory + QStringLiteral("/.retrosig-XXXXXX"));
    if (!probe.open()) {
        return "Dossier de travail " + directory.toStdString() + " : écriture impossible (" +
               probe.errorString().toStdString() + ")";
    }
    probe.close();

    const StationSettings& settings = station_.ReadSettings();
    const ValueRead& choice = settings.sourceChoice;
    if (!choice.ok())
        return DescribeValueFileError(files::kSourceChoice, choice.error, choice.detail);
    if (choice.value != 2 && choice.value != 3) {
        return std::string(files::kSourceChoice) + " : la source " + std::to_string(choice.value) +
               (choice.value == 1 ? " (simulation clavier)" : " (aucune source)") +
               " ne peut pas être surveillée sans fenêtre : la simulation clavier a besoin de la "
               "fenêtre ; indiquez 2 (carte VM110) ou 3 (module IO24)";
    }
    choice_ = static_cast<SourceChoice>(choice.value);

    const std::pair<const char*, const ValueRead*> needed[] = {
        {files::kPortVort, &settings.vort},
        {files::kPortRetro, &settings.feedback},
        {files::kPortIo24, choice_ == SourceChoice::Io24 ? &settings.io24 : nullptr}};
    for (const auto& [file, read] : needed) {
        if (read != nullptr && !read->ok())
            return DescribeValueFileError(file, read->error, read->detail);
    }
    if (auto problem = SamePortProblem(settings)) return problem;
    if (choice_ == SourceChoice::Io24) {
        if (const auto clash = station_.Io24Clash())
            return std::string(files::kPortIo24) + " : " + *clash;
    }
    // Every bad line on a line of its own, then the refusal.
    if (const std::vector<InputFileError>& errors = settings.inputs.errors; !errors.empty()) {
        for (const InputFileError& error : errors)
            ReportError(DescribeInputFileError(files::kInputs, error));
        return std::string("Fichier \"") + files::kInputs +
               "\" refusé : " + std::to_string(errors.size()) +
               " ligne(s) fausse(s), rien n'est lancé";
    }
    if (const std::vector<std::string> problems = station_.TopicProblems(); !problems.empty()) {
        for (const std::string& problem : problems)
            ReportError(std::string(files::kInputs) + " : " + problem);
        return std::string("Fichier \"") + files::kInputs +
               "\" refusé pour MQTT : " + std::to_string(problems.size()) +
               " nom(s) impossible(s), rien n'est lancé";
    }
    // A login file others may read, a CA file that cannot serve: refused before any port.
    return station_.StartPublishing();
}

int HeadlessService::Run() {
    if (auto problem = CheckSetUp()) {
        ReportError(*problem);
        return kExitBadSetUp;
    }
    const StartUpLinks links = station_.OpenLinks();
    // Another program (or a second service) on one of the ports is a set-up fault; a feedback
    // adapter not plugged in yet is not: the run waits for it.
    // Every problem is told: one device under two names is why its second open is refused.
    if (IsSetUpFailure(links.vort.failure) || IsSetUpFailure(links.feedback.failure)) {
        for (const std::string& problem : links.problems) ReportError(problem);
        station_.Close();
        return kExitBadSetUp;
    }
    if (!links.vort.failure.ok()) ReportError(links.vort.problem);
    // Under systemd the state folder (StateDirectory=), otherwise the working folder.
    const char* state = std::getenv("STATE_DIRECTORY");
    station_.JournalKeptReports(state != nullptr && *state != '\0' ? state : ".");

    const RunEnd end = station_.Run(noKeys_, Watching::Unattended);
    station_.Close();
    if (end == RunEnd::SetUpFault) return kExitBadSetUp;
    return stopRequested_ ? kExitStopped : kExitSourceFailed;
}

}  // namespace retrosig
