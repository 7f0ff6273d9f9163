// Faults from outside, through the window as a person meets them: the site breaking off or
// misbehaving, the converter dying or unable to run or to write, the settings file damaged or
// its folder read-only, and the program quit while it waits for the site. After each, the window
// is idle again, nothing the user had is lost, and the user is told what happened.

#include "HlsStream.h"
#include "QtPrinters.h"
#include "ScriptFile.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "WindowFixture.h"
#include "app/MainMenuBar.h"
#include "app/Startup.h"
#include "converter/MyShell.h"
#include "platform/ProgressBar.h"
#include "platform/Shell.h"
#include "settings/Pref.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <unistd.h>

namespace {
QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

bool CanCreateIn(const QString& folder) {
    const QString probe = QDir(folder).filePath(QStringLiteral(".probe"));
    QFile f(probe);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.close();
    QFile::remove(probe);
    return true;
}

// Makes a folder read-only for this process while it lives. Ownership rules do not stop root,
// so for root the folder is bind-mounted read-only onto itself; where that is not allowed,
// Reason() says why the folder stays writable.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : path_(path) {
        if (geteuid() != 0) {
            QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        } else if (Run({QStringLiteral("--bind"), path_, path_})) {
            mounted_ = true;
            Run({QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), path_});
        }
        if (CanCreateIn(path_))
            reason_ = QStringLiteral("cannot make a folder read-only here (running as root "
                                     "without the right to mount)");
    }
    ~ReadOnlyFolder() {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {path_});
        else
            QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Empty when the folder is read-only.
    QString Reason() const { return reason_; }

private:
    static bool Run(const QStringList& arguments) {
        QProcess mount;
        mount.start(QStringLiteral("mount"), arguments);
        return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
               mount.exitCode() == 0;
    }

    QString path_;
    bool mounted_ = false;
    QString reason_;
};

class FaultTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        folder = TestEnvironment::FreshFolder(QStringLiteral("fault"));
        OpenWindow();
        window->SiteHost = site.Host();
    }

    void Fill(const QString& tool, const QString& output) {
        window->iPassword()->setText(QStringLiteral("secret"));
        window->iUsername()->setText(QStringLiteral("alice"));
        window->iToolPath()->setText(tool);
        window->iSavePath()->setText(output);
        fields = Fields();
    }

    QStringList Fields() const {
        return {window->iPassword()->text(), window->iUsername()->text(),
                window->iToolPath()->text(), window->iSavePath()->text()};
    }

    void PressStart() { QTest::mouseClick(window->StartButton(), Qt::LeftButton); }

    // The window after a run that ended: idle, bar full, "Fertig.", fields as the user left
    // them.
    void ExpectEndedRun() {
        EXPECT_EQ(window->Sh, nullptr);
        EXPECT_EQ(Info()->text(), QStringLiteral("Fertig."));
        EXPECT_TRUE(window->StartButton()->isEnabled());
        EXPECT_FALSE(window->StatusTimer()->isActive());
        EXPECT_EQ(window->bar()->Value(), double(window->bar()->Maximum()));
        EXPECT_EQ(Fields(), fields);
    }

    // Waits for the end of the run in the window and for its completion event (a message or
    // an opened file).
    void WaitForEndOfRun() {
        ASSERT_TRUE(WaitFor([&] { return Info()->text() == QLatin1String("Fertig."); }));
        ASSERT_TRUE(WaitFor([&] { return !ui.messages.isEmpty() || !ui.launched.isEmpty(); }));
    }

    // Downloads with real ffmpeg into output, which ffmpeg cannot write: the run ends in the
    // window as any run does, the failure is reported and nothing is opened.
    void DownloadThatFails(const QString& output) {
        Fill(HlsStream::Ffmpeg(), output);
        PressStart();
        ASSERT_NE(window->Sh, nullptr) << ui.messages.join('|').toStdString();
        WaitForEndOfRun();

        ExpectEndedRun();
        EXPECT_EQ(ui.messages, QStringList({QStringLiteral("Failed to download stream.")}));
        EXPECT_TRUE(ui.launched.isEmpty());
    }

    // A converter that notes its process id, reports a duration and one progress line, writes
    // the output file (its last argument) when asked to, and then waits until it is killed.
    QString DyingConverter(bool writesOutput) {
        return WriteScript(
            folder, QStringLiteral("ffmpeg-dies"),
            QStringLiteral("for a in \"$@\"; do out=\"$a\"; done\n"
                           "printf '  Duration: 00:01:00.00, start: 0.0\\n' >&2\n"
                           "printf 'frame=  50 q=-1.0 time=00:00:02.00 b\\r' >&2\n"
                           "%1"
                           "echo $$ > '%2.tmp' && mv '%2.tmp' '%2'\n"
                           "exec sleep 60\n")
                .arg(writesOutput ? QStringLiteral("echo part > \"$out\"\n") : QString(),
                     PidFile()));
    }
    QString PidFile() const { return QDir(folder).filePath(QStringLiteral("pid")); }

    TestSite site;
    QString folder;
    QStringList fields;
};

