/*
 * Tests the converter runner MyShell through ProbeShell, a subclass that counts its read and
 * completion events and lets a test raise them by hand. Output parsing is driven chunk by chunk
 * through HandleOutput, with no process at all. The number readers TimeToValue and Val are checked
 * from tables of cases. Real children are started from /bin/sh scripts written into a fresh folder
 * for each test. The fixture installs a RecordingUserInterface so that shown messages and launched
 * files can be checked, and TearDown stops every child. Results are awaited with WaitUntil, and a
 * WaitUntil whose condition is always false serves as a pause that lets stray events arrive.
 */
#include "ProcessLimit.h"
#include "Processes.h"
#include "QtPrinters.h"
#include "RecordingUserInterface.h"
#include "TestEnvironment.h"
#include "converter/MyShell.h"
#include "platform/RuntimeException.h"
#include "platform/TerminationSignals.h"
#include "platform/Val.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
// Runs the event loop until the condition holds or a generous deadline has passed.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 30000) {
    // Runs out after timeoutMs, 30 s by default, and the loop then answers false so that a hung
    // child fails the test instead of blocking it.
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // The awaited conditions only change while events are handled, so each round handles
        // events for up to 20 ms and then sleeps 2 ms rather than spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A runner that counts its events and lets the test raise them by hand.
class ProbeShell : public MyShell {
public:
    // Counts every read event that reaches this runner, whether it came from a child or from
    // RaiseDataAvailable.
    int dataEvents = 0;
    int completions = 0;
    // Reads that arrive once a completion has been counted;
    // FailingExitCompletesOnceAndReportsMissingFile expects none.
    int dataEventsAfterCompletion = 0;

    using MyShell::HandleOutput;
    // Goes through the overrides below, so a hand-raised event is counted and then handled exactly
    // like a real one.
    void RaiseDataAvailable() { Event_DataAvailable(); }
    void RaiseCompleted() { Event_Completed(); }

protected:
    // Counts first and then forwards to the base class, so the runner still behaves as it does
    // without the probe.
    void Event_DataAvailable() override {
        ++dataEvents;
        if (completions > 0)
            ++dataEventsAfterCompletion;
        MyShell::Event_DataAvailable();
    }
    void Event_Completed() override {
        ++completions;
        MyShell::Event_Completed();
    }
};

// Each test gets its own folder, log widget and recording user interface.
class ConverterTest : public ::testing::Test {
protected:
    // A test that failed half-way leaves no child behind.
    void TearDown() override { Shell::StopAll(1000); }

    // Writes an executable /bin/sh script into this test's folder.
    QString Script(const QString& name, const QByteArray& body) {
        const QString path = QDir(folder).filePath(name);
        QFile f(path);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        // Read, write and execute for the owner only, so the path can be run directly as a
        // program.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    std::shared_ptr<ProbeShell> Start(const QString& program, const QStringList& arguments = {}) {
        auto shell = std::make_shared<ProbeShell>();
        // Every child-process test here starts with Mode 1; RunnerRunsOnlyOnce uses Mode 0 for its
        // second runner.
        shell->Mode = 1;
        shell->Log = &log;
        // Returns as soon as the child has been started; completion comes later through the event
        // loop, so a test may still set file or OnRunEnded on the result.
        shell->Execute(program, arguments);
        return shell;
    }

    // Starts the program and waits for its completion.
    std::shared_ptr<ProbeShell> Run(const QString& program, const QStringList& arguments = {}) {
        auto shell = Start(program, arguments);
        EXPECT_TRUE(WaitUntil([&] { return shell->completions > 0; }));
        return shell;
    }

    QString In(const QString& name) const { return QDir(folder).filePath(name); }

    RecordingUserInterface ui;
    // Declared after ui because members are built in declaration order and this one is handed ui.
    ScopedUserInterface installed{ui};
    QString folder = TestEnvironment::FreshFolder(QStringLiteral("converter"));
    // A fixture member, so the log outlives every runner a test starts and stays valid while
    // completions are still being delivered.
    QPlainTextEdit log;
};

// ---- Parsing and showing output, chunk by chunk ----

struct OutputCase {
    const char* name;
    std::vector<QByteArray> chunks;
    double duration;
    double position;
    // Compared with the whole log text, so it also pins down the line breaks that CR and CRLF
    // become.
    const char* log; // the log area's text afterwards (UTF-8); nullptr: not checked
};

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.name;
}

