#include "station/station.h"

#include <QCoreApplication>
#include <QSysInfo>

#include "feedback/feedback_stop.h"
#include "feedback/journal_file.h"
#include "platform/event_wait.h"
#include "settings/file_table.h"

namespace retrosig {

Station::Station(const StationSetup& setup, StationFront& front)
    : setup_(setup),
      front_(front),
      vortPort_(setup.naming, QtSerialLink::Incoming::Discard),
      feedbackPort_(setup.naming, QtSerialLink::Incoming::Discard),
      io24Port_(setup.naming, QtSerialLink::Incoming::Keep),
      vortLink_(vortPort_, setup.trace, false),
      feedbackLink_(feedbackPort_, setup.trace, true),
      io24Link_(setup.io24Module ? *setup.io24Module : io24Port_, setup.trace, false),
      inputTrace_(setup.trace, [this](std::string_view change) {
          if (noteInputs_) front_.Note(change);
      }) {
    // A frame is traced once the OS has taken it whole, which may be after its Output.
    feedbackPort_.OnAccepted(
        [this](std::span<const std::uint8_t> bytes) { feedbackLink_.TraceFrame(bytes); });
    // Nothing is ever sent on VORT, nor on the feedback port between runs: only this notices a
    // port pulled out then. It also runs inside a run's yields, so the scan loop need not check.
    QObject::connect(&linkWatch_, &QTimer::timeout, [this] { WatchLinks(); });
    linkWatch_.start(kLinkWatchMs);
}

Station::~Station() { Close(); }

const StationSettings& Station::ReadSettings() {
    // Told first: it is why every port below has no valid number.
    if (const auto problem = setup_.naming.PatternProblem()) ReportError(*problem);
    settings_ = ReadStationSettings();
    return settings_;
}

StartUpLinks Station::OpenLinks() { return OpenStartUpLinks(vortLink_, feedbackLink_, settings_); }

std::optional<std::string> Station::Io24Clash() const {
    if (!settings_.io24.ok() || setup_.io24Module != nullptr) return std::nullopt;
    const auto device = [this](const ValueRead& port) {
        return port.ok() ? setup_.naming.DeviceFor(port.value).value_or(std::string())
                         : std::string();
    };
    return Io24PortClash(settings_.io24.value, device(settings_.io24), device(settings_.feedback),
                         device(settings_.vort));
}

void Station::WatchLinks() {
    if (closed_) return;
    vortPort_.Watch();
    feedbackPort_.Watch();
    io24Port_.Watch();
    if (journal_) {
        const bool away = !feedbackLink_.PortOpen() || !feedbackLink_.Failure().ok();
        if (auto problem = journal_->Update(kept_, away, setup_.clock.Seconds()))
            ReportError(*problem);
    }
    if (!vortLossTold_ && vortLink_.PortOpen() && !vortLink_.Failure().ok()) {
        vortLossTold_ = true;
        ReportError(
            std::string(files::kPortVort) + " : " +
            DescribeLinkFailure(settings_.vort.value, vortLink_.Device(), vortLink_.Failure()));
    }
    // During a run the run itself tells a lost feedback port. A stall was told by the run it
    // ended; its queue drains when the far end reads again.
    const LinkError feedbackError = feedbackLink_.Failure().code;
    if (!running_ && !feedbackLossTold_ && settings_.feedback.ok() && feedbackLink_.PortOpen() &&
        feedbackError != LinkError::None && feedbackError != LinkError::Stalled) {
        feedbackLossTold_ = true;
        ReportError("Port de rétrosignalisation perdu : " +
                    DescribeLinkFailure(settings_.feedback.value, feedbackLink_.Device(),
                                        feedbackLink_.Failure()));
    }
}

bool Station::ReadyToRun() {
    const ValueRead& feedback = settings_.feedback;
    // A stalled link keeps its queue: the run itself tells the stall again if it lasts.
    const bool feedbackReady =
        feedbackLink_.PortOpen() &&
        (feedbackLink_.Failure().ok() || feedbackLink_.Failure().code == LinkError::Stalled);
    if (!feedbackReady) {
        if (!feedback.ok()) {
            ReportError("Départ impossible : " +
                        DescribeValueFileError(files::kPortRetro, feedback.error, feedback.detail));
            return false;
        }
        // A USB adapter pulled and plugged back in: try the port again.
        feedbackLink_.Close();
        const LinkFailure failure = feedbackLink_.Open(WindowLinkSettings(feedback.value));
        if (!failure.ok()) {
            ReportError("Départ impossible : port de rétrosignalisation : " +
                        DescribeLinkFailure(feedback.value, feedbackLink_.Device(), failure));
            return false;
        }
        feedbackLossTold_ = false;
    }
    // The user may have changed the module's port or the inputs file since the last run.
    settings_.io24 = ReadValueFile(files::kPortIo24);
    settings_.inputs = ReadInputFile(files::kInputs);
    if (!InputsUsable()) return false;
    if (front_.IsSelected(SourceChoice::Io24)) {
        if (const auto clash = Io24Clash()) {
            ReportError("Départ impossible : " + *clash);
            return false;
        }
    }
    return true;
}

std::optional<std::string> Station::StartPublishing() {
    if (setup_.broker == nullptr || publishing_) return std::nullopt;
    // An outage and the return go where the station's problems go; the first connection only
    // to the trace and the service's log, not over the window's start-up problems.
    std::string problem;
    publishing_ = Publishing::Start(
        *setup_.broker, QSysInfo::machineHostName().toStdString(),
        [this](std::string_view text, SensorPublisher::News news) {
            switch (news) {
                case SensorPublisher::News::Connected:
                    setup_.trace.Line("mqtt", text);
                    front_.Note(text);
                    break;
                // The broker's own news is no problem to publish on it.
                case SensorPublisher::News::Failed:
                    front_.ReportError(text);
                    break;
                case SensorPublisher::News::Back:
                    front_.SetStatus(text);
                    break;
            }
        },
        problem);
    if (!publishing_) return problem;
    inputLogs_.emplace(inputTrace_, publishing_->Publisher());
    setup_.trace.Line("mqtt", publishing_->Summary());
    publishing_->Publisher().Start();
    return std::nullopt;
}

std::vector<std::string> Station::TopicProblems() const {
    if (setup_.broker == nullptr || !settings_.inputs.settings) return {};
    return SensorTopicProblems(*settings_.inputs.settings, setup_.broker->prefix);
}

bool Station::InputsUsable() {
    if (const std::vector<std::string> problems = TopicProblems(); !problems.empty()) {
        for (std::size_t i = 1; i < problems.size(); ++i)
            setup_.trace.Line("error", std::string(files::kInputs) + " : " + problems[i]);
        ReportError(
            "Départ impossible : " + std::string(files::kInputs) + " : " + problems.front() +
            (problems.size() > 1 ? " (et " + std::to_string(problems.size() - 1) + " autre(s))"
                                 : ""));
        return false;
    }
    const std::vector<InputFileError>& errors = settings_.inputs.errors;
    if (errors.empty()) return true;
    // The status line holds one: the first, with a count of the others; the trace has them all.
    for (std::size_t i = 1; i < errors.size(); ++i)
        setup_.trace.Line("error", DescribeInputFileError(files::kInputs, errors[i]));
    ReportError("Départ impossible : " + SummarizeInputFileErrors(files::kInputs, errors));
    return false;
}

RunEnd Station::Run(KeyState& keys, Watching watching) {
    if (running_ || closed_) return RunEnd::SetUpFault;  // no run inside a run
    if (watching == Watching::Attended && !ReadyToRun()) return RunEnd::SetUpFault;
    if (watching == Watching::Unattended && !InputsUsable()) return RunEnd::SetUpFault;
    noteInputs_ = watching == Watching::Unattended && settings_.inputs.settings.has_value();
    const InputSettings* inputs = settings_.inputs.settings ? &*settings_.inputs.settings : nullptr;
    running_ = true;
    if (publishing_) publishing_->Publisher().RunStarting(inputs);
    InputLog* log = inputLogs_ ? static_cast<InputLog*>(&*inputLogs_) : &inputTrace_;
    RunEnd end;
    {
        ScanRun run(ScanDevices{*this, keys, setup_.clock, feedbackLink_, settings_.feedback.value,
                                io24Link_, settings_.io24, setup_.board, &kept_,
                                watching == Watching::Attended, inputs, log});
        end = run.Run();
    }
    if (publishing_) publishing_->Publisher().RunEnded();
    running_ = false;
    // A feedback port lost during the run has been told by the run.
    const LinkError feedbackError = feedbackLink_.Failure().code;
    if (feedbackError != LinkError::None && feedbackError != LinkError::Stalled)
        feedbackLossTold_ = true;
    return end;
}

void Station::JournalKeptReports(const std::string& folder) {
    static constexpr const char* kJournal = "rapports_en_attente.dat";
    journal_.emplace(MakeJournalFile(folder + "/" + kJournal), kJournal);
    for (const std::string& problem : journal_->Load(kept_).problems) ReportError(problem);
}

void Station::Close() {
    if (closed_) return;
    closed_ = true;
    linkWatch_.stop();
    if (feedbackLink_.PortOpen() || !kept_.Empty()) {
        DrainFeedback(feedbackLink_, *this, setup_.clock, kept_);
        if (journal_) {
            if (auto problem = journal_->Save(kept_)) {
                ReportError(*problem);
                kept_.GiveUp();
            }
        } else {
            kept_.GiveUp();
        }
    }
    if (auto lost = kept_.TakeLostNotice()) ReportError(*lost);
    io24Link_.Close();
    vortLink_.Close();
    feedbackLink_.Close();
    // After the serial side: the broker may take a moment to acknowledge the last status.
    if (publishing_) publishing_->Publisher().Stop();
}

void Station::SetStatus(std::string_view text) {
    front_.SetStatus(text);
    if (publishing_) publishing_->Publisher().Mended();
}

void Station::ReportError(std::string_view text) {
    front_.ReportError(text);
    if (publishing_) publishing_->Publisher().Problem(text);
}

bool Station::Yield() { return ProcessPendingEvents(); }

bool Station::WaitingYield(std::chrono::microseconds atMost) {
    return WaitThenProcessEvents(atMost);
}

}  // namespace retrosig
