// The window's sleep lock around a download, against a private bus with a stand-in for the
// login manager.

#include "PrivateLogind.h"
#include "QtPrinters.h"
#include "ScriptFile.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "WindowFixture.h"
#include "converter/MyShell.h"
#include "platform/Shell.h"
#include "platform/SleepInhibitor.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {
const QString kReason = QStringLiteral("Trelvix Download");

class ActivityTest : public WindowFixture {
protected:
    explicit ActivityTest(PrivateLogind::Kind kind = PrivateLogind::Kind::Logind) : kind_(kind) {}

    void SetUp() override {
        if (const auto missing = PrivateLogind::MissingTools())
            GTEST_SKIP() << missing->toStdString();
        WindowFixture::SetUp();
        logind = std::make_unique<PrivateLogind>(kind_);
        ASSERT_TRUE(logind->Running()) << logind->Problem().toStdString();
        OpenWindow();
    }

    void TearDown() override {
        WindowFixture::TearDown();
        logind.reset();
    }

    // Presses Start for a download from the test site with a stand-in converter of this body,
    // in a fresh folder; answers that folder.
    QString StartDownload(TestSite& site, const QString& name, const QString& converterBody) {
        window->SiteHost = site.Host();
        const QString folder = TestEnvironment::FreshFolder(name);
        window->iPassword()->setText(QStringLiteral("secret"));
        window->iUsername()->setText(QStringLiteral("alice"));
        window->iToolPath()->setText(WriteScript(folder, QStringLiteral("ffmpeg"), converterBody));
        window->iSavePath()->setText(QDir(folder).filePath(QStringLiteral("out.mp4")));
        QTest::mouseClick(window->StartButton(), Qt::LeftButton);
        return folder;
    }

    std::unique_ptr<PrivateLogind> logind;

private:
    PrivateLogind::Kind kind_;
};

// A converter that writes its output once a file "release" exists beside it.
const QString ConverterWaitingForRelease =
    QStringLiteral("while [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.05; done\n"
                   "for a in \"$@\"; do out=\"$a\"; done\n"
                   "echo data > \"$out\"\n");

void Release(const QString& folder) {
    QFile(QDir(folder).filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
}

TEST_F(ActivityTest, LockLastsFromStartToEnd) {
    window->ActivityStart();
    ASSERT_NE(window->activity, nullptr);
    EXPECT_TRUE(logind->WaitForReasons({kReason}));
    window->ActivityEnd();
    EXPECT_EQ(window->activity, nullptr);
    EXPECT_TRUE(logind->WaitForReasons({}));
    window->ActivityEnd(); // nothing held: only clears again
    EXPECT_EQ(window->activity, nullptr);
}

TEST_F(ActivityTest, ASecondStartReplacesTheLockWithoutLeavingTheFirst) {
    window->ActivityStart();
    window->ActivityStart();
    EXPECT_TRUE(logind->WaitForReasons({kReason}));
    window->ActivityEnd();
    EXPECT_TRUE(logind->WaitForReasons({}));
}

TEST_F(ActivityTest, DownloadHoldsTheLockUntilTheConverterEnds) {
    TestSite site;
    const QString folder =
        StartDownload(site, QStringLiteral("activity"), ConverterWaitingForRelease);
    ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    ASSERT_NE(window->activity, nullptr);
    EXPECT_TRUE(logind->WaitForReasons({kReason}));

    Release(folder);
    ASSERT_TRUE(WaitFor([&] { return !ui.launched.isEmpty(); }));
    EXPECT_EQ(window->activity, nullptr);
    EXPECT_TRUE(logind->WaitForReasons({}));
    ASSERT_TRUE(WaitFor([&] { return window->Sh == nullptr; }));
}

TEST_F(ActivityTest, CompletionBeforeTheTickEndsTheLockAndTheTickEndsTheRun) {
    TestSite site;
    StartDownload(site, QStringLiteral("order"),
                  QStringLiteral("for a in \"$@\"; do out=\"$a\"; done\necho data > \"$out\"\n"));
    window->StatusTimer()->stop(); // the tick comes by hand, after the completion
    const std::shared_ptr<MyShell> runner = window->Sh;
    ASSERT_NE(runner, nullptr);

    ASSERT_TRUE(WaitFor([&] { return !ui.launched.isEmpty(); }));
    EXPECT_EQ(window->activity, nullptr);
    EXPECT_EQ(window->Sh, runner); // still running as far as the window knows
    EXPECT_FALSE(window->StartButton()->isEnabled());

    window->StatusTimer_Action(window->StatusTimer());
    EXPECT_EQ(window->Sh, nullptr);
    EXPECT_TRUE(window->StartButton()->isEnabled());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Info"))->text(),
              QStringLiteral("Fertig."));
    EXPECT_TRUE(logind->WaitForReasons({}));
}

