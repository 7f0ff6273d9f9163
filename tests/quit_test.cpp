// Ending the program in the middle of a download, through the real event loop: quitting
// while ffmpeg copies leaves a playable file, and closing the window while the site is still
// being asked starts no converter.

#include "BuildSettings.h"
#include "HlsStream.h"
#include "PrefCopy.h"
#include "PrivateLogind.h"
#include "Processes.h"
#include "QtPrinters.h"
#include "RecordingUserInterface.h"
#include "ScriptFile.h"
#include "SilentBus.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "WindowFixture.h"
#include "app/MainMenuBar.h"
#include "app/Startup.h"
#include "converter/MyShell.h"
#include "mainwindow/MainWindow.h"
#include "settings/Pref.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>

namespace {
class QuitTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = TestEnvironment::FreshFolder(QStringLiteral("quit"));
        qputenv("XDG_CONFIG_HOME", QDir(folder).filePath(QStringLiteral("config")).toUtf8());
        Pref::ResetForTesting();
    }

    // Stores the four fields as a previous run would have left them.
    void StoreFields(const QString& tool, const QString& output) {
        Pref::Init();
        Pref::SetValue(QStringLiteral("Password"), QStringLiteral("secret"));
        Pref::SetValue(QStringLiteral("Username"), QStringLiteral("alice"));
        Pref::SetValue(QStringLiteral("ToolPath"), tool);
        Pref::SetValue(QStringLiteral("SavePath"), output);
        Pref::ResetForTesting();
    }

    // Runs the program; `inside` runs once its window is open.
    int RunProgram(std::function<void(MainWindow*)> inside) {
        QTimer::singleShot(0, [inside] { inside(MainWindow::ExistingInstance()); });
        const int status = Startup::Main();
        Pref::ResetForTesting();
        return status;
    }

    QString folder;
    TestSite site;
    RecordingUserInterface ui;
    ScopedUserInterface installed{ui};
};

