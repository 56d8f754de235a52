#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>

#include "app/entry_number.h"
#include "app/link_start_up.h"
#include "platform/event_wait.h"
#include "scan/scan_run.h"
#include "settings/file_table.h"
#include "settings/source_choice.h"
#include "settings/value_file.h"

namespace retrosig {
namespace {

// The layout is given in twips; 15 twips make one pixel at 96 dpi.
QRect Twips(int left, int top, int width, int height) {
    return {left / 15, top / 15, width / 15, height / 15};
}

template <typename Control>
Control* Place(Control* control, const QRect& geometry, bool visible = true) {
    control->setGeometry(geometry);
    // Clicks on a visible control are the control's; only the bare surface reaches the probe.
    control->setAttribute(Qt::WA_NoMousePropagation);
    control->setVisible(visible);
    return control;
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr const char* kInvalidEntry = "Numéro de port IO24 invalide";
constexpr int kStatusLayoutHeight = 375 / 15;
constexpr int kStatusMaxHeight = 105;  // room left above the Start button
constexpr int kLinkWatchMs = 500;

}  // namespace

MainWindow::MainWindow(const WindowParts& parts)
    : parts_(parts),
      comm1_(parts.naming, QtSerialLink::Incoming::Discard),
      comm2_(parts.naming, QtSerialLink::Incoming::Discard),
      comm4_(parts.naming, QtSerialLink::Incoming::Keep),
      MSComm1(comm1_, parts.trace, false),
      MSComm2(comm2_, parts.trace, true),
      MSComm4(comm4_, parts.trace, false) {
    setWindowTitle(QStringLiteral("Commande du réseau par VORT et SPROG II"));
    setFixedSize(9810 / 15, 6135 / 15);
    // At 8 pt every caption fits its control; the toolkit's 9 pt clips two of them.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    BuildControls();
    // A frame is traced once the OS has taken it whole, which may be after its Output.
    comm2_.OnAccepted([this](std::span<const std::uint8_t> bytes) { MSComm2.TraceFrame(bytes); });
    // Nothing is ever sent on MSComm1, nor on MSComm2 between runs: only this notices a port
    // pulled out then. It also runs inside a run's yields, so the scan loop need not check.
    auto* linkWatch = new QTimer(this);
    connect(linkWatch, &QTimer::timeout, this, [this] {
        comm1_.Watch();
        comm2_.Watch();
        comm4_.Watch();
        CheckLinks();
        WatchPositionLog();
    });
    linkWatch->start(kLinkWatchMs);
}

MainWindow::~MainWindow() { CloseSequence(); }

void MainWindow::BuildControls() {
    Label1 = Place(new QLabel(this), Twips(2880, 600, 3855, 375));
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setWordWrap(true);
    Label1->installEventFilter(this);

    Command9 =
        Place(new QPushButton(QStringLiteral("Départ "), this), Twips(2040, 2280, 1815, 495));
    Label12 = Place(
        new QLabel(QStringLiteral("Pour arrêter le programme cliquez sur la touche ESC"), this),
        Twips(480, 4200, 4455, 255), false);

    Frame1 = Place(new QGroupBox(QStringLiteral("Rétrosignalisation"), this),
                   Twips(6120, 2160, 3135, 1935));
    Option1 = Place(new QRadioButton(QStringLiteral("simulation clavier"), Frame1),
                    Twips(360, 360, 2055, 255));
    Option2 = Place(new QRadioButton(QStringLiteral("Carte Vellemann VM110"), Frame1),
                    Twips(360, 840, 2415, 255));
    Option3 = Place(new QRadioButton(QStringLiteral("Module KOLTA IO24"), Frame1),
                    Twips(360, 1320, 2415, 375));
    Option1->setChecked(true);

    Label2 = Place(new QLabel(QStringLiteral("Port COM IO24"), this), Twips(5520, 5520, 1335, 255),
                   false);
    Text1 = Place(new QLineEdit(QStringLiteral("5"), this), Twips(7080, 5400, 855, 375), false);
    Command1 = Place(new QPushButton(QStringLiteral("valider"), this), Twips(8160, 5400, 1095, 375),
                     false);

    setTabOrder(Command9, Option1);
    setTabOrder(Option1, Option2);
    setTabOrder(Option2, Option3);
    setTabOrder(Option3, Text1);
    setTabOrder(Text1, Command1);
    Command9->setFocus();

    connect(Command9, &QPushButton::clicked, this, &MainWindow::Command9Click);
    connect(Command1, &QPushButton::clicked, this, &MainWindow::Command1Click);
    // A selection made in code runs the handler as a click does; re-clicking the selected
    // option is no new choice.
    connect(Option1, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option1Click();
    });
    connect(Option2, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option2Click();
    });
    connect(Option3, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Option3Click();
    });
    for (QRadioButton* option : {Option1, Option2, Option3})
        connect(option, &QRadioButton::toggled, this, &MainWindow::LetTabReachTheSelectedOption);
    LetTabReachTheSelectedOption();
}

