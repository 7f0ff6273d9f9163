// "Start Download" through the window against the loopback test site, with small scripts
// standing in for ffmpeg: the checks and their messages, the output file rules, the Trash
// step, the converter's arguments, the status tick and the end of a run.

#include "QtPrinters.h"
#include "ScriptFile.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "WindowFixture.h"
#include "converter/MyShell.h"
#include "mainwindow/ConverterArguments.h"
#include "platform/Clock.h"
#include "platform/ProgressBar.h"
#include "platform/Shell.h"
#include "settings/Pref.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

namespace {
QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    // ASSERT_TRUE here returns only from this helper, so a file that cannot be opened fails the
    // test but the caller goes on with whatever is on disk.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

class DownloadTest : public WindowFixture {
protected:
    // The Info label is set to "Fertig." after the window opens so ExpectIdleAfterFailure can show
    // that a refused start never wrote to it. SiteHost is pointed at the loopback site only once
    // the window exists.
    void SetUp() override {
        WindowFixture::SetUp();
        folder = TestEnvironment::FreshFolder(QStringLiteral("download"));
        argsFile = QDir(folder).filePath(QStringLiteral("args.txt"));
        OpenWindow();
        window->SiteHost = site.Host();
        window->findChild<QLabel*>(QStringLiteral("Info"))->setText(QStringLiteral("Fertig."));
    }

    // A converter that records its arguments, reports a 4-second input in two progress lines
    // and writes the output file (its last argument).
    QString FinishingConverter() {
        // Each argument is appended to argsFile on its own line, and the loop leaves the last one
        // in out. The first progress line ends in a carriage return, as repeated progress updates
        // do, and the 0.2 s sleep keeps the process running between the two lines.
        return WriteScript(folder, QStringLiteral("ffmpeg"),
                           QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; "
                                          "out=\"$a\"; done\n"
                                          "printf '  Duration: 00:00:04.00, start: 0.0\\n' >&2\n"
                                          "printf 'frame=  50 q=-1.0 time=00:00:02.00 b\\r' >&2\n"
                                          "sleep 0.2\n"
                                          "printf 'frame= 100 q=-1.0 time=00:00:04.00 b\\n' >&2\n"
                                          "echo data > \"$out\"\n")
                               .arg(argsFile));
    }

    // A converter that runs until it is asked to stop.
    QString WaitingConverter() {
        // The marker written first is the only proof the script started. read then blocks until a
        // line arrives on standard input and head waits for one more byte, so the script ends only
        // through its input or a signal.
        return WriteScript(folder, QStringLiteral("ffmpeg-wait"),
                           QStringLiteral("printf 'started\\n' > '%1'\n"
                                          "read -r answer\n"
                                          "head -c 1 > /dev/null\n"
                                          "exit 255\n")
                               .arg(argsFile));
    }

    void Fill(const QString& password, const QString& username, const QString& tool,
              const QString& save) {
        window->iPassword()->setText(password);
        window->iUsername()->setText(username);
        window->iToolPath()->setText(tool);
        window->iSavePath()->setText(save);
    }

    // A click on a disabled button does nothing, so callers whose fields leave the button disabled
    // must enable it first.
    void PressStart() { QTest::mouseClick(window->StartButton(), Qt::LeftButton); }

    // The state after a start that a check or the site refused: no bar, button usable, no timer,
    // Info untouched and no runner kept.
    void ExpectIdleAfterFailure() {
        EXPECT_FALSE(window->bar()->isVisible());
        EXPECT_TRUE(window->StartButton()->isEnabled());
        EXPECT_FALSE(window->StatusTimer()->isActive());
        EXPECT_EQ(Info()->text(), QStringLiteral("Fertig.")); // not touched
        EXPECT_EQ(window->Sh, nullptr);
    }

    TestSite site;
    QString folder;
    QString argsFile;
};

// Each row describes one refused start and the single message it must produce.
struct FailureCase {
    const char* name;
    const char* password;
    const char* username;
    const char* tool; // "<ffmpeg>" is a converter that exists
    const char* save;
    const char* message;
};

