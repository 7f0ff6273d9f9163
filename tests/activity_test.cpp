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
    void SetUp() override {
        if (const auto missing = PrivateLogind::MissingTools())
            GTEST_SKIP() << missing->toStdString();
        WindowFixture::SetUp();
        logind = std::make_unique<PrivateLogind>();
        ASSERT_TRUE(logind->Running()) << logind->Problem().toStdString();
        OpenWindow();
    }

    void TearDown() override {
        WindowFixture::TearDown();
        logind.reset();
    }

    std::unique_ptr<PrivateLogind> logind;
};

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
    window->SiteHost = site.Host();
    const QString folder = TestEnvironment::FreshFolder(QStringLiteral("activity"));
    const QString release = QDir(folder).filePath(QStringLiteral("release"));
    const QString converter =
        WriteScript(folder, QStringLiteral("ffmpeg"),
                    QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done\n"
                                   "for a in \"$@\"; do out=\"$a\"; done\n"
                                   "echo data > \"$out\"\n")
                        .arg(release));
    window->iPassword()->setText(QStringLiteral("secret"));
    window->iUsername()->setText(QStringLiteral("alice"));
    window->iToolPath()->setText(converter);
    window->iSavePath()->setText(QDir(folder).filePath(QStringLiteral("out.mp4")));
    QTest::mouseClick(window->StartButton(), Qt::LeftButton);
    ASSERT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    ASSERT_NE(window->activity, nullptr);
    EXPECT_TRUE(logind->WaitForReasons({kReason}));

    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(WaitFor([&] { return !ui.launched.isEmpty(); }));
    EXPECT_EQ(window->activity, nullptr);
    EXPECT_TRUE(logind->WaitForReasons({}));
    ASSERT_TRUE(WaitFor([&] { return window->Sh == nullptr; }));
}

TEST_F(ActivityTest, CompletionBeforeTheTickEndsTheLockAndTheTickEndsTheRun) {
    TestSite site;
    window->SiteHost = site.Host();
    const QString folder = TestEnvironment::FreshFolder(QStringLiteral("order"));
    const QString converter =
        WriteScript(folder, QStringLiteral("ffmpeg"),
                    QStringLiteral("for a in \"$@\"; do out=\"$a\"; done\necho data > \"$out\"\n"));
    window->iPassword()->setText(QStringLiteral("secret"));
    window->iUsername()->setText(QStringLiteral("alice"));
    window->iToolPath()->setText(converter);
    window->iSavePath()->setText(QDir(folder).filePath(QStringLiteral("out.mp4")));
    QTest::mouseClick(window->StartButton(), Qt::LeftButton);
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

TEST(ActivityWithoutBusTest, NoBusMeansNoLockAndNoMessage) {
    // The test main points the system bus at nothing.
    RecordingUserInterface ui;
    ScopedUserInterface installed(ui);
    EXPECT_EQ(SleepInhibitor::Begin(kReason), nullptr);
    EXPECT_TRUE(ui.messages.isEmpty());
}
} // namespace
