#include "PrivateLogind.h"
#include "QtPrinters.h"
#include "RecordingUserInterface.h"
#include "platform/SleepInhibitor.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

namespace {
const QString Reason = QStringLiteral("Trelvix Download");

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = PrivateLogind::MissingTools())
            GTEST_SKIP() << "no private login manager: " << missing->toStdString();
    }
};

TEST_F(SleepInhibitorTest, SleepLockIsHeldFromBeginToEnd) {
    PrivateLogind logind;
    ASSERT_TRUE(logind.Running()) << logind.Problem().toStdString();

    const auto lock = SleepInhibitor::Begin(Reason);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->Held());
    const auto held = logind.Inhibitors();
    ASSERT_TRUE(held.has_value());
    ASSERT_EQ(held->size(), 1u);
    EXPECT_EQ(held->front().what, QStringLiteral("sleep"));
    EXPECT_EQ(held->front().who, QStringLiteral("Trelvix Downloader"));
    EXPECT_EQ(held->front().why, Reason);
    EXPECT_EQ(held->front().mode, QStringLiteral("block"));

    // A second lock that comes and goes: once the login manager has noticed it closing, it has
    // long since let go of its own copy of the first descriptor, so the first lock that is
    // still listed is held by this process alone.
    auto probe = SleepInhibitor::Begin(QStringLiteral("probe"));
    ASSERT_NE(probe, nullptr);
    probe->End();
    EXPECT_FALSE(probe->Held());
    EXPECT_TRUE(logind.WaitForReasons({Reason}));

    lock->End();
    EXPECT_FALSE(lock->Held());
    EXPECT_TRUE(logind.WaitForReasons({}));
    lock->End(); // a second End does nothing
    EXPECT_FALSE(lock->Held());
}

TEST_F(SleepInhibitorTest, LettingGoOfTheTokenReleasesTheLock) {
    PrivateLogind logind;
    ASSERT_TRUE(logind.Running()) << logind.Problem().toStdString();
    auto lock = SleepInhibitor::Begin(Reason);
    ASSERT_NE(lock, nullptr);
    auto other = SleepInhibitor::Begin(QStringLiteral("other"));
    ASSERT_NE(other, nullptr);
    lock.reset();
    EXPECT_TRUE(logind.WaitForReasons({QStringLiteral("other")}));
}

TEST_F(SleepInhibitorTest, ChildProcessDoesNotKeepTheLockAlive) {
    PrivateLogind logind;
    ASSERT_TRUE(logind.Running()) << logind.Problem().toStdString();
    const auto lock = SleepInhibitor::Begin(Reason);
    ASSERT_NE(lock, nullptr);

    QProcess child; // stands for the converter, which outlives the lock here
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    lock->End();
    EXPECT_TRUE(logind.WaitForReasons({}));
    EXPECT_EQ(child.state(), QProcess::Running);
    child.kill();
    child.waitForFinished();
}

// Begin answers none, quietly, whenever no lock can be had.
enum class Setting { NoBus, NoLoginManager, RefusingLoginManager };

const char* Name(Setting s) {
    switch (s) {
    case Setting::NoBus:
        return "NoBus";
    case Setting::NoLoginManager:
        return "NoLoginManager";
    case Setting::RefusingLoginManager:
        return "RefusingLoginManager";
    }
    return "";
}

void PrintTo(Setting s, std::ostream* os) {
    *os << Name(s);
}

class SleepInhibitorRefusedTest : public ::testing::TestWithParam<Setting> {};

TEST_P(SleepInhibitorRefusedTest, BeginAnswersNoneQuietly) {
    std::optional<PrivateLogind> logind;
    if (GetParam() != Setting::NoBus) {
        if (const auto missing = PrivateLogind::MissingTools()) {
            GTEST_SKIP() << "no private bus: " << missing->toStdString();
        }
        logind.emplace(GetParam() == Setting::NoLoginManager ? PrivateLogind::Kind::NoLogind
                                                             : PrivateLogind::Kind::Refusing);
        ASSERT_TRUE(logind->Running()) << logind->Problem().toStdString();
    } else {
        // The test main points the system bus at a socket that does not exist.
        ASSERT_TRUE(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS").contains("/nonexistent/"));
    }
    RecordingUserInterface ui;
    ScopedUserInterface installed(ui);

    EXPECT_EQ(SleepInhibitor::Begin(Reason), nullptr);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Settings, SleepInhibitorRefusedTest,
                         ::testing::Values(Setting::NoBus, Setting::NoLoginManager,
                                           Setting::RefusingLoginManager),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             return std::string(Name(info.param));
                         });
} // namespace