// ---- The site breaks off or misbehaves ----

struct SiteFault {
    const char* name;
    std::function<void(TestSite&)> setup;
    const char* prefix; // start of the one message, followed by the transfer's error text
};

void PrintTo(const SiteFault& c, std::ostream* os) {
    *os << c.name;
}

class SiteFaultTest : public FaultTest, public ::testing::WithParamInterface<SiteFault> {};

TEST_P(SiteFaultTest, ShowsTheTransferErrorAndReturnsToIdle) {
    const QString marker = QDir(folder).filePath(QStringLiteral("started"));
    const QString converter =
        WriteScript(folder, QStringLiteral("ffmpeg"), QStringLiteral("touch '%1'\n").arg(marker));
    const QString output = QDir(folder).filePath(QStringLiteral("film.mp4"));
    GetParam().setup(site);
    Fill(converter, output);
    PressStart();

    ASSERT_EQ(ui.messages.size(), 1) << ui.messages.join('|').toStdString();
    const QString prefix = QString::fromUtf8(GetParam().prefix);
    EXPECT_TRUE(ui.messages[0].startsWith(prefix)) << ui.messages[0].toStdString();
    EXPECT_GT(ui.messages[0].size(), prefix.size()) << "no error text";
    EXPECT_EQ(window->Sh, nullptr);
    EXPECT_TRUE(window->StartButton()->isEnabled());
    EXPECT_FALSE(window->bar()->isVisible());
    EXPECT_FALSE(window->StatusTimer()->isActive());
    EXPECT_EQ(Fields(), fields);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(output));
    // Nothing is saved by a download that did not start.
    EXPECT_EQ(Pref::Value(QStringLiteral("Password")), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Site, SiteFaultTest,
    ::testing::Values(
        SiteFault{"MemberPageBrokenOff",
                  [](TestSite& s) {
                      s.SetLoginAnswer(TestSite::Answer::DropMidBody(
                          TestSite::MemberPageLinking(s.PlaylistURL())));
                  },
                  "Failed to query website: 18 "},
        SiteFault{"PlaylistBrokenOff",
                  [](TestSite& s) {
                      s.SetPlaylistAnswer(TestSite::Answer::DropMidBody(
                          TestSite::MasterPlaylist(s.URL(QStringLiteral("/hls/720p.m3u8")))));
                  },
                  "Failed to download file: 18 "},
        SiteFault{"LogInFourRedirects",
                  [](TestSite& s) {
                      s.SetLoginAnswer(TestSite::Answer::Redirect(4, QStringLiteral("/member/")));
                      s.SetRoute(
                          QStringLiteral("/member/"),
                          TestSite::Answer::Page(TestSite::MemberPageLinking(s.PlaylistURL())));
                  },
                  "Failed to query website: 47 "},
        SiteFault{"PlaylistFourRedirects",
                  [](TestSite& s) {
                      s.SetPlaylistAnswer(
                          TestSite::Answer::Redirect(4, QStringLiteral("/media/master.m3u8")));
                      s.SetRoute(QStringLiteral("/media/master.m3u8"),
                                 TestSite::Answer::Page(TestSite::MasterPlaylist(
                                     s.URL(QStringLiteral("/hls/720p.m3u8")))));
                  },
                  "Failed to download file: 47 "},
        SiteFault{"EndlessMemberPage",
                  [](TestSite& s) { s.SetLoginAnswer(TestSite::Answer::Endless()); },
                  "Failed to query website: 23 "},
        SiteFault{"EndlessPlaylist",
                  [](TestSite& s) { s.SetPlaylistAnswer(TestSite::Answer::Endless()); },
                  "Failed to download file: 23 "}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The converter dies, cannot run, or cannot write ----

// A converter that fails mid-run: killed by a signal that the program did not send, or ending
// with status 1 as ffmpeg does on a full disk. The run ends in the window as any run does, the
// failure is reported, and the part it wrote is neither opened nor removed.
struct FailedCase {
    const char* name;
    bool writesOutput;
    bool killed; // else it exits with status 1 by itself
};

void PrintTo(const FailedCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedConverterTest : public FaultTest, public ::testing::WithParamInterface<FailedCase> {};

TEST_P(FailedConverterTest, RunEndsAndTheFailureIsShown) {
    const FailedCase& c = GetParam();
    const QString output = QDir(folder).filePath(QStringLiteral("failed.mp4"));
    const QString converter =
        c.killed
            ? DyingConverter(c.writesOutput)
            : WriteScript(folder, QStringLiteral("ffmpeg-full"),
                          QStringLiteral("for a in \"$@\"; do out=\"$a\"; done\n"
                                         "printf '  Duration: 00:01:00.00, start: 0.0\\n' >&2\n"
                                         "printf 'frame=  50 q=-1.0 time=00:00:02.00 b\\r' >&2\n"
                                         "echo part > \"$out\"\n"
                                         "printf 'No space left on device\\n' >&2\n"
                                         "printf 'Conversion failed!\\n' >&2\n"
                                         "exit 1\n"));
    Fill(converter, output);
    PressStart();
    ASSERT_NE(window->Sh, nullptr) << ui.messages.join('|').toStdString();
    if (c.killed) {
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(PidFile()); }));
        ASSERT_TRUE(WaitFor([&] { return window->Sh && window->Sh->Duration == 60.0; }));
        const pid_t pid = Bytes(PidFile()).trimmed().toInt();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
    }
    WaitForEndOfRun();

    ExpectEndedRun();
    EXPECT_TRUE(window->Log()->toPlainText().contains(QStringLiteral("time=00:00:02.00")));
    EXPECT_EQ(ui.messages, QStringList({QStringLiteral("Failed to download stream.")}));
    EXPECT_TRUE(ui.launched.isEmpty());
    EXPECT_EQ(Bytes(output), c.writesOutput ? QByteArray("part\n") : QByteArray());
}

