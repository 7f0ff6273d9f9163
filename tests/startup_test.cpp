// The program's start-up and ending, run through the real event loop: settings opened before
// the window reads them, the window restored, and the fields saved on Quit and on close.

#include "QtPrinters.h"
#include "RecordingUserInterface.h"
#include "TestEnvironment.h"
#include "app/App.h"
#include "app/MainMenuBar.h"
#include "app/Startup.h"
#include "mainwindow/MainWindow.h"
#include "settings/Pref.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Each test gets a fresh config folder through XDG_CONFIG_HOME, so the settings file the program
// writes lands there and nothing is left over from another test.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString config = TestEnvironment::FreshFolder(QStringLiteral("config"));
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        settingsFile = config + QStringLiteral("/TrelVix Downloader.pref");
        Pref::ResetForTesting();
    }

    // Runs the whole program; `inside` runs once the event loop is up.
    int RunProgram(std::function<void(MainWindow*)> inside) {
        // The zero-delay timer fires only once Startup::Main has entered the event loop, so
        // `inside` sees the window Main built. Main returns only when the program ends, so each
        // caller ends it from inside, by Quit or by closing the last window.
        QTimer::singleShot(0, [inside] { inside(MainWindow::ExistingInstance()); });
        const int status = Startup::Main();
        // Resetting again lets the next RunProgram in the same test start as a new process would
        // and read the saved file afresh.
        Pref::ResetForTesting(); // the process ends here
        return status;
    }

    QString settingsFile;
    // ui is declared before installed, so it is built first and outlives it.
    RecordingUserInterface ui;
    ScopedUserInterface installed{ui};
};

// Three starts share one settings file: the first sets all four fields and quits by the menu
// action, the second sees them and changes the save path before closing the window, and the third
// sees that change, so both ways of ending save.
TEST_F(StartupTest, FieldsSurviveQuitAndComeBackAtTheNextStart) {
    bool fileExistedWhenWindowRan = false;
    EXPECT_EQ(RunProgram([&](MainWindow* w) {
                  ASSERT_NE(w, nullptr);
                  // Recorded inside and checked after the run, since the settings file must
                  // already exist while the window runs.
                  fileExistedWhenWindowRan = QFileInfo::exists(settingsFile);
                  EXPECT_TRUE(w->isVisible());
                  EXPECT_EQ(w->menuWidget(), MainMenuBar::Instance());
                  w->iUsername()->setText(QStringLiteral("alice"));
                  w->iPassword()->setText(QStringLiteral("pw"));
                  w->iToolPath()->setText(QStringLiteral("/usr/bin/ffmpeg"));
                  w->iSavePath()->setText(QStringLiteral("film.mp4"));
                  w->FileQuit()->trigger();
              }),
              0);
    EXPECT_TRUE(fileExistedWhenWindowRan);

    QStringList seen;
    RunProgram([&](MainWindow* w) {
        seen << w->iUsername()->text() << w->iPassword()->text() << w->iToolPath()->text()
             << w->iSavePath()->text();
        w->iSavePath()->setText(QStringLiteral("other.mp4"));
        w->close(); // the last window: the program ends
    });
    EXPECT_EQ(seen, QStringList({"alice", "pw", "/usr/bin/ffmpeg", "film.mp4"}));

    RunProgram([&](MainWindow* w) {
        EXPECT_EQ(w->iSavePath()->text(), QStringLiteral("other.mp4"));
        w->close();
    });
}

// Builds the App without running it; the short version must also have reached QCoreApplication.
TEST_F(StartupTest, ApplicationCarriesItsVersionData) {
    const std::unique_ptr<App> app = Startup::NewAppInstance();
    EXPECT_EQ(app->Version().shortVersion, QStringLiteral("1.1"));
    EXPECT_EQ(app->Version().packageInfo, QString());
    EXPECT_EQ(app->Version().nonReleaseVersion, 0);
    EXPECT_EQ(app->Version().stageCode, 0);
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.1"));
    EXPECT_EQ(app->MenuBar, MainMenuBar::Instance());
}
} // namespace
