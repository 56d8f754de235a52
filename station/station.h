#pragma once

#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "feedback/kept_journal.h"
#include "feedback/kept_reports.h"
#include "mqtt/publishing.h"
#include "scan/board.h"
#include "scan/key_state.h"
#include "scan/scan_front.h"
#include "scan/scan_run.h"
#include "serial/port_naming.h"
#include "serial/qt_serial_link.h"
#include "station/input_trace.h"
#include "station/link_start_up.h"
#include "station/trace.h"
#include "station/traced_link.h"

namespace retrosig {

// What a station is built on; all of it outlives the station.
struct StationSetup {
    const PortNaming& naming;
    Trace& trace;
    Board& board;
    Clock& clock;
    // The broker the inputs' states are published to; null: none (the default).
    const BrokerOptions* broker = nullptr;
    // The IO24 module in the program (`--io24 simulé`), in the place of the port
    // "portIO24.txt" names; null: that port (the default).
    SerialLink* io24Module = nullptr;
};

// What a station asks of the front end it serves: where its words go and what the user chose.
class StationFront {
public:
    virtual ~StationFront() = default;
    virtual void SetStatus(std::string_view text) = 0;
    // A problem: told, and traced as an error.
    virtual void ReportError(std::string_view text) = 0;
    virtual void ShowStopHint() = 0;
    virtual bool IsSelected(SourceChoice choice) const = 0;
    virtual bool CloseRequested() const = 0;
    // A line for the front end's log, where it keeps one beside the trace (the service's).
    virtual void Note(std::string_view /*text*/) {}
};

// Someone at the window can see a lost feedback port and press "Départ " again, so the run
// ends on it; nobody watches the service, so its run keeps the reports and waits for the port.
enum class Watching { Attended, Unattended };

// The layout PC's side of the tool, whatever shows it: the VORT, feedback and IO24 links and
// their traces; the settings files, read once each; the watch that notices a lost port between
// writes (a lost VORT port told once); the checks before a run, the IO24 clash among them; and
// the scan runs, with their yields and, unattended, their kept reports. The window and the
// headless service are two front ends of one station.
class Station final : private ScanFront {
public:
    static constexpr int kLinkWatchMs = 500;

    Station(const StationSetup& setup, StationFront& front);
    ~Station() override;
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Reads "port_VORT.txt", "port_retro.txt", "retro.txt", "portIO24.txt" and "entrees.txt",
    // once each.
    const StationSettings& ReadSettings();
    // Opens VORT and the feedback link on what ReadSettings found; every problem met, in order.
    StartUpLinks OpenLinks();
    // The IO24 module's port, if it is the feedback or the VORT device under any name.
    std::optional<std::string> Io24Clash() const;

    // Starts publishing the inputs' states to the broker the setup name, if any: the login
    // file read, the link made, the connection begun in the background. What prevents it, in
    // French; the station then goes on without it.
    std::optional<std::string> StartPublishing();
    // With a broker: each name of "entrees.txt" that cannot be a topic (none without one).
    std::vector<std::string> TopicProblems() const;

    // Unattended: the kept reports are journalled in `folder` while the feedback link is
    // away, so that a restarted service sends them first; what the last one left is loaded
    // now. Every problem with the journal is told.
    void JournalKeptReports(const std::string& folder);

    // One scan run, to its end. Attended, the feedback port is first reopened if it was lost
    // and "portIO24.txt" and "entrees.txt" read anew; a run that cannot start is told
    // ("Départ impossible : …"). A refused "entrees.txt" never starts a run, attended or not:
    // its inputs are read as it says or not at all. Each input change is traced with its
    // name; unattended, with "entrees.txt" there, it is also noted in the front end's log.
    RunEnd Run(KeyState& keys, Watching watching);
    bool Running() const { return running_; }
    // Gives the feedback link what it still holds for a bounded time, journals (unattended)
    // or gives up what it did not take, tells how many reports were lost, and closes every
    // link; nothing runs after it. The destructor closes too.
    void Close();

private:
    bool ReadyToRun();
    // Tells every bad line of a refused "entrees.txt"; false then.
    bool InputsUsable();
    void WatchLinks();

    // ScanFront: the run's yields are the station's, its words the front end's.
    bool Yield() override;
    bool WaitingYield(std::chrono::microseconds atMost) override;
    // The station's problems (the broker's aside), and a status that replaces one, also go to
    // the broker's problem topic.
    void SetStatus(std::string_view text) override;
    void ReportError(std::string_view text) override;
    void ShowStopHint() override { front_.ShowStopHint(); }
    bool IsSelected(SourceChoice choice) const override { return front_.IsSelected(choice); }
    bool CloseRequested() const override { return front_.CloseRequested(); }

    StationSetup setup_;
    StationFront& front_;
    QtSerialLink vortPort_;
    QtSerialLink feedbackPort_;
    QtSerialLink io24Port_;
    TracedLink vortLink_;
    TracedLink feedbackLink_;
    TracedLink io24Link_;
    QTimer linkWatch_;
    StationSettings settings_;
    // Reports the feedback link's OS has not wholly taken: what one run leaves goes first in
    // the next, and what is left at the stop is counted.
    KeptReports kept_;
    std::optional<KeptJournal> journal_;
    InputTrace inputTrace_;
    std::unique_ptr<Publishing> publishing_;
    std::optional<InputLogs> inputLogs_;  // the trace and the publisher
    bool vortLossTold_ = false;
    bool feedbackLossTold_ = false;
    bool running_ = false;
    bool noteInputs_ = false;
    bool closed_ = false;
};

}  // namespace retrosig