INSTANTIATE_TEST_SUITE_P(
    Failed, FailedConverterTest,
    ::testing::Values(FailedCase{"KilledAfterWritingPartOfTheFile", true, true},
                      FailedCase{"KilledBeforeWritingTheFile", false, true},
                      FailedCase{"StatusOneAfterWritingPartOfTheFile", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnrunnableCase {
    const char* name;
    std::function<QString(const QString& folder)> make; // answers the converter path
    const char* reason;                                 // part of the log line
};

void PrintTo(const UnrunnableCase& c, std::ostream* os) {
    *os << c.name;
}

class UnrunnableConverterTest : public FaultTest,
                                public ::testing::WithParamInterface<UnrunnableCase> {};

TEST_P(UnrunnableConverterTest, RunCompletesWithTheReasonInTheLog) {
    const QString tool = GetParam().make(folder);
    const QString output = QDir(folder).filePath(QStringLiteral("never.mp4"));
    Fill(tool, output);
    PressStart();
    WaitForEndOfRun();

    ExpectEndedRun();
    EXPECT_EQ(ui.messages, QStringList({QStringLiteral("Failed to download stream.")}));
    EXPECT_TRUE(ui.launched.isEmpty());
    const QString log = window->Log()->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot start ") + tool)) << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromUtf8(GetParam().reason), Qt::CaseInsensitive))
        << log.toStdString();
    EXPECT_FALSE(QFile::exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Converter, UnrunnableConverterTest,
    ::testing::Values(UnrunnableCase{"Folder",
                                     [](const QString& f) {
                                         const QString path =
                                             QDir(f).filePath(QStringLiteral("ffmpeg.d"));
                                         QDir().mkpath(path);
                                         return path;
                                     },
                                     "permission denied"},
                      UnrunnableCase{"FileWithoutExecuteRight",
                                     [](const QString& f) {
                                         const QString path =
                                             QDir(f).filePath(QStringLiteral("ffmpeg"));
                                         WriteBytes(path, "#!/bin/sh\nexit 0\n");
                                         QFile::setPermissions(path, QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner);
                                         return path;
                                     },
                                     "permission denied"},
                      UnrunnableCase{"FileThatIsNoProgram",
                                     [](const QString& f) {
                                         const QString path =
                                             QDir(f).filePath(QStringLiteral("ffmpeg.txt"));
                                         WriteBytes(path, "not a program\n");
                                         QFile::setPermissions(path, QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner |
                                                                         QFileDevice::ExeOwner);
                                         return path;
                                     },
                                     "format"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, RealFfmpegCannotWriteIntoAReadOnlyFolder) {
    if (HlsStream::Ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    const QString hls = QDir(folder).filePath(QStringLiteral("hls"));
    ASSERT_TRUE(HlsStream::Make(hls, 2));
    site.ServeFolder(QStringLiteral("/hls/"), hls);
    const QString target = QDir(folder).filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(target));
    ReadOnlyFolder locked(target);
    if (!locked.Reason().isEmpty())
        GTEST_SKIP() << locked.Reason().toStdString();

    const QString output = QDir(target).filePath(QStringLiteral("trelvix.mp4"));
    ASSERT_NO_FATAL_FAILURE(DownloadThatFails(output));
    // ffmpeg's own words about the file it could not write are in the log.
    EXPECT_TRUE(window->Log()->toPlainText().contains(output))
        << window->Log()->toPlainText().toStdString();
    EXPECT_FALSE(QFile::exists(output));
}

// Another file comes to the output name after the old one went to the Trash and before ffmpeg
// starts (a second copy of the program started to the same name a moment earlier, say). ffmpeg
// asks whether to write over it and is answered no at once: the run fails within seconds, the
// other file stays as it is, nothing is opened, and the window can start again.
TEST_F(FaultTest, FileThatAppearsBeforeFfmpegStartsIsLeftAsItIs) {
    if (HlsStream::Ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    const QString hls = QDir(folder).filePath(QStringLiteral("hls"));
    ASSERT_TRUE(HlsStream::Make(hls, 2));
    site.ServeFolder(QStringLiteral("/hls/"), hls);
    const QString output = QDir(folder).filePath(QStringLiteral("trelvix.mp4"));
    const QString converter = WriteScript(folder, QStringLiteral("ffmpeg-late"),
                                          QStringLiteral("for a in \"$@\"; do out=\"$a\"; done\n"
                                                         "printf 'another copy' > \"$out\"\n"
                                                         "exec '%1' \"$@\"\n")
                                              .arg(HlsStream::Ffmpeg()));
    Fill(converter, output);
    PressStart();
    ASSERT_NE(window->Sh, nullptr) << ui.messages.join('|').toStdString();

    // Bounded: an ffmpeg that waits for an answer would hold the run for ever.
    EXPECT_TRUE(WaitFor([&] { return !ui.messages.isEmpty() || !ui.launched.isEmpty(); }, 15000))
        << window->Log()->toPlainText().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Info()->text() == QLatin1String("Fertig."); }, 5000));
    ExpectEndedRun();
    EXPECT_EQ(ui.messages, QStringList({QStringLiteral("Failed to download stream.")}));
    EXPECT_TRUE(ui.launched.isEmpty());
    EXPECT_EQ(Bytes(output), QByteArray("another copy"));
    EXPECT_TRUE(window->Log()->toPlainText().contains(QStringLiteral("Not overwriting")))
        << window->Log()->toPlainText().toStdString();

    // The next download, to a free name, goes through.
    const QString next = QDir(folder).filePath(QStringLiteral("next.mp4"));
    window->iToolPath()->setText(HlsStream::Ffmpeg());
    window->iSavePath()->setText(next);
    PressStart();
    ASSERT_NE(window->Sh, nullptr) << ui.messages.join('|').toStdString();
    ASSERT_TRUE(WaitFor([&] { return !ui.launched.isEmpty(); }));
    EXPECT_EQ(ui.launched, QStringList{next});
    EXPECT_GT(HlsStream::ProbeDuration(next), 1.0);
}

// ffmpeg on a disk that fills up: "No space left on device", "Conversion failed!", status 1.
// The window ends the run as always, says that the download failed, and opens nothing: not a
// file without its index, nor an empty one.
class FullDiskTest : public FaultTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FullDiskTest, FailedDownloadIsReportedAndNothingIsOpened) {
    const bool fullBeforeStart = GetParam();
    if (HlsStream::Ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (./test.sh installs it)";
    const QString hls = QDir(folder).filePath(QStringLiteral("hls"));
    ASSERT_TRUE(HlsStream::Make(hls, 6));
    site.ServeFolder(QStringLiteral("/hls/"), hls);
    const QString target = QDir(folder).filePath(QStringLiteral("small"));
    ASSERT_TRUE(QDir().mkpath(target));
    SmallDisk disk(target, 96);
    if (!disk.Reason().isEmpty())
        GTEST_SKIP() << disk.Reason().toStdString();
    if (fullBeforeStart)
        disk.Fill();

    const QString output = QDir(target).filePath(QStringLiteral("trelvix.mp4"));
    ASSERT_NO_FATAL_FAILURE(DownloadThatFails(output));
    const QString log = window->Log()->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("No space left on device"))) << log.toStdString();
    // What ffmpeg wrote stays where it is.
    EXPECT_TRUE(QFile::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Disk, FullDiskTest, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "FullBeforeTheStart" : "FillsUpDuringTheCopy");
});

// ---- The settings file and its folder; quitting while the site is asked ----

class ProgramFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = TestEnvironment::FreshFolder(QStringLiteral("program-fault"));
        config = QDir(folder).filePath(QStringLiteral("config"));
        QDir().mkpath(config);
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        Pref::ResetForTesting();
    }
    void TearDown() override { Pref::ResetForTesting(); }

    QString SettingsFile() const {
        return QDir(config).filePath(QStringLiteral("TrelVix Downloader.pref"));
    }

    // Stores the four fields as a previous run would have left them.
    void StoreFields(const QStringList& values) {
        Pref::Init();
        for (int i = 0; i < 4; ++i)
            Pref::SetValue(Keys[i], values[i]);
        Pref::ResetForTesting();
    }

    static QStringList FieldsOf(MainWindow* w) {
        return {w->iPassword()->text(), w->iUsername()->text(), w->iToolPath()->text(),
                w->iSavePath()->text()};
    }

    // Runs the program; `inside` runs once its window is open.
    int RunProgram(std::function<void(MainWindow*)> inside) {
        QTimer::singleShot(0, [inside] { inside(MainWindow::ExistingInstance()); });
        const int status = Startup::Main();
        Pref::ResetForTesting();
        // The program's way out can leave a quit request behind that would end the nested
        // event loops of later tests in this process at once; one more turn of the
        // application loop takes it up.
        QTimer leave;
        leave.setSingleShot(true);
        QObject::connect(&leave, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        leave.start(0);
        QApplication::exec();
        return status;
    }

    // Runs the program, notes the fields it shows, types into every field and closes the
    // window (which saves the fields).
    QStringList OpenTypeAndClose() {
        QStringList shown;
        RunProgram([&](MainWindow* w) {
            shown = FieldsOf(w);
            w->iPassword()->setText(QStringLiteral("typed-password"));
            w->iUsername()->setText(QStringLiteral("typed-user"));
            w->iToolPath()->setText(QStringLiteral("/typed/ffmpeg"));
            w->iSavePath()->setText(QStringLiteral("typed.mp4"));
            w->close();
        });
        return shown;
    }

    const QStringList Keys = {QStringLiteral("Password"), QStringLiteral("Username"),
                              QStringLiteral("ToolPath"), QStringLiteral("SavePath")};
    const QStringList Stored = {QStringLiteral("secret"), QStringLiteral("alice"),
                                QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral("film.mp4")};
    QString folder;
    QString config;
    RecordingUserInterface ui;
    ScopedUserInterface installed{ui};
};

