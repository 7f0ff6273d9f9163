// The program as the system treats it: a process that is sent SIGTERM, SIGINT or SIGHUP (by
// `kill`, a task manager, Ctrl+C or a closing terminal), or killed outright, while ffmpeg copies
// or while a dialog is open. It ends as File > Quit ends it, and ffmpeg never runs on unseen.

#include "HlsStream.h"
#include "Processes.h"
#include "ScriptFile.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "platform/ChildSignals.h"
#include "settings/PrefStore.h"

#include "BuildSettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
const QString SettingsName = QStringLiteral("TrelVix Downloader.pref");
// A slow stream: about 64 KB a second of video, served at half that rate, so the copy takes a
// minute and a signal always comes in the middle of it.
constexpr int StreamSeconds = 30;
constexpr qint64 BytesPerSecond = 32 * 1024;

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// The processes whose command line holds this argument.
QList<pid_t> ProcessesWithArgument(const QString& argument) {
    return Processes::With("cmdline", QFile::encodeName(argument));
}

class SignalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MakeStream(StreamSeconds); }
    static void MakeStream(int seconds) {
        streamSeconds_ = seconds;
        if (HlsStream::Ffmpeg().isEmpty())
            return;
        hls_ = new QString(TestEnvironment::FreshFolder(QStringLiteral("signal-hls")));
        if (!HlsStream::Make(*hls_, seconds))
            hls_->clear();
    }
    static void TearDownTestSuite() {
        delete hls_;
        hls_ = nullptr;
    }

    void SetUp() override {
        folder = TestEnvironment::FreshFolder(QStringLiteral("signal"));
        config = QDir(folder).filePath(QStringLiteral("config"));
        output = QDir(folder).filePath(QStringLiteral("partial.mp4"));
        logFile = QDir(folder).filePath(QStringLiteral("driver.log"));
    }

    void TearDown() override {
        if (driver.state() != QProcess::NotRunning) {
            driver.kill();
            driver.waitForFinished();
        }
        for (const pid_t pid : ProcessesWithArgument(output))
            ::kill(pid, SIGKILL);
    }

    // Needs real ffmpeg and the stream made from it; false (with the test skipped) without.
    bool HaveStream() {
        if (HlsStream::Ffmpeg().isEmpty() || HlsStream::Ffprobe().isEmpty())
            return false;
        return hls_ && !hls_->isEmpty();
    }

    // A fresh settings file holding the four fields, as a previous run would have left them.
    void StoreFields(const QString& tool) {
        PrefStore store(QDir(config).filePath(SettingsName),
                        QByteArray(BuildSettings::SettingsKey));
        store.Init();
        store.SetValue(QStringLiteral("Password"), QStringLiteral("secret"));
        store.SetValue(QStringLiteral("Username"), QStringLiteral("alice"));
        store.SetValue(QStringLiteral("ToolPath"), tool);
        store.SetValue(QStringLiteral("SavePath"), output);
    }

    std::optional<QString> StoredUsername() const {
        PrefStore store(QDir(config).filePath(SettingsName),
                        QByteArray(BuildSettings::SettingsKey));
        store.Init();
        return store.Value(QStringLiteral("Username"));
    }

    // Starts the program with one action of a person, as a job of its own (a process group, as
    // a shell starts it). The signals it catches come to it at their defaults, whatever this
    // test was started with, but for SIGHUP when it is started as `nohup` starts a program.
    void StartProgram(const QString& action, bool hangUpIgnored = false) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("TRELVIX_DRIVER_SITE_HOST"), site.Host());
        env.insert(QStringLiteral("TRELVIX_DRIVER_ACTION"), action);
        env.insert(QStringLiteral("TRELVIX_DRIVER_LOG"), logFile);
        driver.setProcessEnvironment(env);
        driver.setProcessChannelMode(QProcess::MergedChannels);
        sigset_t none;
        sigemptyset(&none);
        driver.setChildProcessModifier([none, hangUpIgnored] {
            ::setpgid(0, 0);
            for (const int signal : {SIGTERM, SIGINT, SIGHUP})
                ChildSignals::Set(signal, SIG_DFL);
            if (hangUpIgnored)
                ChildSignals::Set(SIGHUP, SIG_IGN);
            ChildSignals::SetMask(none);
        });
        driver.start(QStringLiteral(TRELVIX_TEST_TOOLS_DIR "/program_driver"), QStringList());
        ASSERT_TRUE(driver.waitForStarted()) << driver.errorString().toStdString();
    }

    QString DriverLog() const {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Starts the program on the stream (by default the slow one), presses Start and waits
    // until ffmpeg has copied a few seconds of it into the output file.
    void StartCopy(qint64 bytesPerSecond = BytesPerSecond, bool hangUpIgnored = false) {
        site.ServeFolder(QStringLiteral("/hls/"), *hls_, bytesPerSecond);
        StoreFields(HlsStream::Ffmpeg());
        StartProgram(QStringLiteral("start"), hangUpIgnored);
        if (!HasFatalFailure())
            WaitForCopy();
    }

    void WaitForCopy() {
        ASSERT_TRUE(WaitUntil(
            [&] {
                return !ProcessesWithArgument(output).isEmpty() &&
                       QFileInfo(output).size() > 100 * 1024;
            },
            60000))
            << DriverLog().toStdString() << driver.readAll().toStdString();
    }

    // This run's ffmpeg; 0 when there is not exactly one.
    pid_t Ffmpeg() const {
        const QList<pid_t> found = ProcessesWithArgument(output);
        return found.size() == 1 ? found.front() : 0;
    }

    // Waits for the program's end; answers whether it ended by itself with status 0.
    bool ExitsCleanly() {
        EXPECT_TRUE(driver.waitForFinished(30000)) << "the program is still running";
        const QByteArray said = driver.readAll();
        EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(driver.exitCode(), 0) << said.toStdString();
        return driver.exitStatus() == QProcess::NormalExit && driver.exitCode() == 0;
    }

    // Every process of this run: the program, ffmpeg and what watches over ffmpeg. Known by
    // this run's environment, since other tests may run the program at the same time.
    QList<pid_t> ProcessesOfTheRun() const {
        return Processes::With("environ", "TRELVIX_DRIVER_LOG=" + QFile::encodeName(logFile));
    }

    // ffmpeg has gone within seconds, nothing of the program is left either, and the part
    // ffmpeg wrote plays.
    void ExpectNoFfmpegAndAPlayableFile() {
        EXPECT_TRUE(WaitUntil([&] { return ProcessesWithArgument(output).isEmpty(); }, 10000))
            << "ffmpeg is still running";
        EXPECT_TRUE(WaitUntil([&] { return ProcessesOfTheRun().isEmpty(); }, 10000))
            << "a process of the program is still running";
        // Stopped in the middle, not at the end of the stream.
        const double seconds = HlsStream::ProbeDuration(output);
        EXPECT_GT(seconds, 1.0);
        EXPECT_LT(seconds, streamSeconds_ - 5.0);
    }

    static inline QString* hls_ = nullptr;
    static inline int streamSeconds_ = 0;
    QString folder;
    QString config;
    QString output;
    QString logFile;
    TestSite site;
    QProcess driver;
};