// A login manager that keeps its answer to Inhibit until it is told to give it.
class HeldBackLockTest : public ActivityTest {
protected:
    HeldBackLockTest() : ActivityTest(PrivateLogind::Kind::HeldBack) {}
};

// Asking for the lock holds up nothing: the Start button's click comes back long before the
// login manager answers, two seconds on, and the event loop keeps turning while it is awaited.
TEST_F(HeldBackLockTest, StartComesBackAtOnceAndTheEventLoopTurnsWhileTheLockIsAwaited) {
    TestSite site;
    int ticksWhileAwaited = 0;
    QTimer ticker; // counts only while the stand-in sits on the request
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (window->activity && window->activity->Pending() && logind->InhibitCalled())
            ++ticksWhileAwaited;
    });
    ticker.start(25);
    QTimer answer;
    answer.setSingleShot(true);
    QObject::connect(&answer, &QTimer::timeout, [&] { logind->AnswerInhibit(); });
    answer.start(2000);

    StartDownload(site, QStringLiteral("held-back"), ConverterWaitingForRelease);
    EXPECT_GT(answer.remainingTime(), 0); // came back before the answer was due
    ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    ASSERT_NE(window->Sh, nullptr);
    ASSERT_NE(window->activity, nullptr);
    EXPECT_TRUE(window->activity->Pending());

    ASSERT_TRUE(WaitFor([&] { return !answer.isActive() && !window->activity->Pending(); }));
    EXPECT_GE(ticksWhileAwaited, 10);
    EXPECT_TRUE(window->activity->Held());
    EXPECT_TRUE(logind->WaitForReasons({kReason}));
}

// A login manager that grants the lock only after the window is done with it: the download
// runs meanwhile, and the late lock is not kept, whether the run has ended or the window is gone.
enum class Done { RunEnded, WindowDestroyed };

class LateLockTest : public HeldBackLockTest, public ::testing::WithParamInterface<Done> {};

TEST_P(LateLockTest, ALockThatComesLateIsNotKept) {
    TestSite site;
    const QString folder = StartDownload(site, QStringLiteral("late"), ConverterWaitingForRelease);
    ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    ASSERT_NE(window->Sh, nullptr);
    ASSERT_NE(window->activity, nullptr); // asked for, not granted yet
    ASSERT_TRUE(WaitFor([&] { return logind->InhibitCalled(); }));

    if (GetParam() == Done::RunEnded) {
        Release(folder);
        ASSERT_TRUE(WaitFor([&] { return !ui.launched.isEmpty(); }));
        EXPECT_EQ(ui.launched, QStringList{QDir(folder).filePath(QStringLiteral("out.mp4"))});
        EXPECT_EQ(window->activity, nullptr);
    } else {
        DestroyWindow();
    }
    logind->AnswerInhibit();
    EXPECT_TRUE(logind->WaitForReasons({}));
}

INSTANTIATE_TEST_SUITE_P(Moments, LateLockTest,
                         ::testing::Values(Done::RunEnded, Done::WindowDestroyed),
                         [](const ::testing::TestParamInfo<Done>& info) {
                             return std::string(info.param == Done::RunEnded ? "RunEnded"
                                                                             : "WindowDestroyed");
                         });

TEST(ActivityWithoutBusTest, NoBusMeansNoLockAndNoMessage) {
    // The test main points the system bus at nothing.
    RecordingUserInterface ui;
    ScopedUserInterface installed(ui);
    EXPECT_EQ(SleepInhibitor::Begin(kReason), nullptr);
    EXPECT_TRUE(ui.messages.isEmpty());
}
} // namespace