struct DamageCase {
    const char* name;
    std::function<QByteArray(const QByteArray& good)> damage;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedSettingsTest : public ProgramFaultTest,
                            public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedSettingsTest, ProgramStartsEmptyAndLeavesTheFileAsItWas) {
    StoreFields(Stored);
    const QByteArray damaged = GetParam().damage(Bytes(SettingsFile()));
    WriteBytes(SettingsFile(), damaged);

    EXPECT_EQ(OpenTypeAndClose(), QStringList({"", "", "", ""}));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(Bytes(SettingsFile()), damaged);
    EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("TrelVix Downloader.pref")}));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DamagedSettingsTest,
    ::testing::Values(DamageCase{"TruncatedToHalf",
                                 [](const QByteArray& good) { return good.left(good.size() / 2); }},
                      DamageCase{"TruncatedInsideTheFirstPage",
                                 [](const QByteArray& good) { return good.left(100); }},
                      DamageCase{"Garbage",
                                 [](const QByteArray& good) {
                                     QByteArray junk(good.size(), '\0');
                                     for (int i = 0; i < junk.size(); ++i)
                                         junk[i] = char((i * 131 + 7) % 251);
                                     return junk;
                                 }},
                      DamageCase{"TextFile",
                                 [](const QByteArray&) {
                                     return QByteArray("Username=alice\nPassword=secret\n");
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty settings file, as a full disk leaves it, is mended: the fields typed now come back.
TEST_F(ProgramFaultTest, EmptySettingsFileGetsTheTableAndKeepsTheNextFields) {
    StoreFields(Stored);
    WriteBytes(SettingsFile(), QByteArray());

    EXPECT_EQ(OpenTypeAndClose(), QStringList({"", "", "", ""}));
    EXPECT_EQ(OpenTypeAndClose(),
              QStringList({"typed-password", "typed-user", "/typed/ffmpeg", "typed.mp4"}));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("TrelVix Downloader.pref")}));
}