// Who sends the signal: the one process, or its whole job, as a shell does when its terminal
// closes (and as Ctrl+C does).
struct SignalCase {
    const char* name;
    int signal;
    bool toTheJob;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalDuringCopyTest : public SignalTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalDuringCopyTest, EndsAsQuitDoesAndLeavesAPlayableFile) {
    if (!HaveStream())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(StartCopy());

    const pid_t pid = static_cast<pid_t>(driver.processId());
    ASSERT_EQ(::kill(GetParam().toTheJob ? -pid : pid, GetParam().signal), 0);

    EXPECT_TRUE(ExitsCleanly());
    ExpectNoFfmpegAndAPlayableFile();
    // The partial file is neither opened nor reported; the field edited during the run is kept.
    EXPECT_EQ(DriverLog(), QString());
    EXPECT_EQ(StoredUsername(), std::optional(QStringLiteral("alice-edited")));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringCopyTest,
                         ::testing::Values(SignalCase{"Term", SIGTERM, false},
                                           SignalCase{"Int", SIGINT, false},
                                           SignalCase{"Hup", SIGHUP, false},
                                           SignalCase{"IntToTheJob", SIGINT, true},
                                           SignalCase{"HupToTheJob", SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignalTest, KilledProgramLeavesNoFfmpegBehindAndAPlayableFile) {
    if (!HaveStream())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(StartCopy());

    ASSERT_EQ(::kill(static_cast<pid_t>(driver.processId()), SIGKILL), 0);
    ASSERT_TRUE(driver.waitForFinished(30000));
    EXPECT_EQ(driver.exitStatus(), QProcess::CrashExit);
    ExpectNoFfmpegAndAPlayableFile();
}

// Others signal at the moment the program is told to end: a shutdown sends SIGTERM to every
// process at once, a task manager ends a program and then kills it. ffmpeg counts the stop
// signals it gets and gives up the end of its file at the second, so the program and what
// watches over ffmpeg for it add none of their own.
struct EndCase {
    const char* name;
    // Signals the program, ffmpeg, and what watches over ffmpeg should the program die.
    std::function<void(pid_t program, pid_t ffmpeg, pid_t guard)> send;
    bool killed; // the program itself ends by SIGKILL
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalFromEverywhereTest : public SignalTest,
                                 public ::testing::WithParamInterface<EndCase> {};

TEST_P(SignalFromEverywhereTest, FfmpegStopsOnceAndTheFilePlays) {
    if (!HaveStream())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(StartCopy());
    const pid_t ffmpeg = Ffmpeg();
    ASSERT_NE(ffmpeg, 0);
    const QList<pid_t> guard = Processes::ChildrenOf(ffmpeg);
    ASSERT_EQ(guard.size(), 1);

    GetParam().send(static_cast<pid_t>(driver.processId()), ffmpeg, guard.front());

    if (GetParam().killed) {
        ASSERT_TRUE(driver.waitForFinished(30000));
        EXPECT_EQ(driver.exitStatus(), QProcess::CrashExit);
    } else {
        EXPECT_TRUE(ExitsCleanly());
    }
    ExpectNoFfmpegAndAPlayableFile();
    // The partial file is neither opened nor reported.
    EXPECT_EQ(DriverLog(), QString());
}

INSTANTIATE_TEST_SUITE_P(Shutdowns, SignalFromEverywhereTest,
                         ::testing::Values(EndCase{"TermToProgramAndFfmpeg",
                                                   [](pid_t program, pid_t ffmpeg, pid_t) {
                                                       ::kill(program, SIGTERM);
                                                       ::kill(ffmpeg, SIGTERM);
                                                   },
                                                   false},
                                           EndCase{"TermThenKill",
                                                   [](pid_t program, pid_t, pid_t) {
                                                       ::kill(program, SIGTERM);
                                                       QThread::msleep(500);
                                                       ::kill(program, SIGKILL);
                                                   },
                                                   true},
                                           EndCase{"TermToProgramFfmpegAndGuard",
                                                   [](pid_t program, pid_t ffmpeg, pid_t guard) {
                                                       ::kill(program, SIGTERM);
                                                       ::kill(ffmpeg, SIGTERM);
                                                       ::kill(guard, SIGTERM);
                                                   },
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A login session ends (a logout, a shutdown, `loginctl terminate-session`): systemd sends
// SIGTERM and SIGCONT to every process of the session, whatever its process group, and then
// SIGHUP to each. ffmpeg finishes its file on the SIGTERM; the hangup that follows must not cut
// it off. The program ends as Quit ends it and, although ffmpeg ends by itself while the program
// is on its way out, reports nothing and opens nothing.
struct SessionStream {
    const char* name;
    qint64 bytesPerSecond;
};

void PrintTo(const SessionStream& c, std::ostream* os) {
    *os << c.name;
}

class SessionEndTest : public SignalTest, public ::testing::WithParamInterface<SessionStream> {
protected:
    // Long enough that the fast stream is still coming when the session ends.
    static void SetUpTestSuite() { MakeStream(60); }

    // As systemd ends a session's scope.
    void EndSession() {
        const QList<pid_t> run = ProcessesOfTheRun();
        ASSERT_GE(run.size(), 3) << "the program, ffmpeg and its guard";
        for (const pid_t pid : run) {
            ::kill(pid, SIGTERM);
            ::kill(pid, SIGCONT);
        }
        for (const pid_t pid : run)
            ::kill(pid, SIGHUP);
    }
};

TEST_P(SessionEndTest, LeavesAPlayableFileAndEndsAsQuitDoes) {
    if (!HaveStream())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(StartCopy(GetParam().bytesPerSecond));

    ASSERT_NO_FATAL_FAILURE(EndSession());

    EXPECT_TRUE(ExitsCleanly());
    ExpectNoFfmpegAndAPlayableFile();
    EXPECT_EQ(DriverLog(), QString());
    EXPECT_EQ(StoredUsername(), std::optional(QStringLiteral("alice-edited")));
}

// About 64 KB a second of stream: served at half of that, a segment comes every two seconds;
// at ten times that, every 0.1 s.
INSTANTIATE_TEST_SUITE_P(Streams, SessionEndTest,
                         ::testing::Values(SessionStream{"Slow", BytesPerSecond},
                                           SessionStream{"Fast", 20 * BytesPerSecond}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started as `nohup` starts a program, with SIGHUP ignored, so that it outlives its terminal:
// the terminal's hangup leaves the program and its download running, and SIGTERM still ends it
// as Quit does.
TEST_F(SignalTest, HangUpIgnoredAtTheStartStaysIgnored) {
    if (!HaveStream())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(StartCopy(BytesPerSecond, true));
    const pid_t pid = static_cast<pid_t>(driver.processId());
    const pid_t ffmpeg = Ffmpeg();
    ASSERT_NE(ffmpeg, 0);
    const qint64 before = QFileInfo(output).size();

    ASSERT_EQ(::kill(-pid, SIGHUP), 0);

    // The copy goes on for another four seconds of stream, more than ffmpeg writes when it is
    // stopped, with the program and ffmpeg running all the while.
    const auto copying = [&] { return Processes::Running(pid) && Processes::Running(ffmpeg); };
    WaitUntil([&] { return !copying() || QFileInfo(output).size() > before + 128 * 1024; }, 30000);
    EXPECT_TRUE(Processes::Running(pid)) << "the program has ended";
    EXPECT_TRUE(Processes::Running(ffmpeg)) << "ffmpeg has ended";
    EXPECT_GT(QFileInfo(output).size(), before + 128 * 1024) << "the copy has stopped";

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(ExitsCleanly());
    ExpectNoFfmpegAndAPlayableFile();
    EXPECT_EQ(DriverLog(), QString());
    EXPECT_EQ(StoredUsername(), std::optional(QStringLiteral("alice-edited")));
}

// The server stops answering in the middle of the stream, and the program is killed: ffmpeg,
// which waits for the server, cannot finish its file, but it does not wait on unseen either.
// It gets the time that quitting gives it, and is then ended.
TEST_F(SignalTest, KilledProgramDoesNotLeaveFfmpegWaitingForAServerThatStoppedAnswering) {
    if (!HaveStream())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    ASSERT_NO_FATAL_FAILURE(StartCopy());
    site.StopAnswering();
    QThread::msleep(500);

    ASSERT_EQ(::kill(static_cast<pid_t>(driver.processId()), SIGKILL), 0);
    ASSERT_TRUE(driver.waitForFinished(30000));

    // Five seconds of grace, and a little more.
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWithArgument(output).isEmpty(); }, 8000))
        << "ffmpeg is still running";
}

// A dialog is open when the signal comes: it is closed, and the program quits from its main
// loop with status 0, saving the fields.
struct DialogCase {
    const char* name;
    const char* action;
    const char* opened; // the line the program logs when the dialog opens
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

class SignalDuringDialogTest : public SignalTest,
                               public ::testing::WithParamInterface<DialogCase> {};

TEST_P(SignalDuringDialogTest, ClosesTheDialogAndQuitsCleanly) {
    // A converter that fails at once: the window says "Failed to download stream.".
    StoreFields(WriteScript(folder, QStringLiteral("ffmpeg"), QStringLiteral("exit 1\n")));
    StartProgram(QString::fromLatin1(GetParam().action));
    const QString opened = QString::fromUtf8(GetParam().opened) + QLatin1Char('\n');
    ASSERT_TRUE(WaitUntil([&] { return DriverLog() == opened; }, 30000))
        << DriverLog().toStdString() << driver.readAll().toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(driver.processId()), SIGTERM), 0);

    EXPECT_TRUE(ExitsCleanly());
    EXPECT_EQ(DriverLog(), opened + QStringLiteral("closed\n"));
    const QString username = GetParam().action == QLatin1String("start")
                                 ? QStringLiteral("alice-edited")
                                 : QStringLiteral("alice");
    EXPECT_EQ(StoredUsername(), std::optional(username));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, SignalDuringDialogTest,
                         ::testing::Values(DialogCase{"MessageBox", "start",
                                                      "open message Failed to download stream."},
                                           DialogCase{"FileDialog", "pick-tool", "open dialog"}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
