/*
 * Builds the tool's main window inside the bench process, with the same settings files as
 * ToolWindow and a PortNaming that maps ports 1, 2 and, with an IO24 device, 5 to the pty slaves
 * and that device. Construction throws unless start-up leaves the status empty, the window gets
 * exposed and a start button is found.
 */
#include "bench/window_rig.h"

#include <QPushButton>
#include <QTest>
#include <stdexcept>

namespace retrosig::bench {

WindowRig::WindowRig(KeyState& keys, Clock& clock, const std::string& io24Device) {
    naming_.SetDevice(1, vort_.SlavePath());
    naming_.SetDevice(2, feedback_.SlavePath());
    test::WriteFileBytes("port_VORT.txt", "1\r\n");
    test::WriteFileBytes("port_retro.txt", "2\r\n");
    test::WriteFileBytes("retro.txt", io24Device.empty() ? "1\r\n" : "3\r\n");
    if (!io24Device.empty()) {
        naming_.SetDevice(5, io24Device);
        test::WriteFileBytes("portIO24.txt", "5\r\n");
        test::WriteFileBytes("port_IO24.txt", "5\r\n");
    }
    window_ = std::make_unique<MainWindow>(WindowSetup{naming_, trace_, keys, board_, clock});
    window_->StartUp();
    if (!window_->StatusText().isEmpty())
        throw std::runtime_error("window start-up: " + window_->StatusText().toStdString());
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get()))
        throw std::runtime_error("the window was never exposed");
    // Matched on the exact text, trailing space included; the last match is kept.
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Départ ")) start_ = button;
    }
    if (start_ == nullptr) throw std::runtime_error("no \"Départ \" button");
}

WindowRig::~WindowRig() { window_.reset(); }

void WindowRig::Run() {
    // click() runs the start handler to its end before returning, so the status read next is the
    // run's final one.
    start_->click();
    if (window_->StatusText() != QStringLiteral("Fin du programme"))
        throw std::runtime_error("the run ended with: " + window_->StatusText().toStdString());
}

}  // namespace retrosig::bench
