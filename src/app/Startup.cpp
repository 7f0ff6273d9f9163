#include "app/Startup.h"

#include "app/App.h"
#include "app/MainMenuBar.h"
#include "mainwindow/MainWindow.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QDebug>
#include <exception>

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
        const std::unique_ptr<App> app = NewAppInstance();
        app->Event_Open();
        MakeDefaultView();
        // A converter still running when the program ends is asked to stop, so that the
        // file it writes is finished and playable.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { Shell::StopAll(5000); });
        const int status = QApplication::exec();
        delete MainWindow::ExistingInstance();
        return status;
    } catch (const std::exception& e) {
        qCritical().noquote() << "Unhandled exception:" << e.what();
        return 1;
    }
}
} // namespace Startup