TEST_F(QuitTest, QuittingWhileFfmpegCopiesLeavesAPlayableFile) {
    if (HlsStream::Ffmpeg().isEmpty() || HlsStream::Ffprobe().isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    const QString hls = QDir(folder).filePath(QStringLiteral("hls"));
    ASSERT_TRUE(HlsStream::Make(hls, 20));
    // About 64 KB a second of stream: served at 64 KB/s the copy takes about 20 seconds.
    site.ServeFolder(QStringLiteral("/hls/"), hls, 64 * 1024);
    const QString output = QDir(folder).filePath(QStringLiteral("partial.mp4"));
    StoreFields(HlsStream::Ffmpeg(), output);

    bool quitDuringCopy = false;
    RunProgram([&](MainWindow* w) {
        w->SiteHost = site.Host();
        QTest::mouseClick(w->StartButton(), Qt::LeftButton);
        ASSERT_NE(w->Sh, nullptr);
        auto* poll = new QTimer(w);
        poll->start(50);
        QObject::connect(poll, &QTimer::timeout, [w, poll, &quitDuringCopy] {
            if (w->Sh && w->Sh->Position >= 3.0) {
                poll->stop();
                quitDuringCopy = w->Sh->IsRunning();
                w->FileQuit()->trigger();
            }
        });
    });
    EXPECT_TRUE(quitDuringCopy);
    // On the way out the partial file is neither opened nor reported.
    EXPECT_TRUE(ui.launched.isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    const double seconds = HlsStream::ProbeDuration(output);
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, 19.0);
}

TEST_F(QuitTest, ClosingTheWindowDuringTheLogInStartsNoConverter) {
    const QString marker = QDir(folder).filePath(QStringLiteral("started"));
    const QString converter = WriteScript(folder, QStringLiteral("ffmpeg"),
                                          QStringLiteral("touch '%1'\nsleep 5\n").arg(marker));
    StoreFields(converter, QDir(folder).filePath(QStringLiteral("never.mp4")));
    site.SetLoginAnswer(TestSite::Answer::Trickle(TestSite::MemberPageLinking(site.PlaylistURL()),
                                                  200, "text/html; charset=utf-8"));

    bool closedDuringLogIn = false;
    RunProgram([&](MainWindow* w) {
        w->SiteHost = site.Host();
        QTimer::singleShot(200, w, [w, &closedDuringLogIn] {
            closedDuringLogIn = true;
            w->close();
        });
        QTest::mouseClick(w->StartButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(closedDuringLogIn);
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
}

// Another program keeps the settings file locked from before the start for longer than the
// program waits for it: the window opens with empty fields, and quitting with nothing typed
// leaves the stored values as they were.
TEST_F(QuitTest, QuittingAfterAStartThatCouldNotReadTheSettingsKeepsThem) {
    StoreFields(QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral("film.mp4"));
    PrefCopy other({QStringLiteral("hold"),
                    QDir(folder).filePath(QStringLiteral("config/TrelVix Downloader.pref")),
                    QString::fromUtf8(BuildSettings::SettingsKey), QStringLiteral("4500"),
                    QStringLiteral("BEGIN EXCLUSIVE")});
    ASSERT_TRUE(other.WaitFor(QStringLiteral("locked")));

    QStringList shown;
    RunProgram([&shown](MainWindow* w) {
        for (QLineEdit* field : {w->iPassword(), w->iUsername(), w->iToolPath(), w->iSavePath()})
            shown << field->text();
        w->FileQuit()->trigger();
    });
    EXPECT_EQ(shown, QStringList(4, QString()));

    ASSERT_TRUE(other.WaitFor(QStringLiteral("released")));
    Pref::Init();
    EXPECT_EQ(Pref::Value(QStringLiteral("Password")), QStringLiteral("secret"));
    EXPECT_EQ(Pref::Value(QStringLiteral("Username")), QStringLiteral("alice"));
    EXPECT_EQ(Pref::Value(QStringLiteral("ToolPath")), QStringLiteral("/usr/bin/ffmpeg"));
    EXPECT_EQ(Pref::Value(QStringLiteral("SavePath")), QStringLiteral("film.mp4"));
    Pref::ResetForTesting();
}

TEST_F(QuitTest, ASilentSystemBusHoldsUpNeitherTheDownloadNorQuit) {
    if (const auto missing = PrivateLogind::MissingTools())
        GTEST_SKIP() << "no private session bus: " << missing->toStdString();
    SilentBus silent;
    ASSERT_EQ(silent.Problem(), QString());
    const QString release = QDir(folder).filePath(QStringLiteral("release"));
    const QString converter =
        WriteScript(folder, QStringLiteral("ffmpeg"),
                    QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done\n"
                                   "for a in \"$@\"; do out=\"$a\"; done\n"
                                   "echo data > \"$out\"\n")
                        .arg(release));
    const QString output = QDir(folder).filePath(QStringLiteral("out.mp4"));
    StoreFields(converter, output);

    bool started = false;
    bool sessionAnswered = false;
    RunProgram([&](MainWindow* w) {
        w->SiteHost = site.Host();
        QTest::mouseClick(w->StartButton(), Qt::LeftButton);
        started = w->Sh != nullptr;
        // While the converter runs and the system bus keeps silent.
        sessionAnswered = silent.SessionCallAnswers();
        QFile(release).open(QIODevice::WriteOnly);
        auto* poll = new QTimer(w);
        poll->start(50);
        QObject::connect(poll, &QTimer::timeout, [this, w, poll, started] {
            if (!started || !ui.launched.isEmpty() || !ui.messages.isEmpty()) {
                poll->stop();
                w->FileQuit()->trigger();
            }
        });
    });
    EXPECT_TRUE(started);
    EXPECT_TRUE(sessionAnswered);
    EXPECT_EQ(ui.launched, QStringList{output});
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_TRUE(WaitFor([&] { return silent.ClosedConnections() == 1; }));
    EXPECT_EQ(silent.Connections(), 1);
}

TEST_F(QuitTest, QuittingWhileTheSleepLockIsAwaitedLeavesNoneHeld) {
    if (const auto missing = PrivateLogind::MissingTools())
        GTEST_SKIP() << "no private login manager: " << missing->toStdString();
    PrivateLogind logind(PrivateLogind::Kind::HeldBack);
    ASSERT_TRUE(logind.Running()) << logind.Problem().toStdString();
    StoreFields(WriteScript(folder, QStringLiteral("ffmpeg"), QStringLiteral("exec sleep 30\n")),
                QDir(folder).filePath(QStringLiteral("never.mp4")));

    bool quitWhileAwaited = false;
    RunProgram([&](MainWindow* w) {
        w->SiteHost = site.Host();
        QTest::mouseClick(w->StartButton(), Qt::LeftButton);
        auto* poll = new QTimer(w);
        poll->start(50);
        QObject::connect(poll, &QTimer::timeout, [w, poll, &logind, &quitWhileAwaited] {
            if (logind.InhibitCalled() || !w->Sh) {
                poll->stop();
                // The login manager has the request and keeps its answer.
                quitWhileAwaited = w->Sh && w->Sh->IsRunning() && w->activity;
                w->FileQuit()->trigger();
            }
        });
    });
    EXPECT_TRUE(quitWhileAwaited);
    logind.AnswerInhibit();
    EXPECT_TRUE(logind.WaitForReasons({}));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
}

// The program begins to end just as a run ends by itself: the run's completion is on its way
// and has not been delivered yet. Once the program is ending, what the run ended with is
// neither reported nor opened, whether it failed or finished its file.
enum class Ending {
    QuitItem,
    CloseWindow,
    // A signal while a modal dialog is open: the quit waits for the dialog to hand back.
    SignalDuringADialog,
};

struct EndingCase {
    const char* name;
    Ending ending;
    int status; // the converter's exit status
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

// Sets a signal to its default action while it lives, whatever this test was started with.
class DefaultAction {
public:
    explicit DefaultAction(int signal) : signal_(signal) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        ::sigaction(signal_, &byDefault, &before_);
    }
    ~DefaultAction() { ::sigaction(signal_, &before_, nullptr); }
    DefaultAction(const DefaultAction&) = delete;
    DefaultAction& operator=(const DefaultAction&) = delete;

private:
    int signal_;
    struct sigaction before_ {};
};

class EndingWhileARunEndsTest : public QuitTest,
                                public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingWhileARunEndsTest, TheRunIsNeitherReportedNorOpened) {
    const QString output = QDir(folder).filePath(QStringLiteral("out.mp4"));
    StoreFields(WriteScript(folder, QStringLiteral("ffmpeg"),
                            QStringLiteral("for a in \"$@\"; do out=\"$a\"; done\n"
                                           "printf part > \"$out\"\n"
                                           "exit %1\n")
                                .arg(GetParam().status)),
                output);
    const DefaultAction termination(SIGTERM);

    std::shared_ptr<MyShell> runner;
    bool completionWasDue = false;
    const int status = RunProgram([&](MainWindow* w) {
        w->SiteHost = site.Host();
        QTest::mouseClick(w->StartButton(), Qt::LeftButton);
        runner = w->Sh;
        auto* child = runner ? runner->findChild<QProcess*>() : nullptr;
        if (!child) {
            ADD_FAILURE() << "no converter: " << ui.messages.join('|').toStdString();
            w->FileQuit()->trigger();
            return;
        }
        if (GetParam().ending != Ending::SignalDuringADialog) {
            // Once the runner has seen its child end and queued its completion.
            QObject::connect(child, &QProcess::finished, w, [&, w] {
                completionWasDue = runner->file.has_value();
                if (GetParam().ending == Ending::QuitItem)
                    w->FileQuit()->trigger();
                else
                    w->close();
            });
            return;
        }
        // The converter's end and the signal reach the dialog's event loop together: it is
        // not turned until both are there.
        QDialog dialog(w);
        QTimer::singleShot(0, &dialog, [&, pid = static_cast<pid_t>(child->processId())] {
            const QDeadlineTimer deadline(10000);
            while (Processes::Running(pid) && !deadline.hasExpired())
                QThread::msleep(5);
            completionWasDue = runner->file.has_value();
            ::raise(SIGTERM);
        });
        dialog.exec();
    });

    EXPECT_EQ(status, 0);
    ASSERT_NE(runner, nullptr);
    EXPECT_TRUE(completionWasDue);
    EXPECT_FALSE(runner->file.has_value()) << "the completion was never delivered";
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_TRUE(ui.launched.isEmpty()) << ui.launched.join('|').toStdString();
    QFile left(output);
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_EQ(left.readAll(), "part");
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingWhileARunEndsTest,
    ::testing::Values(
        EndingCase{"QuitItemAfterAFailedRun", Ending::QuitItem, 1},
        EndingCase{"QuitItemAfterAFinishedRun", Ending::QuitItem, 0},
        EndingCase{"ClosingTheWindowAfterAFailedRun", Ending::CloseWindow, 1},
        EndingCase{"SignalDuringADialogAfterAFailedRun", Ending::SignalDuringADialog, 1},
        EndingCase{"SignalDuringADialogAfterAFinishedRun", Ending::SignalDuringADialog, 0}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
