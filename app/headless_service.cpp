#include "app/headless_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryFile>
#include <QTimer>

#include "app/link_start_up.h"
#include "feedback/kept_reports.h"
#include "platform/event_wait.h"
#include "scan/scan_run.h"
#include "settings/file_table.h"
#include "settings/value_file.h"

namespace retrosig {
namespace {

// Lost ports are noticed between writes by asking the OS this often, as in the window.
constexpr int kLinkWatchMs = 500;

bool InUseOrUnnamed(const LinkFailure& failure) {
    return failure.code == LinkError::AccessDenied || failure.code == LinkError::Busy ||
           failure.code == LinkError::Unusable || failure.code == LinkError::NoPortNumber;
}

}  // namespace

HeadlessService::HeadlessService(const ServiceParts& parts)
    : parts_(parts),
      comm1_(parts.naming, QtSerialLink::Incoming::Discard),
      comm2_(parts.naming, QtSerialLink::Incoming::Discard),
      comm4_(parts.naming, QtSerialLink::Incoming::Keep),
      MSComm1(comm1_, parts.trace, false),
      MSComm2(comm2_, parts.trace, true),
      MSComm4(comm4_, parts.trace, false) {}

HeadlessService::~HeadlessService() { CloseLinks(); }

void HeadlessService::Tell(std::string_view text) {
    const QByteArray stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    std::string line(stamp.constData(), static_cast<std::size_t>(stamp.size()));
    line += ' ';
    for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
    line += '\n';
    std::fputs(line.c_str(), parts_.out);
    std::fflush(parts_.out);
}

void HeadlessService::SetStatus(std::string_view text) {
    Tell(text);
    parts_.trace.Line("status", text);
}

void HeadlessService::ReportError(std::string_view text) {
    Tell(text);
    parts_.trace.Line("error", text);
}

void HeadlessService::Yield() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void HeadlessService::WaitingYield(std::chrono::microseconds atMost) {
    WaitThenProcessEvents(atMost);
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

    const ValueRead choice = ReadValueFile(files::kSourceChoice);
    if (!choice.ok())
        return DescribeValueFileError(files::kSourceChoice, choice.error, choice.detail);
    if (choice.value != 2 && choice.value != 3) {
        return std::string(files::kSourceChoice) + " : la source " + std::to_string(choice.value) +
               (choice.value == 1 ? " (simulation clavier)" : " (aucune source)") +
               " ne peut pas être surveillée sans fenêtre : la simulation clavier a besoin de la "
               "fenêtre ; indiquez 2 (carte VM110) ou 3 (module IO24)";
    }
    choice_ = static_cast<SourceChoice>(choice.value);

    std::vector<const char*> needed = {files::kPortVort, files::kPortRetro};
    if (choice_ == SourceChoice::Io24) needed.push_back(files::kPortIo24);
    for (const char* file : needed) {
        const ValueRead read = ReadValueFile(file);
        if (!read.ok()) return DescribeValueFileError(file, read.error, read.detail);
        if (file == files::kPortVort) vortPort_ = read.value;
        if (file == files::kPortRetro) feedbackPort_ = read.value;
        if (file == files::kPortIo24) io24Port_ = read.value;
    }
    if (vortPort_ == feedbackPort_) {
        return "port_VORT.txt et port_retro.txt indiquent le même port COM" +
               std::to_string(vortPort_);
    }
    if (choice_ == SourceChoice::Io24) {
        const auto device = [this](int port) {
            return parts_.naming.DeviceFor(port).value_or(std::string());
        };
        if (const auto clash = Io24PortClash(io24Port_, device(io24Port_), device(feedbackPort_),
                                             device(vortPort_)))
            return std::string(files::kPortIo24) + " : " + *clash;
    }
    return std::nullopt;
}

void HeadlessService::WatchLinks() {
    comm1_.Watch();
    comm2_.Watch();
    comm4_.Watch();
    if (!vortLossTold_ && MSComm1.PortOpen() && !MSComm1.Failure().ok()) {
        vortLossTold_ = true;
        ReportError(std::string(files::kPortVort) + " : " +
                    DescribeLinkFailure(vortPort_, MSComm1.Device(), MSComm1.Failure()));
    }
}

void HeadlessService::CloseLinks() {
    MSComm4.Close();
    MSComm1.Close();
    MSComm2.Close();
}

int HeadlessService::Run() {
    // Told first, as in the window: it is why every port below has no valid number.
    if (const auto problem = parts_.naming.PatternProblem()) ReportError(*problem);
    if (auto problem = CheckSetUp()) {
        ReportError(*problem);
        return kExitBadSetUp;
    }
    const StartUpLinks links = OpenStartUpLinks(MSComm1, MSComm2);
    // Another program (or a second service) on one of the ports is a set-up fault; a feedback
    // adapter not plugged in yet is not: the run waits for it.
    // Every problem is told: one device under two names is why its second open is refused.
    if (InUseOrUnnamed(links.vort.failure) || InUseOrUnnamed(links.feedback.failure)) {
        for (const std::string& problem : links.problems) ReportError(problem);
        CloseLinks();
        return kExitBadSetUp;
    }
    if (!links.vort.failure.ok()) ReportError(links.vort.problem);

    QTimer linkWatch;
    QObject::connect(&linkWatch, &QTimer::timeout, [this] { WatchLinks(); });
    linkWatch.start(kLinkWatchMs);

    KeptReports kept;
    {
        ScanRun run(ScanDevices{*this, noKeys_, parts_.clock, MSComm2, feedbackPort_, MSComm4,
                                parts_.board, &kept});
        run.Run();
    }
    linkWatch.stop();
    if (!kept.Empty()) {
        ReportError("Rétrosignalisation : " + std::to_string(kept.Size()) +
                    " rapport(s) non envoyé(s), le port n'est pas revenu avant l'arrêt");
    }
    CloseLinks();
    return stopRequested_ ? kExitStopped : kExitSourceFailed;
}

}  // namespace retrosig