// Lets gtest name a failing row by its name instead of dumping the raw struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadFailureTest : public DownloadTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, ShowsOneMessageAndReturnsToIdle) {
    const FailureCase& c = GetParam();
    const QString converter = FinishingConverter();
    QString tool = QString::fromUtf8(c.tool);
    // The "<ffmpeg>" placeholder becomes the real script path, so rows that get past the tool-path
    // check point at a file that exists.
    tool.replace(QStringLiteral("<ffmpeg>"), converter);
    Fill(QString::fromUtf8(c.password), QString::fromUtf8(c.username), tool,
         QString::fromUtf8(c.save));
    // Some rows leave fields empty, which keeps the button disabled (see the end of
    // StatusTickShowsProgressAndTimeLeft), so it is enabled by hand to reach the checks behind the
    // click.
    window->StartButton()->setEnabled(true);
    PressStart();
    EXPECT_EQ(ui.messages, QStringList({QString::fromUtf8(c.message)}));
    ExpectIdleAfterFailure();
    // Only FinishingConverter writes argsFile, and only once it runs.
    EXPECT_FALSE(QFile::exists(argsFile)); // no converter was started
}

// Each row fills in more than the row before it, so together they fix the order of the checks:
// password, username, tool path, save path, tool existence, save folder, and last the account at
// the site. The generator turns each row's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Checks, DownloadFailureTest,
    ::testing::Values(FailureCase{"AllEmpty", "", "", "", "", "Kein Passwort?"},
                      FailureCase{"NoUser", "pw", "", "", "", "Kein Benutzername?"},
                      FailureCase{"NoTool", "pw", "u", "", "", "Kein Pfad für ffmpeg?"},
                      FailureCase{"NoSave", "pw", "u", "<ffmpeg>", "", "Kein Speicherpfad?"},
                      FailureCase{"ToolMissing", "pw", "u", "/no/such/ffmpeg", "a.mp4",
                                  "ffmpeg Pfad ist falsch."},
                      FailureCase{"ToolInMissingFolder", "pw", "u", "~/nowhere/ffmpeg", "a.mp4",
                                  "ffmpeg Pfad ist falsch."},
                      FailureCase{"SaveFolderMissing", "pw", "u", "<ffmpeg>",
                                  "/no/such/folder/a.mp4", "Speicherpfad ist falsch."},
                      FailureCase{"SaveNameLeavesDesktop", "pw", "u", "<ffmpeg>", "..",
                                  "Speicherpfad ist falsch."},
                      FailureCase{"WrongAccount", "wrong", "alice", "<ffmpeg>", "a.mp4",
                                  "DoZedo-Video-Link für QT nicht gefunden."}),
    [](const auto& info) { return std::string(info.param.name); });

// The site refuses the connection, yet the old file is already in the freedesktop Trash under the
// data location. This shows the Trash step runs before the log-in and is not undone when the
// log-in fails.
TEST_F(DownloadTest, OldOutputGoesToTheTrashBeforeTheLogInAndStaysThereWhenItFails) {
    const QString output = QDir(folder).filePath(QStringLiteral("film.mp4"));
    WriteText(output, "old film");
    window->SiteHost = TestSite::RefusingHost();
    Fill(QStringLiteral("secret"), QStringLiteral("alice"), FinishingConverter(), output);
    PressStart();

    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages[0].startsWith(QStringLiteral("Failed to query website: 7 ")))
        << ui.messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(output));
    const QString trashed = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QStringLiteral("/Trash/files/film.mp4");
    EXPECT_EQ(ReadText(trashed), QStringLiteral("old film"));
    ExpectIdleAfterFailure();
}

// XDG_DATA_HOME points at a plain file, so no Trash folder can be made under it.
TEST_F(DownloadTest, OldOutputThatCannotGoToTheTrashStopsTheStart) {
    const QString output = QDir(folder).filePath(QStringLiteral("kept.mp4"));
    WriteText(output, "old film");
    // A data folder that is a file: no Trash can be made in it.
    const QString blocked = QDir(folder).filePath(QStringLiteral("data-is-a-file"));
    WriteText(blocked, "");
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", blocked.toUtf8());
    Fill(QStringLiteral("secret"), QStringLiteral("alice"), FinishingConverter(), output);
    PressStart();
    // The variable is restored right after the click, which already carries the refusal, so later
    // tests use the normal data location.
    qputenv("XDG_DATA_HOME", previous);

    EXPECT_EQ(ui.messages, QStringList({QStringLiteral("Speicherpfad ist falsch.")}));
    EXPECT_EQ(ReadText(output), QStringLiteral("old film"));
    // No request at the site proves the Trash failure stopped the start before any log-in.
    EXPECT_TRUE(site.Requests().empty()); // before any network traffic
    ExpectIdleAfterFailure();
}