class OutputTest : public ConverterTest, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputTest, ShowsAndParsesChunks) {
    const OutputCase& c = GetParam();
    auto shell = std::make_shared<ProbeShell>();
    shell->Log = &log;
    for (const QByteArray& chunk : c.chunks)
        shell->HandleOutput(chunk);
    EXPECT_DOUBLE_EQ(shell->Duration, c.duration);
    EXPECT_DOUBLE_EQ(shell->Position, c.position);
    // In every case each lone CR and each CRLF has become a plain line break in the log.
    EXPECT_FALSE(log.toPlainText().contains(QLatin1Char('\r')));
    if (c.log) {
        EXPECT_EQ(log.toPlainText(), QString::fromUtf8(c.log));
    }
}

// A progress report ends with a lone CR, as ffmpeg writes them; its time field gives a position of
// 10 s.
const QByteArray Progress10 = "frame=  250 fps=0.0 q=-1.0 size=    1024kB time=00:00:10.00 "
                              "bitrate= 838.9kbits/s speed=20.1x\r";

// Each read is parsed on its own. 00:12:34.56 gives 12·60+34.56 = 754.56. A time cut between reads
// is shown joined but never parsed, and a cut Duration "00:1" gives 1. N/A resets the value to 0.
// Only exactly two leading blanks mark Duration, and frame= counts only at a line's start. The
// time is read from an eleven-character window, so "100:00:00.05" gives 360000 and loses the final
// 5. A UTF-8 sequence split across reads is held back and joined, while a broken one costs one
// U+FFFD per broken piece.
INSTANTIATE_TEST_SUITE_P(
    Chunks, OutputTest,
    ::testing::Values(
        OutputCase{"DurationLine",
                   {"Input #0, hls, from 'http://127.0.0.1/x.m3u8':\n"
                    "  Duration: 00:12:34.56, start: 1.400000, bitrate: 0 kb/s\n"},
                   754.56,
                   0.0,
                   "Input #0, hls, from 'http://127.0.0.1/x.m3u8':\n"
                   "  Duration: 00:12:34.56, start: 1.400000, bitrate: 0 kb/s\n"},
        OutputCase{"ProgressLine", {Progress10}, 0.0, 10.0, nullptr},
        OutputCase{"SeveralReportsSeparatedByLoneCR",
                   {"frame=1 time=00:00:01.00 x\rframe=2 time=00:00:02.00 x\r"
                    "frame=3 time=00:00:03.50 x\r"},
                   0.0,
                   3.5,
                   "frame=1 time=00:00:01.00 x\nframe=2 time=00:00:02.00 x\n"
                   "frame=3 time=00:00:03.50 x\n"},
        OutputCase{"ChunkCutInsideTimeField",
                   {"frame=1 time=00:00:01.00 x\rframe=2 time=00", ":00:05.00 x\r"},
                   0.0,
                   0.0,
                   "frame=1 time=00:00:01.00 x\nframe=2 time=00:00:05.00 x\n"},
        OutputCase{"NextWholeLineAfterCutSetsPositionAgain",
                   {"frame=2 time=00", ":00:05.00 x\r", "frame=3 time=00:00:06.00 x\r"},
                   0.0,
                   6.0,
                   nullptr},
        OutputCase{"DurationCutLeavesWrongValue",
                   {"  Duration: 00:1", "2:34.56, start: 0\n"},
                   1.0,
                   0.0,
                   nullptr},
        OutputCase{"NotAvailableDuration",
                   {"  Duration: 00:01:00.00, start: 0\n", "  Duration: N/A, bitrate: N/A\n"},
                   0.0,
                   0.0,
                   nullptr},
        OutputCase{"NotAvailableTime",
                   {"frame=1 time=00:00:04.00 x\r", "frame=2 size=N/A time=N/A bitrate=N/A\r"},
                   0.0,
                   0.0,
                   nullptr},
        OutputCase{"FrameLineWithoutTime",
                   {"frame=1 time=00:00:04.00 x\r", "frame=  2 fps=0.0 size=N/A\r"},
                   0.0,
                   4.0,
                   nullptr},
        OutputCase{"DurationNeedsTwoBlanks",
                   {" Duration: 00:12:34.56, start: 0\nDuration: 00:00:01.00\n"
                    "   Duration: 00:00:02.00\n"},
                   0.0,
                   0.0,
                   nullptr},
        OutputCase{"FrameOnlyAtLineStart",
                   {"xframe=1 time=00:00:09.00\n frame=1 time=00:00:09.00\n"},
                   0.0,
                   0.0,
                   nullptr},
        OutputCase{"ElevenCharacterWindow",
                   {"  Duration: 100:00:00.05, start: 0\n"},
                   360000.0,
                   0.0,
                   nullptr},
        OutputCase{"TimeAtLineEnd", {"frame=1 time=00:01:02"}, 0.0, 62.0, nullptr},
        OutputCase{"CRLFAndLoneLF",
                   {"  Duration: 00:00:30.00, start\r\nframe=1 time=00:00:15.00 x\r\nend\n"},
                   30.0,
                   15.0,
                   "  Duration: 00:00:30.00, start\nframe=1 time=00:00:15.00 x\nend\n"},
        OutputCase{"ChunksJoinWithoutExtraLineBreak",
                   {"partial ", "line\n", "next"},
                   0.0,
                   0.0,
                   "partial line\nnext"},
        OutputCase{"CharacterSplitBetweenReads",
                   {"Gr\xC3", "\xBC\xC3",
                    "\x9F"
                    "e\n"},
                   0.0,
                   0.0,
                   "Gr\xC3\xBC\xC3\x9F"
                   "e\n"},
        OutputCase{"FourByteCharacterInThreeReads",
                   {"\xF0\x9F", "\x98", "\x80!\n"},
                   0.0,
                   0.0,
                   "\xF0\x9F\x98\x80!\n"},
        // A sequence that breaks off costs one replacement character and nothing after it.
        OutputCase{"BrokenSequenceAcrossReads",
                   {"x\xC3", "AB\n"},
                   0.0,
                   0.0,
                   "x\xEF\xBF\xBD"
                   "AB\n"},
        // The broken sequence ends the earlier read's text; the next read's first line is
        // parsed as its own.
        OutputCase{"BrokenSequenceBeforeProgressLine",
                   {"abc\xE2", "frame=1 time=00:00:05.00 x\r"},
                   0.0,
                   5.0,
                   "abc\xEF\xBF\xBD"
                   "frame=1 time=00:00:05.00 x\n"},
        OutputCase{"SequenceBrokenInsideTheNextRead",
                   {"abc\xE2", "\x82  Duration: 00:00:30.00, start\n"},
                   30.0,
                   0.0,
                   "abc\xEF\xBF\xBD\xEF\xBF\xBD  Duration: 00:00:30.00, start\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConverterTest, KeepsTheEndOfTheLogInView) {
    // Shown at a small size, so that fifty lines overflow the widget and the scroll bar gets a
    // non-zero maximum.
    log.resize(300, 120);
    log.show();
    auto shell = std::make_shared<ProbeShell>();
    shell->Log = &log;
    for (int i = 0; i < 50; ++i)
        shell->HandleOutput("frame=" + QByteArray::number(i) + " time=00:00:01.00 x\r");
    QScrollBar* scroll = log.verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);
    // After each append the log has scrolled to its last line.
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST_F(ConverterTest, OutputWithoutLogIsNotRead) {
    auto shell = std::make_shared<ProbeShell>();
    // With no Log set, the output is neither shown nor parsed, so Position stays 0.
    shell->HandleOutput(Progress10);
    EXPECT_DOUBLE_EQ(shell->Position, 0.0);
    EXPECT_TRUE(log.toPlainText().isEmpty());
}

// ---- TimeToValue and Val ----

struct NumberCase {
    const char* text;
    double value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class TimeToValueTest : public ::testing::TestWithParam<NumberCase> {};

// The expected values fit each colon multiplying what came before by 60: "0:0:1:1" is
// ((0·60+0)·60+1)·60+1 = 61. Text without digits, such as "N/A" or "start:", gives 0.
TEST_P(TimeToValueTest, Converts) {
    EXPECT_DOUBLE_EQ(MyShell::TimeToValue(QString::fromUtf8(GetParam().text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Times, TimeToValueTest,
                         ::testing::Values(NumberCase{"00:12:34.56", 754.56},
                                           NumberCase{"01:00:00.00", 3600.0},
                                           NumberCase{"12", 12.0}, NumberCase{"", 0.0},
                                           NumberCase{"N/A", 0.0}, NumberCase{"start:", 0.0},
                                           NumberCase{"0:0:1:1", 61.0},
                                           NumberCase{"00:00:10.00", 10.0}));

class ValTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ValTest, ReadsTheNumberAtTheStart) {
    EXPECT_DOUBLE_EQ(Val(QString::fromUtf8(GetParam().text)), GetParam().value);
}

// Val reads only the number at the start. It skips leading blanks and tabs and accepts a sign, a
// decimal point and an exponent, stopping at anything else: "1,5" gives 1 and "1e" gives 1. Hex,
// inf, nan, an overflowing 1e999, a leading letter and a fullwidth digit all give 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ValTest,
    ::testing::Values(NumberCase{"12abc", 12.0}, NumberCase{"-1.5", -1.5}, NumberCase{" 7", 7.0},
                      NumberCase{"\t 7", 7.0}, NumberCase{"+3", 3.0}, NumberCase{"N/A", 0.0},
                      NumberCase{"", 0.0}, NumberCase{"-", 0.0}, NumberCase{".", 0.0},
                      NumberCase{".5", 0.5}, NumberCase{"5.", 5.0},
                      NumberCase{"34.56, start", 34.56}, NumberCase{"1,5", 1.0},
                      NumberCase{"1e3", 1000.0}, NumberCase{"2.5E-1", 0.25}, NumberCase{"1e", 1.0},
                      NumberCase{"0x1F", 0.0}, NumberCase{"inf", 0.0}, NumberCase{"nan", 0.0},
                      NumberCase{"1e999", 0.0}, NumberCase{"x12", 0.0},
                      NumberCase{"\xEF\xBC\x91", 0.0}));

// ---- Real child processes ----

TEST_F(ConverterTest, ReadsDurationAndProgressFromChildOutput) {
    // The version line goes to standard output and the rest to standard error; the log expected
    // below holds both in the order they were written.
    const QString ffmpeg = Script(
        "ffmpeg",
        "printf 'ffmpeg version test\\n'\n"
        "printf 'Input #0, hls:\\n  Duration: 00:12:34.56, start: 1.4, bitrate: 0 kb/s\\n' >&2\n"
        "printf 'frame=  100 fps=0.0 q=-1.0 size=256kB time=00:00:10.00 speed=20x\\r' >&2\n");
    auto shell = Run(ffmpeg);
    EXPECT_EQ(shell->completions, 1);
    EXPECT_DOUBLE_EQ(shell->Duration, 754.56);
    EXPECT_DOUBLE_EQ(shell->Position, 10.0);
    EXPECT_EQ(log.toPlainText(),
              "ffmpeg version test\nInput #0, hls:\n  Duration: 00:12:34.56, start: 1.4, bitrate: "
              "0 kb/s\nframe=  100 fps=0.0 q=-1.0 size=256kB time=00:00:10.00 speed=20x\n");
    EXPECT_FALSE(shell->IsRunning());
}

// The script writes one chunk, then waits for the test to let it go on, so each chunk is a read
// of its own.
TEST_F(ConverterTest, EachReadIsParsedOnItsOwn) {
    // The script takes the test folder as $1 and waits for go1 and then go2 there, so each printf
    // reaches the runner as a read of its own.
    const QString ffmpeg =
        Script("ffmpeg", "wait_for() { while [ ! -e \"$1\" ]; do sleep 0.02; done; }\n"
                         "printf 'frame=1 time=00:00:01.00 x\\rframe=2 time=00' >&2\n"
                         "wait_for \"$1/go1\"\n"
                         "printf ':00:05.00 x\\rGr\\303' >&2\n"
                         "wait_for \"$1/go2\"\n"
                         "printf '\\274e\\nframe=3 time=00:00:06.00 x\\r' >&2\n");
    auto shell = Start(ffmpeg, {folder});

    // "time=00" is already shown here, yet the Position check below finds nothing parsed from the
    // half-written report.
    ASSERT_TRUE(WaitUntil([&] { return log.toPlainText().endsWith(QLatin1String("time=00")); }));
    EXPECT_DOUBLE_EQ(shell->Position, 0.0);

    QFile(In("go1")).open(QIODevice::WriteOnly);
    // The lone byte \303 opens a two-byte character and is held back, so the log ends with "Gr"
    // until the next read arrives.
    ASSERT_TRUE(WaitUntil([&] { return log.toPlainText().endsWith(QLatin1String("Gr")); }));
    EXPECT_DOUBLE_EQ(shell->Position, 0.0);

    QFile(In("go2")).open(QIODevice::WriteOnly);
    ASSERT_TRUE(WaitUntil([&] { return shell->completions > 0; }));
    // The frame=2 report, joined across two reads, is never parsed; only the whole frame=3 line
    // sets the position to 6.
    EXPECT_DOUBLE_EQ(shell->Position, 6.0);
    EXPECT_EQ(log.toPlainText(),
              QString::fromUtf8("frame=1 time=00:00:01.00 x\nframe=2 time=00:00:05.00 "
                                "x\nGrüe\nframe=3 time=00:00:06.00 x\n"));
    EXPECT_EQ(shell->completions, 1);
}

TEST_F(ConverterTest, ArgumentsArriveUnchangedAndSeparately) {
    // Prints each argument it receives in brackets on its own line.
    const QString echo = Script("args", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    // Shell metacharacters, quotes, an empty string, a backslash, non-ASCII text and a line break
    // all have to come through as separate arguments, exactly as given.
    const QStringList arguments = {"-headers",
                                   "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)",
                                   "with  two  blanks",
                                   "it's \"quoted\"",
                                   "$HOME $(echo no) `echo no`",
                                   "a;b && c | d > e",
                                   "*",
                                   "",
                                   "back\\slash",
                                   QString::fromUtf8("Grüße"),
                                   "line\nbreak"};
    Run(echo, arguments);
    QString expected;
    for (const QString& a : arguments)
        expected += QLatin1Char('[') + a + QLatin1String("]\n");
    EXPECT_EQ(log.toPlainText(), expected);
}

// The child's standard input holds an empty line from the start, which answers no to a question
// ffmpeg asks there. After that the child is asked to stop with ffmpeg's own key, and nothing
// else comes: no byte, and no signal either, since ffmpeg gives up the end of its file at a
// second signal, and others may be sending it one.
TEST_F(ConverterTest, StopIsAskedOnStandardInputAndNeverSignalled) {
    // Traps INT and TERM to print "signalled", reads one line, and then reads a single byte and
    // prints it.
    const QString script = Script("ffmpeg", "trap 'printf \"signalled\\n\"' INT TERM\n"
                                            "IFS= read -r answer\n"
                                            "printf 'answer [%s]\\n' \"$answer\"\n"
                                            "key=$(head -c 1)\n"
                                            "printf 'key %s\\n' \"$key\"\n");
    auto shell = Start(script);
    // "answer []" shows that the first line on standard input was empty.
    ASSERT_TRUE(WaitUntil([&] { return log.toPlainText() == "answer []\n"; }));
    // During this 300 ms pause nothing more reaches the script: it stays blocked on head and keeps
    // running.
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(shell->IsRunning());
    EXPECT_EQ(log.toPlainText(), "answer []\n");

    // The expected "key q" and the absence of "signalled" show that the stop request arrived as
    // one byte on standard input and that no signal was sent.
    Shell::StopAll(5000);

    EXPECT_EQ(shell->completions, 1);
    EXPECT_TRUE(shell->Succeeded());
    EXPECT_EQ(log.toPlainText(), "answer []\nkey q\n");
}

// A signal sent to what watches over the child acts as on any new process: the program's own
// handlers are not in it.
TEST_F(ConverterTest, SignalsToTheChildsGuardActByDefaultAndNeverReachTheProgram) {
    // The program's own termination handler; the test counts the times it reports a signal.
    TerminationSignals termination;
    int received = 0;
    QObject::connect(&termination, &TerminationSignals::Received, [&] { ++received; });
    // The script prints its pid and then execs sleep, so the printed pid stays the one of the
    // running child.
    auto shell = Start(Script("ffmpeg", "echo $$\nexec sleep 60\n"));
    ASSERT_TRUE(WaitUntil([&] { return log.toPlainText().endsWith(QLatin1Char('\n')); }));
    // The single child process of that pid is the one this test calls the guard.
    const QList<pid_t> guard = Processes::ChildrenOf(log.toPlainText().trimmed().toInt());
    ASSERT_EQ(guard.size(), 1);

    ASSERT_EQ(::kill(guard.front(), SIGTERM), 0);

    EXPECT_TRUE(WaitUntil([&] { return !Processes::Running(guard.front()); }, 5000));
    WaitUntil([] { return false; }, 200);
    // The SIGTERM ended the guard by default action; the program's handler saw nothing.
    EXPECT_EQ(received, 0);
    // The runner still counts its child as running after the guard has gone.
    EXPECT_TRUE(shell->IsRunning());
}

// On a machine at its process limit, the child that cannot get its guard is not started
// without one: it ends as a program that cannot start, and the program it was to run never
// runs.
TEST_F(ConverterTest, ChildThatCannotGetItsGuardDoesNotRun) {
    // Creates "ran" beside the script, so the check at the end can tell whether it ever ran.
    const QString ffmpeg = Script("ffmpeg", "touch \"$(dirname \"$0\")/ran\"\n");
    std::shared_ptr<ProbeShell> shell;
    {
        const ProcessLimit limit(1); // the child, but not its guard
        // Where the limit cannot be set, the test is skipped and nothing is asserted.
        if (!limit.Reason().isEmpty())
            GTEST_SKIP() << limit.Reason().toStdString();
        shell = Start(ffmpeg);
        // With a file set, the failure is also shown to the user as a message.
        shell->file = FolderItem(In("out.mp4"));
        ASSERT_TRUE(WaitUntil([&] { return shell->completions > 0; }));
    }
    // The text after the colon is the system's description of the error returned when the process
    // limit is hit.
    EXPECT_EQ(log.toPlainText(), "Cannot start " + ffmpeg +
                                     ": cannot watch over it: Resource temporarily unavailable\n");
    EXPECT_FALSE(shell->Succeeded());
    EXPECT_EQ(ui.messages, QStringList{"Failed to download stream."});
    // A pause long enough for a script that did start to create its marker file.
    WaitUntil([] { return false; }, 300);
    EXPECT_FALSE(QFile::exists(In("ran")));
}

TEST_F(ConverterTest, FailingExitCompletesOnceAndReportsMissingFile) {
    const QString ffmpeg = Script("ffmpeg", "printf 'Invalid data found\\n' >&2\nexit 3\n");
    int ended = 0;
    auto shell = Start(ffmpeg);
    // The output file is never written, so this run has no file to open.
    shell->file = FolderItem(In("missing.mp4"));
    shell->OnRunEnded = [&] { ++ended; };
    ASSERT_TRUE(WaitUntil([&] { return shell->completions > 0; }));
    // Give any stray event a chance to arrive.
    WaitUntil([] { return false; }, 300);

    EXPECT_EQ(shell->completions, 1);
    EXPECT_EQ(shell->dataEventsAfterCompletion, 0);
    EXPECT_EQ(log.toPlainText(), "Invalid data found\n");
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ui.messages, QStringList{"Failed to download stream."});
    EXPECT_TRUE(ui.launched.isEmpty());
    // The completion clears the runner's file; Log.isNull() shows it has also let go of the log.
    EXPECT_FALSE(shell->file.has_value());
    EXPECT_TRUE(shell->Log.isNull());
}

TEST_F(ConverterTest, ProgramThatCannotStartCompletesOnceWithReason) {
    const QString notExecutable = In("plain.txt");
    QFile f(notExecutable);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // Three ways to fail at start: a missing path, a file without execute permission, and an empty
    // program name.
    const std::pair<QString, QString> cases[] = {
        {In("no-such-ffmpeg"), "No such file or directory"},
        {notExecutable, "Permission denied"},
        {"", "No program defined"}, // QProcess refuses this one inside start()
    };
    for (const auto& [program, reason] : cases) {
        log.clear();
        int ended = 0;
        auto shell = Start(program);
        shell->file = FolderItem(In("out.mp4"));
        shell->OnRunEnded = [&] { ++ended; };
        // Nothing is reported from inside Execute: the caller finishes its set-up first.
        EXPECT_EQ(shell->completions, 0);
        ASSERT_TRUE(WaitUntil([&] { return shell->completions > 0; })) << program.toStdString();
        WaitUntil([] { return false; }, 200);
        EXPECT_EQ(shell->completions, 1);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(shell->IsRunning());
        EXPECT_EQ(log.toPlainText(), "Cannot start " + program + ": " + reason + "\n");
    }
    // One message for each of the three cases, since each runner had a file set.
    EXPECT_EQ(ui.messages.size(), 3);
    EXPECT_EQ(ui.messages.count("Failed to download stream."), 3);
}

TEST_F(ConverterTest, CompletionOpensTheWrittenFile) {
    const QString output = In("trelvix.mp4");
    // Writes one byte to the output file, which the test passes as $1.
    const QString ffmpeg = Script("ffmpeg", "printf 'x' > \"$1\"\n");
    int ended = 0;
    auto shell = Start(ffmpeg, {output});
    shell->file = FolderItem(output);
    shell->OnRunEnded = [&] { ++ended; };
    ASSERT_TRUE(WaitUntil([&] { return shell->completions > 0; }));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ui.launched, QStringList{output});
    EXPECT_TRUE(ui.lastLaunchActivated);
    EXPECT_TRUE(ui.messages.isEmpty());

    // After the completion: a second completion and further output change nothing.
    shell->RaiseCompleted();
    shell->RaiseDataAvailable();
    shell->HandleOutput(Progress10);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ui.launched.size(), 1);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(log.toPlainText().isEmpty());
    EXPECT_DOUBLE_EQ(shell->Position, 0.0);
}

// How a run ends decides what its completion does with the file it leaves.
struct EndingCase {
    const char* name;
    const char* body; // the converter script; "$1" is the output file
    // True when the completion is expected to open the file.
    bool opened;      // else "Failed to download stream." is shown
};

void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

class EndingTest : public ConverterTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndingTest, OnlyASuccessfulRunOpensItsFile) {
    const QString output = In("trelvix.mp4");
    auto shell = Start(Script("ffmpeg", GetParam().body), {output});
    shell->file = FolderItem(output);
    int ended = 0;
    shell->OnRunEnded = [&] { ++ended; };
    ASSERT_TRUE(WaitUntil([&] { return shell->completions > 0; }));

    EXPECT_EQ(ended, 1);
    if (GetParam().opened) {
        EXPECT_EQ(ui.launched, QStringList{output});
        EXPECT_TRUE(ui.messages.isEmpty()) << ui.messages.join('|').toStdString();
    } else {
        EXPECT_EQ(ui.messages, QStringList{"Failed to download stream."});
        EXPECT_TRUE(ui.launched.isEmpty());
    }
    // Whatever the outcome, the file is left where it is.
    QFile written(output);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "part");
}