TEST_F(ProgramFaultTest, ReadOnlySettingsFolderKeepsTheStoredFieldsAndTheFile) {
    StoreFields(Stored);
    const QByteArray before = Bytes(SettingsFile());
    ReadOnlyFolder locked(config);
    if (!locked.Reason().isEmpty())
        GTEST_SKIP() << locked.Reason().toStdString();

    // The stored fields come up; saving the typed ones is refused without a word.
    EXPECT_EQ(OpenTypeAndClose(), Stored);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(Bytes(SettingsFile()), before);
    EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("TrelVix Downloader.pref")}));
}

TEST_F(ProgramFaultTest, ReadOnlySettingsFolderWithoutAFileStartsEmpty) {
    ReadOnlyFolder locked(config);
    if (!locked.Reason().isEmpty())
        GTEST_SKIP() << locked.Reason().toStdString();

    EXPECT_EQ(OpenTypeAndClose(), QStringList({"", "", "", ""}));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_TRUE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ProgramFaultTest, QuitFromTheMenuDuringTheLogInStartsNoConverter) {
    TestSite site;
    const QString marker = QDir(folder).filePath(QStringLiteral("started"));
    const QString converter = WriteScript(folder, QStringLiteral("ffmpeg"),
                                          QStringLiteral("touch '%1'\nsleep 5\n").arg(marker));
    const QString output = QDir(folder).filePath(QStringLiteral("never.mp4"));
    const QStringList stored = {QStringLiteral("secret"), QStringLiteral("alice"), converter,
                                output};
    StoreFields(stored);
    site.SetLoginAnswer(TestSite::Answer::Trickle(TestSite::MemberPageLinking(site.PlaylistURL()),
                                                  200, "text/html; charset=utf-8"));

    bool quitDuringLogIn = false;
    RunProgram([&](MainWindow* w) {
        w->SiteHost = site.Host();
        QTimer::singleShot(200, w, [w, &quitDuringLogIn] {
            quitDuringLogIn = w->Sh == nullptr && !w->StartButton()->isEnabled();
            w->FileQuit()->trigger();
        });
        QTest::mouseClick(w->StartButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(quitDuringLogIn);
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    // The fields the user had are still stored.
    Pref::Init();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Pref::Value(Keys[i]), std::optional(stored[i])) << Keys[i].toStdString();
}
} // namespace
