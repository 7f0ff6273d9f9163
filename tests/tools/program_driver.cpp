// The program run whole, as a process of its own, with one thing a person does once its window
// is open. Tests start it to treat it as the system does: send it signals, kill it, watch what
// it leaves behind.
//
// Environment:
// - TRELVIX_DRIVER_SITE_HOST: the site to log in to, in place of the build setting.
// - TRELVIX_DRIVER_ACTION: "start" clicks Start Download and, once the download runs, types
//   "-edited" at the end of the user name; "pick-tool" clicks the button that picks ffmpeg.
// - TRELVIX_DRIVER_LOG: a file that gets a line when a message box or file dialog opens
//   ("open message <text>", "open dialog") and closes ("closed"), and for each file or web
//   address that would be opened ("launch <path>", "url <address>"). Message boxes and file
//   dialogs are the real ones; nothing is handed to another program.

#include "app/Startup.h"
#include "mainwindow/MainWindow.h"
#include "platform/DesktopUserInterface.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
class LoggingUserInterface : public UserInterface {
public:
    explicit LoggingUserInterface(const QString& path) : log_(path) {
        log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }

    void MsgBox(const QString& text) override {
        Write(QStringLiteral("open message ") + text);
        desktop_.MsgBox(text);
        Write(QStringLiteral("closed"));
    }
    std::optional<QString> GetOpenFile(const QString& filter) override {
        Write(QStringLiteral("open dialog"));
        auto chosen = desktop_.GetOpenFile(filter);
        Write(QStringLiteral("closed"));
        return chosen;
    }
    std::optional<QString> GetSaveFile(const QString& filter,
                                       const QString& proposedName) override {
        Write(QStringLiteral("open dialog"));
        auto chosen = desktop_.GetSaveFile(filter, proposedName);
        Write(QStringLiteral("closed"));
        return chosen;
    }
    void ShowURL(const QString& address) override { Write(QStringLiteral("url ") + address); }
    void Launch(const QString& nativePath, bool) override {
        Write(QStringLiteral("launch ") + nativePath);
    }

private:
    void Write(const QString& line) { log_.write((line + QLatin1Char('\n')).toUtf8()); }

    QFile log_;
    DesktopUserInterface desktop_;
};

void Act(MainWindow* window, const QByteArray& action) {
    window->SiteHost = qEnvironmentVariable("TRELVIX_DRIVER_SITE_HOST");
    if (action == "start") {
        QTest::mouseClick(window->StartButton(), Qt::LeftButton);
        if (window->Sh) {
            window->iUsername()->setFocus();
            window->iUsername()->end(false);
            QTest::keyClicks(window->iUsername(), QStringLiteral("-edited"));
        }
    } else if (action == "pick-tool") {
        QTest::mouseClick(window->PickToolButton(), Qt::LeftButton);
    }
}
} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvix Downloader"));
    LoggingUserInterface ui(qEnvironmentVariable("TRELVIX_DRIVER_LOG"));
    ScopedUserInterface installed(ui);
    const QByteArray action = qgetenv("TRELVIX_DRIVER_ACTION");
    QTimer::singleShot(0, [action] {
        if (MainWindow* window = MainWindow::ExistingInstance())
            Act(window, action);
    });
    return Startup::Main();
}