// Only exit status 0 opens the file. Status 1, death by SIGKILL, and a SIGINT from the script
// itself that the trap turns into exit 255 all show the failure message. A 255 that follows
// Shell::StopAll shows no message, as RunStoppedOnTheWayOutEndsTheActivityButOpensNothing expects.
INSTANTIATE_TEST_SUITE_P(
    Converter, EndingTest,
    ::testing::Values(
        EndingCase{"StatusZero", "printf 'part' > \"$1\"\nexit 0\n", true},
        EndingCase{"StatusOneAfterWritingPart",
                   "printf 'part' > \"$1\"\n"
                   "printf 'No space left on device\\nConversion failed!\\n' >&2\nexit 1\n",
                   false},
        EndingCase{"KilledAfterWritingPart", "printf 'part' > \"$1\"\nkill -KILL $$\n", false},
        EndingCase{"InterruptedFromElsewhere",
                   "trap 'exit 255' INT\nprintf 'part' > \"$1\"\nkill -INT $$\nsleep 5\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConverterTest, BytesStillHeldAtCompletionAreShown) {
    auto shell = std::make_shared<ProbeShell>();
    shell->Log = &log;
    // The trailing \xC3 opens a two-byte character, so it is held back and only "end" is shown.
    shell->HandleOutput("end\xC3");
    EXPECT_EQ(log.toPlainText(), QStringLiteral("end"));
    // At completion the held byte is flushed as one U+FFFD, and only then does the runner let go
    // of the log.
    shell->RaiseCompleted();
    EXPECT_EQ(log.toPlainText(), QStringLiteral("end\uFFFD"));
    EXPECT_TRUE(shell->Log.isNull());
}

TEST_F(ConverterTest, CompletionWithoutFileOnlyLetsGoOfTheLog) {
    int ended = 0;
    auto shell = Start(Script("ffmpeg", "exit 0\n"));
    shell->OnRunEnded = [&] { ++ended; };
    ASSERT_TRUE(WaitUntil([&] { return shell->completions > 0; }));
    // With no file set, the completion never calls OnRunEnded and neither opens nor reports
    // anything.
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_TRUE(ui.launched.isEmpty());
    EXPECT_TRUE(shell->Log.isNull());
}

TEST_F(ConverterTest, RunnerLivesUntilItsCompletionHasBeenDelivered) {
    // The 0.3 s sleep keeps the child running until after the block below has dropped the test's
    // only shared_ptr.
    const QString ffmpeg = Script("ffmpeg", "sleep 0.3\nprintf 'last words\\n'\n");
    int ended = 0;
    bool aliveAtCompletion = false;
    std::weak_ptr<ProbeShell> watch;
    {
        auto shell = Start(ffmpeg);
        shell->file = FolderItem(In("missing.mp4"));
        shell->OnRunEnded = [&] {
            ++ended;
            aliveAtCompletion = !watch.expired();
        };
        watch = shell;
    }
    // Once that pointer is gone, the runner is still alive until its completion has been
    // delivered.
    EXPECT_FALSE(watch.expired());
    ASSERT_TRUE(WaitUntil([&] { return ended > 0; }));
    EXPECT_TRUE(aliveAtCompletion);
    EXPECT_EQ(log.toPlainText(), "last words\n");
    // After delivery the runner is released and the weak pointer expires.
    EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }));
    EXPECT_EQ(ended, 1);
}

