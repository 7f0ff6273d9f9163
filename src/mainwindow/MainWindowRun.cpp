// MainWindow: the start button, its enabling rule and the status timer that follows a run.

#include "mainwindow/MainWindow.h"

#include "converter/MyShell.h"
#include "mainwindow/StatusLine.h"
#include "platform/Clock.h"
#include "platform/ProgressBar.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

void MainWindow::StartButton_Action(QPushButton* sender) {
    sender->setEnabled(false);
    ProgressBar* progress = bar();
    progress->SetValue(0.0);
    progress->SetMaximum(100);
    progress->setVisible(true);

    starting = true;
    const bool started = Start();
    starting = false;

    if (started) {
        SavePref();
        StatusTimer()->start();
    } else {
        progress->setVisible(false);
        sender->setEnabled(true);
        // Closed while the site was being asked: nothing was started, and the application
        // ends as it does whenever its window closes.
        if (closed && QGuiApplication::quitOnLastWindowClosed())
            QCoreApplication::quit();
    }
}

void MainWindow::iUsername_TextChange(QLineEdit* /*sender*/) {
    CheckButton();
}
void MainWindow::iPassword_TextChange(QLineEdit* /*sender*/) {
    CheckButton();
}
void MainWindow::iToolPath_TextChange(QLineEdit* /*sender*/) {
    CheckButton();
}
void MainWindow::iSavePath_TextChange(QLineEdit* /*sender*/) {
    CheckButton();
}

void MainWindow::CheckButton() {
    // While a download starts or runs the button stays as it is.
    if (Sh || starting)
        return;
    const bool filled = !iPassword()->text().isEmpty() && !iUsername()->text().isEmpty() &&
                        !iToolPath()->text().isEmpty() && !iSavePath()->text().isEmpty();
    StartButton()->setEnabled(filled);
}

void MainWindow::StatusTimer_Action(QTimer* /*sender*/) {
    if (!Sh)
        return;
    const std::shared_ptr<MyShell> runner = Sh;
    ProgressBar* progress = bar();

    if (runner->Duration > 0.0) {
        if (progress->Maximum() != StatusLine::kSteps)
            progress->SetMaximum(StatusLine::kSteps);
        const double fraction = runner->Position / runner->Duration;
        const double step = static_cast<double>(StatusLine::Step(fraction));
        if (step != progress->Value()) {
            progress->SetValue(step);
            const double elapsed = (Microseconds() - StartTime) / 1000000.0;
            Info()->setText(StatusLine::Text(fraction, elapsed));
        }
    }

    if (!runner->IsRunning()) {
        Sh.reset();
        progress->SetValue(progress->Maximum());
        Info()->setText(QStringLiteral("Fertig."));
        StatusTimer()->stop();
        StartButton()->setEnabled(true);
    }
}
