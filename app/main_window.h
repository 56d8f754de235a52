#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/trace.h"
#include "app/traced_link.h"
#include "scan/board.h"
#include "scan/clock.h"
#include "scan/key_state.h"
#include "scan/scan_window.h"
#include "serial/port_naming.h"
#include "serial/qt_serial_link.h"
#include "settings/position_log.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace retrosig {

// What the window is built on; all of it outlives the window.
struct WindowParts {
    const PortNaming& naming;
    Trace& trace;
    KeyState& keys;
    Board& board;
    Clock& clock;
};

// Form1, the tool's one window: the status line, the Start button, the source choice with
// the IO24 port entry, and the position probe. It owns the serial links and the position
// log; a scan run borrows them while the Start button's handler runs.
class MainWindow final : public QWidget, public ScanWindow {
    Q_OBJECT

public:
    explicit MainWindow(const WindowParts& parts);
    ~MainWindow() override;

    // Reads the settings, opens the links, restores the source choice and opens the
    // position log. Every problem is told in the status line; the window opens anyway.
    void StartUp();

    // ScanWindow
    void Yield() override;
    void WaitingYield(std::chrono::microseconds atMost) override;
    void SetStatus(std::string_view text) override;
    void ReportError(std::string_view text) override;
    void ShowStopHint() override;
    bool IsSelected(SourceChoice choice) const override;
    bool CloseRequested() const override { return closeRequested_; }

    // The status line's text as the tool set it (line breaks as CR LF).
    const QString& StatusText() const { return status_; }
    bool RunActive() const { return runActive_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    void Command9Click();
    void Option1Click();
    void Option2Click();
    void Option3Click();
    void LetTabReachTheSelectedOption();
    void Command1Click();
    void ForgetEntryMessages();
    void ProbePosition();
    void SaveSourceChoice(int value);
    bool EnsureFeedbackLink();
    std::string PositionLogUnopened() const;
    void WatchPositionLog();
    void CheckLinks();
    void CloseSequence();

    WindowParts parts_;

    QLabel* Label1 = nullptr;
    QPushButton* Command9 = nullptr;
    QLabel* Label12 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;

    QtSerialLink comm1_;
    QtSerialLink comm2_;
    QtSerialLink comm4_;
    TracedLink MSComm1;
    TracedLink MSComm2;
    TracedLink MSComm4;
    std::optional<int> feedbackPort_;  // from "port_retro.txt" at start-up, if it was valid
    std::string feedbackFileError_;
    std::optional<int> vortPort_;  // from "port_VORT.txt" at start-up, if it was valid
    bool vortLossTold_ = false;
    bool feedbackLossTold_ = false;
    // Start-up tells every problem at once, one per line, once it has tried everything.
    bool collectingProblems_ = false;
    std::vector<std::string> startupProblems_;

    PositionLog positionLog_;
    std::vector<QPoint> marks_;
    QString status_;
    bool pressOnSurface_ = false;
    bool runActive_ = false;
    bool closeRequested_ = false;
    bool closed_ = false;
};

}  // namespace retrosig
