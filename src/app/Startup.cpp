#include "app/Startup.h"

#include "app/App.h"
#include "app/MainMenuBar.h"
#include "mainwindow/MainWindow.h"
#include "platform/Shell.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <exception>

namespace {
// How long a signal's quit waits for the dialogs it closed to hand back to the main loop.
constexpr int DialogGraceMs = 3000;

// Closes what runs an event loop of its own over the window: popup menus, and a modal dialog,
// which is cancelled.
void CloseDialogs() {
    for (int i = 0; i < 10 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

// A signal that asks the program to end ends it as File > Quit does. A dialog that is open is
// cancelled first, and the quit waits until the dialog's own event loop has returned, so that
// whatever opened it goes on as after a cancel and the program leaves from its main loop.
void QuitOnSignal(QDeadlineTimer grace) {
    CloseDialogs();
    if (QThread::currentThread()->loopLevel() > 1 && !grace.hasExpired()) {
        QTimer::singleShot(20, qApp, [grace] { QuitOnSignal(grace); });
        return;
    }
    QuitMenuItem::Quit();
}
} // namespace

namespace Startup {
std::unique_ptr<App> NewAppInstance() {
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    auto app = std::make_unique<App>();
    app->SetVersion({1, 1, 0, 0, 0, QStringLiteral("Trelvix Downloader 1.1"), QStringLiteral("1.1"),
                     QString()});
    app->MenuBar = MainMenuBar::Instance();
    return app;
}

void MakeDefaultView() {
    MainWindow::Instance();
}

int Main() {
    try {
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::Received, qApp, [] {
            // The program is ending from here on, also while the quit waits for a dialog.
            Shell::ProgramEnding();
            QuitOnSignal(QDeadlineTimer(DialogGraceMs));
        });
        const std::unique_ptr<App> app = NewAppInstance();
        app->Event_Open();
        MakeDefaultView();
        // A converter still running when the program ends is asked to stop, so that the
        // file it writes is finished and playable.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                         [] { Shell::StopAll(Shell::StopGraceMs); });
        const int status = QApplication::exec();
        delete MainWindow::ExistingInstance();
        return status;
    } catch (const std::exception& e) {
        qCritical().noquote() << "Unhandled exception:" << e.what();
        return 1;
    }
}
} // namespace Startup
