#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan/key_state.h"
#include "probe/position_log.h"
#include "station/station.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace retrosig {

// What the window is built on; all of it outlives the window.
struct WindowSetup {
    const PortNaming& naming;
    Trace& trace;
    KeyState& keys;
    Board& board;
    Clock& clock;
    const BrokerOptions* broker = nullptr;  // see StationSetup
    SerialLink* io24Module = nullptr;       // see StationSetup
};

// The tool's one window, the attended front end of its station: the status line, the Start
// button, the source choice with the IO24 port entry, and the position probe with its log.
class MainWindow final : public QWidget, public StationFront {
    Q_OBJECT

public:
    explicit MainWindow(const WindowSetup& setup);
    ~MainWindow() override;

    // Reads the settings, opens the links, restores the source choice and opens the
    // position log. Every problem is told in the status line; the window opens anyway.
    void StartUp();

    // StationFront
    void SetStatus(std::string_view text) override;
    void ReportError(std::string_view text) override;
    void ShowStopHint() override;
    bool IsSelected(SourceChoice choice) const override;
    bool CloseRequested() const override { return closeRequested_; }

    // The status line's text as the tool set it (line breaks as CR LF).
    const QString& StatusText() const { return status_; }
    bool RunActive() const { return station_.Running(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    void StartClicked();
    void ChooseSource(int value);
    void ShowIo24PortEntry();
    void LetTabReachTheSelectedOption();
    void SaveIo24PortEntry();
    void ForgetEntryMessages();
    void ProbePosition();
    std::string PositionLogUnopened() const;
    void WatchPositionLog();
    void CloseSequence();

    Trace& trace_;
    KeyState& keys_;

    QLabel* statusLine_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QLabel* stopHint_ = nullptr;
    QGroupBox* sourceGroup_ = nullptr;
    QRadioButton* keyboardOption_ = nullptr;
    QRadioButton* boardOption_ = nullptr;
    QRadioButton* io24Option_ = nullptr;
    QLabel* io24PortLabel_ = nullptr;
    QLineEdit* io24PortEntry_ = nullptr;
    QPushButton* io24PortSave_ = nullptr;

    Station station_;
    // Start-up tells every problem at once, one per line, once it has tried everything.
    bool collectingProblems_ = false;
    std::vector<std::string> startupProblems_;

    PositionLog positionLog_;
    std::vector<QPoint> marks_;
    QString status_;
    bool pressOnSurface_ = false;
    bool closeRequested_ = false;
    bool closed_ = false;
};

}  // namespace retrosig