void MainWindow::LetTabReachTheSelectedOption() {
    // Qt tabs into a group of options on the one that last had the focus, else the first, and
    // Space there would switch the source. Only the selected option takes Tab; the arrow keys
    // and the mouse still reach the others.
    for (QRadioButton* option : {Option1, Option2, Option3})
        option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void MainWindow::StartUp() {
    collectingProblems_ = true;
    // Told first: it is why every port below says it has no valid number.
    if (const auto problem = parts_.naming.PatternProblem()) ReportError(*problem);
    const StartUpLinks links = OpenStartUpLinks(MSComm1, MSComm2);
    for (const std::string& problem : links.problems) ReportError(problem);
    vortPort_ = links.vort.port;
    feedbackPort_ = links.feedback.port;
    feedbackFileError_ = links.feedback.fileError;

    if (links.sourceChoice.ok() && links.sourceChoice.value == 2) {
        Option2->setChecked(true);
    } else if (links.sourceChoice.ok() && links.sourceChoice.value == 3) {
        Option3->setChecked(true);
    }
    // 1 is already selected: nothing to write back. Other values change nothing.

    if (!positionLog_.Open(files::kPositionLog)) {
        ReportError(PositionLogUnopened());
    } else if (const std::string notice = positionLog_.Notice(); !notice.empty()) {
        ReportError(notice);  // "0,0" waits: it still comes first once the disk takes it
    }
    collectingProblems_ = false;

    std::string all;
    for (const std::string& problem : startupProblems_) {
        if (!all.empty()) all += "\r\n";
        all += problem;
    }
    startupProblems_.clear();
    if (!all.empty()) SetStatus(all);
}

void MainWindow::Yield() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void MainWindow::WaitingYield(std::chrono::microseconds atMost) { WaitThenProcessEvents(atMost); }

void MainWindow::CheckLinks() {
    if (closed_) return;
    if (!vortLossTold_ && MSComm1.PortOpen() && !MSComm1.Failure().ok()) {
        vortLossTold_ = true;
        ReportError(
            std::string(files::kPortVort) + " : " +
            DescribeLinkFailure(vortPort_.value_or(0), MSComm1.Device(), MSComm1.Failure()));
    }
    // During a run the run itself tells a lost feedback port, and ends.
    // A stall was told by the run it ended; its queue drains when the far end reads again.
    const LinkError feedbackError = MSComm2.Failure().code;
    if (!runActive_ && !feedbackLossTold_ && feedbackPort_ && MSComm2.PortOpen() &&
        feedbackError != LinkError::None && feedbackError != LinkError::Stalled) {
        feedbackLossTold_ = true;
        ReportError("Port de rétrosignalisation perdu : " +
                    DescribeLinkFailure(*feedbackPort_, MSComm2.Device(), MSComm2.Failure()));
    }
}

std::string MainWindow::PositionLogUnopened() const {
    return std::string("Fichier \"") + files::kPositionLog + "\" : écriture impossible (" +
           positionLog_.Error() + ")";
}

void MainWindow::WatchPositionLog() {
    if (closed_ || !positionLog_.IsOpen()) return;
    // Records that wait are written as soon as the disk takes data again; a file or folder
    // found gone is told once here, then again under each click.
    const LogState& state = positionLog_.Retry();
    if (state.caughtUp) {
        SetStatus(positionLog_.Notice());
    } else if (state.placeChanged) {
        ReportError(positionLog_.Notice());
    }
}

void MainWindow::SetStatus(std::string_view text) {
    status_ = FromUtf8(text);
    QString shown = status_;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Label1->setText(shown);
    Label1->setFixedHeight(
        std::clamp(Label1->heightForWidth(Label1->width()), kStatusLayoutHeight, kStatusMaxHeight));
    Label1->setToolTip(shown);
    parts_.trace.Line("status", text);
}

void MainWindow::ReportError(std::string_view text) {
    parts_.trace.Line("error", text);
    if (collectingProblems_) {
        startupProblems_.emplace_back(text);
    } else {
        SetStatus(text);
    }
}

void MainWindow::ShowStopHint() { Label12->setVisible(true); }

bool MainWindow::IsSelected(SourceChoice choice) const {
    switch (choice) {
        case SourceChoice::Keyboard:
            return Option1->isChecked();
        case SourceChoice::Vm110:
            return Option2->isChecked();
        case SourceChoice::Io24:
            return Option3->isChecked();
    }
    return false;
}

bool MainWindow::EnsureFeedbackLink() {
    // A stalled link keeps its queue: the run itself tells the stall again if it lasts.
    if (MSComm2.PortOpen() &&
        (MSComm2.Failure().ok() || MSComm2.Failure().code == LinkError::Stalled))
        return true;
    if (!feedbackPort_) {
        ReportError("Départ impossible : " + feedbackFileError_);
        return false;
    }
    // A USB adapter pulled and plugged back in: try the port again.
    MSComm2.Close();
    const LinkFailure failure = MSComm2.Open(WindowLinkSettings(*feedbackPort_));
    if (failure.ok()) {
        feedbackLossTold_ = false;
        return true;
    }
    ReportError("Départ impossible : port de rétrosignalisation : " +
                DescribeLinkFailure(*feedbackPort_, MSComm2.Device(), failure));
    return false;
}

void MainWindow::Command9Click() {
    if (runActive_ || closed_) return;  // no run inside a run
    if (!EnsureFeedbackLink()) return;
    if (Option3->isChecked()) {
        const ValueRead io24 = ReadValueFile(files::kPortIo24);
        if (io24.ok()) {
            const auto clash = Io24PortClash(
                io24.value, parts_.naming.DeviceFor(io24.value).value_or(std::string()),
                MSComm2.Device(), MSComm1.PortOpen() ? MSComm1.Device() : std::string());
            if (clash) {
                ReportError("Départ impossible : " + *clash);
                return;
            }
        }
    }
    runActive_ = true;
    {
        ScanRun run(ScanDevices{*this, parts_.keys, parts_.clock, MSComm2, *feedbackPort_, MSComm4,
                                parts_.board});
        run.Run();
    }
    runActive_ = false;
    // A feedback port lost during the run has been told by the run.
    if (!MSComm2.Failure().ok() && MSComm2.Failure().code != LinkError::Stalled)
        feedbackLossTold_ = true;
    if (closeRequested_) close();
}

void MainWindow::SaveSourceChoice(int value) {
    const ValueWrite written = WriteValueFile(files::kSourceChoice, value);
    if (!written.ok()) {
        ReportError(DescribeValueFileError(files::kSourceChoice, written.error, written.detail));
    }
}

void MainWindow::Option1Click() { SaveSourceChoice(1); }

void MainWindow::Option2Click() { SaveSourceChoice(2); }

void MainWindow::Option3Click() {
    SaveSourceChoice(3);
    const ValueRead read = ReadValueFile(files::kPortIo24Entry);
    if (read.ok()) {
        Text1->setText(QString::number(read.value));
    } else {
        Text1->setText(QStringLiteral("5"));
        ReportError(DescribeValueFileError(files::kPortIo24Entry, read.error, read.detail));
    }
    Label2->setVisible(true);
    Text1->setVisible(true);
    Command1->setVisible(true);
}

void MainWindow::Command1Click() {
    const std::optional<int> port = ParseEntryNumber(Text1->text().toStdString());
    if (!port) {
        ReportError(std::string(kInvalidEntry) + " : \"" + Text1->text().toStdString() +
                    "\" (nombre entier de -32768 à 32767 attendu)");
        return;
    }
    const ValueWrite written = WriteValueFile(files::kPortIo24Entry, *port);
    if (!written.ok()) {
        ReportError(DescribeValueFileError(files::kPortIo24Entry, written.error, written.detail));
        return;
    }
    ForgetEntryMessages();
}

void MainWindow::ForgetEntryMessages() {
    // Saved: a line that says the entry or its file is wrong would now read as a failed save.
    // Other lines (start-up problems joined by CR LF) stay.
    const QString entryFile = QString::fromUtf8(files::kPortIo24Entry);
    QStringList kept;
    for (const QString& line : status_.split(QStringLiteral("\r\n"))) {
        if (!line.contains(entryFile) && !line.startsWith(QString::fromUtf8(kInvalidEntry)))
            kept.append(line);
    }
    const QString rest = kept.join(QStringLiteral("\r\n"));
    if (rest != status_) SetStatus(rest.toStdString());
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // Only presses no visible control took arrive here.
    pressOnSurface_ = event->button() == Qt::LeftButton;
    event->accept();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (pressOnSurface_ && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        ProbePosition();
    }
    pressOnSurface_ = false;
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Label1 grows below its layout rectangle for long messages; what it covers there is the
    // bare surface, so presses there (and their release) are the probe's.
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (watched == Label1 && (press || event->type() == QEvent::MouseButtonRelease)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (press ? mouse->position().y() >= kStatusLayoutHeight : pressOnSurface_) {
            QMouseEvent onSurface(event->type(), mapFromGlobal(mouse->globalPosition()),
                                  mouse->globalPosition(), mouse->button(), mouse->buttons(),
                                  mouse->modifiers());
            press ? mousePressEvent(&onSurface) : mouseReleaseEvent(&onSurface);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::ProbePosition() {
    // Where the pointer is now, as the probe runs, in client-area pixels.
    const QPoint spot = mapFromGlobal(QCursor::pos());
    marks_.push_back(spot);
    update(QRect(spot - QPoint(2, 2), QSize(5, 5)));
    const std::string position = "Position Horizontale X = : " + std::to_string(spot.x()) +
                                 "\r\nPosition Verticale Y = : " + std::to_string(spot.y());
    std::string notice;
    bool fault = true;
    if (!positionLog_.IsOpen()) {
        notice = PositionLogUnopened();
    } else {
        const LogState& state = positionLog_.Append(spot.x(), spot.y());
        notice = positionLog_.Notice();
        fault = !state.caughtUp;
    }
    // What became of the record is told under the position it belongs to.
    if (notice.empty()) {
        SetStatus(position);
    } else {
        if (fault) parts_.trace.Line("error", notice);
        SetStatus(position + "\r\n" + notice);
    }
}

void MainWindow::paintEvent(QPaintEvent*) {
    // The marks are kept and drawn again on every repaint.
    QPainter painter(this);
    painter.setPen(QPen(QColor(255, 0, 0), 2));
    for (const QPoint& mark : marks_) painter.drawPoint(mark);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (runActive_) {
        // The run ends at its next Escape test and releases what it holds; the Start
        // handler then closes the window for good.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    CloseSequence();
    event->accept();
}

void MainWindow::CloseSequence() {
    if (closed_) return;
    closed_ = true;
    MSComm1.Close();
    MSComm2.Close();
    // The log tries once more; what it still could not write is said where it can be read
    // after the window is gone.
    if (const std::size_t unwritten = positionLog_.Close(); unwritten > 0) {
        const std::string text = positionLog_.ClosingNotice(unwritten);
        parts_.trace.Line("error", text);
        if (!parts_.trace.Enabled()) std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace retrosig
