#include "PrivateLogind.h"
#include "QtPrinters.h"
#include "RecordingUserInterface.h"
#include "SilentBus.h"
#include "WindowFixture.h"
#include "platform/SleepInhibitor.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

namespace {
const QString Reason = QStringLiteral("Trelvix Download");

// Begins a lock and waits, the event loop running, until the login manager's answer has come
// (or the lock has been given up); none when Begin answered none.
std::shared_ptr<SleepInhibitor> BeginAndSettle(const QString& why) {
    auto lock = SleepInhibitor::Begin(why);
    if (lock) {
        EXPECT_TRUE(WaitFor([&] { return !lock->Pending(); }));
    }
    return lock;
}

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

    const auto lock = BeginAndSettle(Reason);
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
    auto probe = BeginAndSettle(QStringLiteral("probe"));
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
    auto lock = BeginAndSettle(Reason);
    ASSERT_NE(lock, nullptr);
    auto other = BeginAndSettle(QStringLiteral("other"));
    ASSERT_NE(other, nullptr);
    lock.reset();
    EXPECT_TRUE(logind.WaitForReasons({QStringLiteral("other")}));
}

TEST_F(SleepInhibitorTest, ChildProcessDoesNotKeepTheLockAlive) {
    PrivateLogind logind;
    ASSERT_TRUE(logind.Running()) << logind.Problem().toStdString();
    const auto lock = BeginAndSettle(Reason);
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(lock->Held());

    QProcess child; // stands for the converter, which outlives the lock here
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    lock->End();
    EXPECT_TRUE(logind.WaitForReasons({}));
    EXPECT_EQ(child.state(), QProcess::Running);
    child.kill();
    child.waitForFinished();
}

// No lock, and nothing said, whenever none can be had: without a bus Begin answers none at
// once; otherwise the lock it answers ends up not held.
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

TEST_P(SleepInhibitorRefusedTest, NoLockQuietly) {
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

    const auto lock = BeginAndSettle(Reason);
    if (GetParam() == Setting::NoBus)
        EXPECT_EQ(lock, nullptr);
    else
        EXPECT_FALSE(lock && lock->Held());
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join(QStringLiteral(" | ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Settings, SleepInhibitorRefusedTest,
                         ::testing::Values(Setting::NoBus, Setting::NoLoginManager,
                                           Setting::RefusingLoginManager),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                             return std::string(Name(info.param));
                         });

// A system bus that takes the connection and then never says a word: asking for the lock holds
// up neither the caller nor any other connection of the process, and is given up in the end.
TEST(SleepInhibitorSilentBusTest, NothingWaitsForTheBusAndTheConnectionIsGivenUp) {
    if (const auto missing = PrivateLogind::MissingTools())
        GTEST_SKIP() << "no private session bus: " << missing->toStdString();
    SilentBus silent;
    ASSERT_EQ(silent.Problem(), QString());
    RecordingUserInterface ui;
    ScopedUserInterface installed(ui);

    const auto lock = SleepInhibitor::Begin(Reason);
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(silent.SessionCallAnswers());
    ASSERT_TRUE(WaitFor([&] { return silent.Connections() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return silent.ClosedConnections() == 1; }));
    EXPECT_FALSE(lock->Held());
    EXPECT_TRUE(ui.messages.isEmpty());
}

// A lock that the login manager grants only after it has been let go of is not kept.
enum class LetGo { End, Destroy };

class SleepInhibitorLateAnswerTest : public ::testing::TestWithParam<LetGo> {};

TEST_P(SleepInhibitorLateAnswerTest, ALockGrantedTooLateIsReleased) {
    if (const auto missing = PrivateLogind::MissingTools())
        GTEST_SKIP() << "no private login manager: " << missing->toStdString();
    PrivateLogind logind(PrivateLogind::Kind::HeldBack);
    ASSERT_TRUE(logind.Running()) << logind.Problem().toStdString();

    auto lock = SleepInhibitor::Begin(Reason);
    ASSERT_NE(lock, nullptr);
    ASSERT_TRUE(WaitFor([&] { return logind.InhibitCalled(); }));
    if (GetParam() == LetGo::End) {
        lock->End();
        EXPECT_FALSE(lock->Held());
    } else {
        lock.reset();
    }
    logind.AnswerInhibit();
    // The stand-in has granted the lock by the time it answers anything else.
    EXPECT_TRUE(logind.WaitForReasons({}));
    if (lock) {
        EXPECT_FALSE(lock->Held());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SleepInhibitorLateAnswerTest,
                         ::testing::Values(LetGo::End, LetGo::Destroy),
                         [](const ::testing::TestParamInfo<LetGo>& info) {
                             return std::string(info.param == LetGo::End ? "End" : "Destroy");
                         });
} // namespace
