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
// Records that wait for the disk are retried this often.
constexpr int kPositionLogWatchMs = 500;

}  // namespace

MainWindow::MainWindow(const WindowSetup& setup)
    : trace_(setup.trace),
      keys_(setup.keys),
      station_(StationSetup{setup.naming, setup.trace, setup.board, setup.clock, setup.broker,
                            setup.io24Module},
               *this) {
    setWindowTitle(QStringLiteral("Commande du réseau par VORT et SPROG II"));
    setFixedSize(9810 / 15, 6135 / 15);
    // At 8 pt every caption fits its control; the toolkit's 9 pt clips two of them.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);
    BuildControls();
    auto* positionLogWatch = new QTimer(this);
    connect(positionLogWatch, &QTimer::timeout, this, &MainWindow::WatchPositionLog);
    positionLogWatch->start(kPositionLogWatchMs);
}

MainWindow::~MainWindow() { CloseSequence(); }

void MainWindow::BuildControls() {
    statusLine_ = Place(new QLabel(this), Twips(2880, 600, 3855, 375));
    statusLine_->setObjectName(QStringLiteral("Label1"));
    statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    statusLine_->setWordWrap(true);
    statusLine_->installEventFilter(this);

    startButton_ =
        Place(new QPushButton(QStringLiteral("Départ "), this), Twips(2040, 2280, 1815, 495));
    stopHint_ = Place(
        new QLabel(QStringLiteral("Pour arrêter le programme cliquez sur la touche ESC"), this),
        Twips(480, 4200, 4455, 255), false);

    sourceGroup_ = Place(new QGroupBox(QStringLiteral("Rétrosignalisation"), this),
                         Twips(6120, 2160, 3135, 1935));
    keyboardOption_ = Place(new QRadioButton(QStringLiteral("simulation clavier"), sourceGroup_),
                            Twips(360, 360, 2055, 255));
    boardOption_ = Place(new QRadioButton(QStringLiteral("Carte Vellemann VM110"), sourceGroup_),
                         Twips(360, 840, 2415, 255));
    io24Option_ = Place(new QRadioButton(QStringLiteral("Module KOLTA IO24"), sourceGroup_),
                        Twips(360, 1320, 2415, 375));
    keyboardOption_->setChecked(true);

    io24PortLabel_ = Place(new QLabel(QStringLiteral("Port COM IO24"), this),
                           Twips(5520, 5520, 1335, 255), false);
    io24PortEntry_ =
        Place(new QLineEdit(QStringLiteral("5"), this), Twips(7080, 5400, 855, 375), false);
    io24PortSave_ = Place(new QPushButton(QStringLiteral("valider"), this),
                          Twips(8160, 5400, 1095, 375), false);

    setTabOrder(startButton_, keyboardOption_);
    setTabOrder(keyboardOption_, boardOption_);
    setTabOrder(boardOption_, io24Option_);
    setTabOrder(io24Option_, io24PortEntry_);
    setTabOrder(io24PortEntry_, io24PortSave_);
    startButton_->setFocus();

    // Object names as automation has known them.
    startButton_->setObjectName(QStringLiteral("Command9"));
    stopHint_->setObjectName(QStringLiteral("Label12"));
    sourceGroup_->setObjectName(QStringLiteral("Frame1"));
    keyboardOption_->setObjectName(QStringLiteral("Option1"));
    boardOption_->setObjectName(QStringLiteral("Option2"));
    io24Option_->setObjectName(QStringLiteral("Option3"));
    io24PortLabel_->setObjectName(QStringLiteral("Label2"));
    io24PortEntry_->setObjectName(QStringLiteral("Text1"));
    io24PortSave_->setObjectName(QStringLiteral("Command1"));

    connect(startButton_, &QPushButton::clicked, this, &MainWindow::StartClicked);
    connect(io24PortSave_, &QPushButton::clicked, this, &MainWindow::SaveIo24PortEntry);
    // A selection made in code runs the handler as a click does; re-clicking the selected
    // option is no new choice. The value is the one "retro.txt" keeps.
    const std::pair<QRadioButton*, int> choices[] = {
        {keyboardOption_, 1}, {boardOption_, 2}, {io24Option_, 3}};
    for (const auto& [option, value] : choices) {
        connect(option, &QRadioButton::toggled, this, [this, value](bool on) {
            if (on) ChooseSource(value);
        });
    }
    for (QRadioButton* option : {keyboardOption_, boardOption_, io24Option_})
        connect(option, &QRadioButton::toggled, this, &MainWindow::LetTabReachTheSelectedOption);
    LetTabReachTheSelectedOption();
}