TEST_F(ConverterTest, RunnerRunsOnlyOnce) {
    auto shell = Run(Script("ffmpeg", "exit 0\n"));
    // A second Execute on a runner that has already run throws RuntimeException.
    EXPECT_THROW(shell->Execute(In("ffmpeg"), {}), RuntimeException);
    auto synchronous = std::make_shared<ProbeShell>();
    synchronous->Mode = 0;
    // A runner in Mode 0 throws from Execute as well; neither call leads to a completion.
    EXPECT_THROW(synchronous->Execute(In("ffmpeg"), {}), RuntimeException);
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(shell->completions, 1);
    EXPECT_EQ(synchronous->completions, 0);
}

TEST_F(ConverterTest, StopAllAsksThenKills) {
    // Reads one line, prints "ready", waits for one byte, then creates the file named by $1 and
    // exits with status 255.
    const QString polite = Script("polite", "read -r answer\n"
                                            "printf 'ready\\n'\n"
                                            "head -c 1 > /dev/null\n"
                                            "printf 'stopped\\n'\n"
                                            ": > \"$1\"\n"
                                            "exit 255\n");
    // Redirects its standard input from /dev/null, so a byte written there never reaches it; it
    // loops until it is killed.
    const QString stubborn = Script("stubborn", "printf 'ready\\n'\n"
                                                "exec 0< /dev/null\n"
                                                "while :; do sleep 0.05; done\n");
    QPlainTextEdit otherLog;
    auto first = Start(polite, {In("stopped")});
    auto second = std::make_shared<ProbeShell>();
    second->Log = &otherLog;
    second->Execute(stubborn, {});
    ASSERT_TRUE(WaitUntil([&] {
        return log.toPlainText().contains(QLatin1String("ready")) &&
               otherLog.toPlainText().contains(QLatin1String("ready"));
    }));

    // Waits up to 1000 ms for the children to end; the stubborn one has to be killed.
    Shell::StopAll(1000);

    // Both have ended and both completions have been delivered before StopAll returned.
    EXPECT_FALSE(first->IsRunning());
    EXPECT_FALSE(second->IsRunning());
    EXPECT_EQ(first->completions, 1);
    EXPECT_EQ(second->completions, 1);
    EXPECT_TRUE(QFile::exists(In("stopped")));
    EXPECT_EQ(log.toPlainText(), "ready\nstopped\n");
    // After this pause each runner still has exactly one completion, so nothing was delivered
    // twice.
    WaitUntil([] { return false; }, 200);
    EXPECT_EQ(first->completions, 1);
    EXPECT_EQ(second->completions, 1);
}
} // namespace

namespace {
TEST_F(ConverterTest, RunStoppedOnTheWayOutEndsTheActivityButOpensNothing) {
    const QString output = In("partial.mp4");
    // Writes the output file first and then, like the polite script, waits for one byte on
    // standard input before exiting with status 255.
    const QString script = Script(
        "writer",
        "echo data > \"$1\"\nread -r answer\nprintf 'ready\\n'\nhead -c 1 > /dev/null\nexit 255\n");
    auto shell = Start(script, {output});
    shell->file = FolderItem(output);
    int activityEnded = 0;
    shell->OnRunEnded = [&] { ++activityEnded; };
    ASSERT_TRUE(WaitUntil([&] { return log.toPlainText().contains(QLatin1String("ready")); }));

    Shell::StopAll(1000);

    EXPECT_EQ(shell->completions, 1);
    EXPECT_EQ(activityEnded, 1);
    // A run stopped by Shell::StopAll keeps its partial file, opens nothing and shows no message,
    // yet OnRunEnded is still called once.
    EXPECT_TRUE(QFile::exists(output));
    EXPECT_TRUE(ui.launched.isEmpty());
    EXPECT_TRUE(ui.messages.isEmpty());
    EXPECT_FALSE(shell->file.has_value());
}
} // namespace