// The username keeps its spaces and the output name contains one, to check that both pass through
// unchanged, quoting included.
TEST_F(DownloadTest, RunsTheConverterWithItsArgumentsAndEndsTheRun) {
    const QString converter = FinishingConverter();
    const QString output = QDir(folder).filePath(QStringLiteral("my film.mp4"));
    Fill(QStringLiteral("secret"), QStringLiteral(" alice "), converter, output);
    PressStart();

    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    EXPECT_EQ(Info()->text(), QStringLiteral("Downloading..."));
    // These checks run while the converter is still in its 0.2 s sleep, so they see the running
    // state.
    ASSERT_NE(window->Sh, nullptr);
    EXPECT_EQ(window->Sh->Log, window->Log());
    ASSERT_TRUE(window->Sh->file.has_value());
    EXPECT_EQ(window->Sh->file->NativePath(), output);
    EXPECT_FALSE(window->StartButton()->isEnabled());
    EXPECT_TRUE(window->StatusTimer()->isActive());
    EXPECT_TRUE(window->bar()->isVisible());
    // The fields were saved with the successful start.
    EXPECT_EQ(Pref::Value(QStringLiteral("Username")), QStringLiteral(" alice "));
    EXPECT_EQ(Pref::Value(QStringLiteral("SavePath")), output);

    // The run ends with the bar at its 500 maximum, which the duration made known, and full.
    ASSERT_TRUE(WaitFor([&] { return Info()->text() == QLatin1String("Fertig."); }));
    EXPECT_EQ(window->Sh, nullptr);
    EXPECT_EQ(window->bar()->Maximum(), 500);
    EXPECT_EQ(window->bar()->Value(), 500.0);
    EXPECT_FALSE(window->StatusTimer()->isActive());
    EXPECT_TRUE(window->StartButton()->isEnabled());

    // The file is opened only after the window shows the end of the run, so it needs a wait of its
    // own.
    ASSERT_TRUE(WaitFor([&] { return !ui.launched.isEmpty(); }));
    EXPECT_EQ(ui.launched, QStringList({output}));
    EXPECT_TRUE(ui.messages.isEmpty());
    // SkipEmptyParts drops the empty piece after the final newline. The converter's input must be
    // the 720p variant on the same host as the master playlist, not the master itself.
    EXPECT_EQ(ReadText(argsFile).split('\n', Qt::SkipEmptyParts),
              ConverterArguments(site.PlaylistURL().replace(TestSite::PlaylistPath(),
                                                            QStringLiteral("/hls/720p.m3u8")),
                                 output));
    // The converter's stderr lines end up in the Log widget.
    EXPECT_TRUE(window->Log()->toPlainText().contains(QStringLiteral("  Duration: 00:00:04.00")));
}

// A save path with no folder is placed in the desktop folder, and it is that full path that gets
// opened.
TEST_F(DownloadTest, BareNameLandsOnTheDesktop) {
    Fill(QStringLiteral("secret"), QStringLiteral("alice"), FinishingConverter(),
         QStringLiteral("video.mp4"));
    PressStart();
    ASSERT_TRUE(WaitFor([&] { return !ui.launched.isEmpty(); }));
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    EXPECT_EQ(ui.launched, QStringList({QDir(desktop).filePath(QStringLiteral("video.mp4"))}));
    EXPECT_TRUE(QFile::exists(QDir(desktop).filePath(QStringLiteral("video.mp4"))));
}

// The script exits with status 1 and writes no output file, so the missing file is what produces
// the message.
TEST_F(DownloadTest, MissingOutputAfterTheRunIsReported) {
    const QString failing = WriteScript(folder, QStringLiteral("ffmpeg-fails"),
                                        QStringLiteral("echo 'Invalid data' >&2\nexit 1\n"));
    Fill(QStringLiteral("secret"), QStringLiteral("alice"), failing,
         QDir(folder).filePath(QStringLiteral("none.mp4")));
    PressStart();
    ASSERT_TRUE(WaitFor([&] { return Info()->text() == QLatin1String("Fertig."); }));
    ASSERT_TRUE(WaitFor([&] { return !ui.messages.isEmpty(); }));
    EXPECT_EQ(ui.messages, QStringList({QStringLiteral("Failed to download stream.")}));
    EXPECT_TRUE(ui.launched.isEmpty());
    // With no Duration line the maximum stays at 100, so a full bar there reads 100.
    EXPECT_EQ(window->bar()->Value(), 100.0); // no duration was ever known
}