void MainWindow::LetTabReachTheSelectedOption() {
    // Qt tabs into a group of options on the one that last had the focus, else the first, and
    // Space there would switch the source. Only the selected option takes Tab; the arrow keys
    // and the mouse still reach the others.
    for (QRadioButton* option : {keyboardOption_, boardOption_, io24Option_})
        option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

void MainWindow::StartUp() {
    collectingProblems_ = true;
    const ValueRead choice = station_.ReadSettings().sourceChoice;
    for (const std::string& problem : station_.OpenLinks().problems) ReportError(problem);
    if (auto problem = station_.StartPublishing()) ReportError(*problem);

    if (choice.ok() && choice.value == 2) {
        boardOption_->setChecked(true);
    } else if (choice.ok() && choice.value == 3) {
        io24Option_->setChecked(true);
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
    statusLine_->setText(shown);
    statusLine_->setFixedHeight(std::clamp(statusLine_->heightForWidth(statusLine_->width()),
                                           kStatusLayoutHeight, kStatusMaxHeight));
    statusLine_->setToolTip(shown);
    trace_.Line("status", text);
}

void MainWindow::ReportError(std::string_view text) {
    trace_.Line("error", text);
    if (collectingProblems_) {
        startupProblems_.emplace_back(text);
    } else {
        SetStatus(text);
    }
}

void MainWindow::ShowStopHint() { stopHint_->setVisible(true); }

bool MainWindow::IsSelected(SourceChoice choice) const {
    switch (choice) {
        case SourceChoice::Keyboard:
            return keyboardOption_->isChecked();
        case SourceChoice::Vm110:
            return boardOption_->isChecked();
        case SourceChoice::Io24:
            return io24Option_->isChecked();
    }
    return false;
}

void MainWindow::StartClicked() {
    if (closed_) return;
    station_.Run(keys_, Watching::Attended);
    if (closeRequested_) close();
}

void MainWindow::ChooseSource(int value) {
    const ValueWrite written = WriteValueFile(files::kSourceChoice, value);
    if (!written.ok()) {
        ReportError(DescribeValueFileError(files::kSourceChoice, written.error, written.detail));
    }
    if (value == 3) ShowIo24PortEntry();
}

void MainWindow::ShowIo24PortEntry() {
    const ValueRead read = ReadValueFile(files::kPortIo24Entry);
    if (read.ok()) {
        io24PortEntry_->setText(QString::number(read.value));
    } else {
        io24PortEntry_->setText(QStringLiteral("5"));
        ReportError(DescribeValueFileError(files::kPortIo24Entry, read.error, read.detail));
    }
    io24PortLabel_->setVisible(true);
    io24PortEntry_->setVisible(true);
    io24PortSave_->setVisible(true);
}

void MainWindow::SaveIo24PortEntry() {
    const std::optional<int> port = ParseEntryNumber(io24PortEntry_->text().toStdString());
    if (!port) {
        ReportError(std::string(kInvalidEntry) + " : \"" + io24PortEntry_->text().toStdString() +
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
    // statusLine_ grows below its layout rectangle for long messages; what it covers there is the
    // bare surface, so presses there (and their release) are the probe's.
    const bool press = event->type() == QEvent::MouseButtonPress;
    if (watched == statusLine_ && (press || event->type() == QEvent::MouseButtonRelease)) {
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
        if (fault) trace_.Line("error", notice);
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
    if (station_.Running()) {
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
    station_.Close();
    // The log tries once more; what it still could not write is said where it can be read
    // after the window is gone.
    if (const std::size_t unwritten = positionLog_.Close(); unwritten > 0) {
        const std::string text = positionLog_.ClosingNotice(unwritten);
        trace_.Line("error", text);
        if (!trace_.Enabled()) std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace retrosig