// The clock counts microseconds here (60.5e6 is 60.5 s). Every tick below is a direct call to
// StatusTimer_Action.
TEST_F(DownloadTest, StatusTickShowsProgressAndTimeLeft) {
    double now = 1'000'000.0;
    ScopedClock clock([&] { return now; });
    Fill(QStringLiteral("secret"), QStringLiteral("alice"), WaitingConverter(),
         QDir(folder).filePath(QStringLiteral("tick.mp4")));
    PressStart();
    ASSERT_NE(window->Sh, nullptr);
    // With the timer stopped, only the direct calls below change the bar and the label.
    window->StatusTimer()->stop(); // ticks are driven by hand here
    QTimer* timer = window->StatusTimer();
    // This copy keeps the runner alive after the window drops Sh, so IsRunning can still be asked
    // later.
    std::shared_ptr<MyShell> runner = window->Sh;

    // No duration yet: nothing moves.
    window->StatusTimer_Action(timer);
    EXPECT_EQ(window->bar()->Maximum(), 100);
    EXPECT_EQ(Info()->text(), QStringLiteral("Downloading..."));

    runner->Duration = 600.0;
    runner->Position = 150.0;
    now += 60.5e6;
    // 150 of 600 is 25 %, so the bar shows 125 of 500. 60.5 s elapsed for a quarter gives 242 s in
    // all, leaving 181.5 s, shown as 3:01m.
    window->StatusTimer_Action(timer);
    EXPECT_EQ(window->bar()->Maximum(), 500);
    EXPECT_EQ(window->bar()->Value(), 125.0);
    EXPECT_EQ(Info()->text(), QStringLiteral("25.0% 3:01m"));

    // Same step later: the line stays as it was.
    now += 30e6;
    // Had the line been redrawn, 90.5 s / 0.25 − 90.5 s = 271.5 s would read 4:31m. So with the
    // position unchanged, the text is not recomputed.
    window->StatusTimer_Action(timer);
    EXPECT_EQ(Info()->text(), QStringLiteral("25.0% 3:01m"));

    // A field change while running leaves the button alone.
    window->iUsername()->clear();
    // The button stays disabled for the whole run, whatever the fields hold.
    EXPECT_FALSE(window->StartButton()->isEnabled());

    // Past the end: not clamped.
    runner->Position = 900.0;
    window->StatusTimer_Action(timer);
    // 900 / 600 is 1.5, so the bar value is 1.5 × 500 = 750, above its maximum. The time left
    // comes out negative.
    EXPECT_EQ(window->bar()->Value(), 750.0);
    EXPECT_EQ(Info()->text(), QStringLiteral("150.0% 0:-30m")); // 90.5 s / 1.5 - 90.5 s

    // The wait makes sure the script has really exited before the tick that ends the run.
    Shell::StopAll(2000);
    ASSERT_TRUE(WaitFor([&] { return !runner->IsRunning(); }));
    // The first tick after the converter has ended clears Sh, fills the bar and shows "Fertig.".
    window->StatusTimer_Action(timer);
    EXPECT_EQ(window->Sh, nullptr);
    EXPECT_EQ(window->bar()->Value(), 500.0);
    EXPECT_EQ(Info()->text(), QStringLiteral("Fertig."));
    // Enabled at the end although a field is empty; the next change applies the rule.
    EXPECT_TRUE(window->StartButton()->isEnabled());
    // Appending a character fires a field change while the username is still empty, which disables
    // the button again.
    window->iToolPath()->setText(window->iToolPath()->text() + QStringLiteral("x"));
    EXPECT_FALSE(window->StartButton()->isEnabled());

    // A tick while idle changes nothing.
    window->StatusTimer_Action(timer);
    EXPECT_EQ(Info()->text(), QStringLiteral("Fertig."));
}

TEST_F(DownloadTest, ButtonStaysDisabledWhileTheSiteIsAsked) {
    site.SetLoginAnswer(TestSite::Answer::Trickle(TestSite::MemberPageLinking(site.PlaylistURL()),
                                                  400, "text/html; charset=utf-8"));
    Fill(QStringLiteral("secret"), QStringLiteral("alice"), WaitingConverter(),
         QDir(folder).filePath(QStringLiteral("slow.mp4")));
    bool checked = false;
    // This timer fires before PressStart returns. That shows the site is queried inside the click
    // with events still handled, and the edits made meanwhile must not enable the button.
    QTimer::singleShot(100, window, [&] {
        // Field changes arrive while the transfer runs; they must not enable the button.
        window->iUsername()->setText(QStringLiteral("alice2"));
        window->iUsername()->setText(QStringLiteral("alice"));
        EXPECT_FALSE(window->StartButton()->isEnabled());
        checked = true;
    });
    PressStart();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    // A runner exists, so the slow answer still led to a started converter.
    EXPECT_NE(window->Sh, nullptr);
}
} // namespace
