// What the program costs on top of ffmpeg for one whole download.
//
// A stream of about a minute (HLS, one-second segments, made with ffmpeg) is served by a
// loopback site at a steady rate, so that copying it takes about ten seconds. Runs alternate:
// the program (from pressing "Start Download" to the runner's completion event, seen as the
// output file being opened) and bare ffmpeg started directly with the same eleven arguments.
// Printed per run and as medians:
// - wall time, and the ratio program / bare (the program may add at most 5 %);
// - the program's own processor time per download (user + system of this process) beside
//   ffmpeg's (its child's);
// - memory: resident size before the run, the peak during it and the growth it left behind;
// - what the window did meanwhile: log appends, repaint passes and status timer ticks.
//
// The site runs in a child process of its own, forked before any thread exists, so that the
// processor time of this process is the program's alone and not the server's.
//
// Usage: download_bench [runs of each kind, default 5] [seconds of stream, default 60]
//                       [seconds a copy should take, default 10]

#include "HlsStream.h"
#include "RecordingUserInterface.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "mainwindow/ConverterArguments.h"
#include "mainwindow/MainWindow.h"
#include "settings/Pref.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
// ---- the site, in a process of its own --------------------------------------------------

bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c;
    while (true) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

void WriteLine(int fd, const std::string& line) {
    const std::string all = line + '\n';
    size_t done = 0;
    while (done < all.size()) {
        const ssize_t n = ::write(fd, all.data() + done, all.size() - done);
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

// Reads "folder<TAB>bytesPerSecond", serves the folder under /hls/ at that rate, answers the
// port, and serves until the other end of `in` closes.
int RunSite(int in, int out) {
    std::string line;
    if (!ReadLine(in, line))
        return 1;
    const size_t tab = line.find('\t');
    const QString folder = QString::fromStdString(line.substr(0, tab));
    const qint64 rate = std::stoll(line.substr(tab + 1));
    TestSite site;
    site.ServeFolder(QStringLiteral("/hls/"), folder, rate);
    WriteLine(out, std::to_string(site.Port()));
    while (ReadLine(in, line)) {
    }
    return 0;
}

// ---- measuring ----------------------------------------------------------------------------

double Seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double CpuSeconds(int who) {
    rusage r{};
    ::getrusage(who, &r);
    return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long StatusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts the peak resident size (VmHWM) afresh from the current size.
bool ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

qint64 FolderBytes(const QString& folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

struct Run {
    double wall = 0;       // s
    double ownCpu = 0;     // s, this process (the program), user + system
    double ownMainCpu = 0; // s, of which on the main thread
    double ffmpegCpu = 0;  // s, the converter
    double clickCpu = 0;   // s, of ownCpu: the button's handler (log-in, playlist, start)
    double clickWall = 0;  // s, the button's handler
    long rssBeforeKb = 0;
    long peakKb = 0;
    long rssAfterKb = 0;
    qint64 outputBytes = 0;
    int appends = 0;  // changes of the log area's text
    int logLines = 0; // lines the run added to the log area
    int repaints = 0; // the window's repaint passes (update requests)
    int ticks = 0;    // status timer ticks
    bool ok = false;
};

// Counts the window's repaint passes: one update request for each pass that paints whatever
// became dirty since the last one.
class RepaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename Field> std::vector<double> Column(const std::vector<Run>& runs, Field f) {
    std::vector<double> out;
    for (const Run& r : runs)
        out.push_back(double(f(r)));
    return out;
}

// Runs the event loop until `condition` holds, sleeping while there is nothing to do (no
// polling of our own, which would count as the program's processor time); false after
// `timeoutMs`.
template <typename Condition> bool Await(Condition condition, int timeoutMs) {
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
    deadline.start(timeoutMs);
    while (!condition() && !expired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return condition();
}

class Bench {
public:
    Bench(QString folder, QString streamURL, QString host)
        : folder_(std::move(folder)), streamURL_(std::move(streamURL)), host_(std::move(host)) {}

    void Open() {
        window_ = MainWindow::Instance();
        window_->SiteHost = host_;
        window_->iPassword()->setText(QStringLiteral("secret"));
        window_->iUsername()->setText(QStringLiteral("alice"));
        window_->iToolPath()->setText(HlsStream::Ffmpeg());
        window_->installEventFilter(&repaints_);
        QObject::connect(window_->Log()->document(), &QTextDocument::contentsChanged,
                         [this] { ++appends_; });
        QObject::connect(window_->findChild<QTimer*>(QStringLiteral("StatusTimer")),
                         &QTimer::timeout, [this] { ++ticks_; });
        QCoreApplication::processEvents();
    }

    Run Program(const QString& name) {
        const QString output = QDir(folder_).filePath(name);
        window_->iSavePath()->setText(output);
        ui_.launched.clear();
        ui_.messages.clear();
        QCoreApplication::processEvents();

        Run r;
        appends_ = repaints_.count = ticks_ = 0;
        const int lines0 = window_->Log()->document()->blockCount();
        r.rssBeforeKb = StatusKilobytes("VmRSS");
        const bool peakReset = ResetPeak();
        const double self0 = CpuSeconds(RUSAGE_SELF);
        const double main0 = CpuSeconds(RUSAGE_THREAD);
        const double children0 = CpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer clock;
        clock.start();

        window_->StartButton()->click();
        r.clickCpu = CpuSeconds(RUSAGE_SELF) - self0;
        r.clickWall = clock.nsecsElapsed() / 1e9;
        const bool opened = Await([&] { return ui_.launched.contains(output); }, 300000);

        r.wall = clock.nsecsElapsed() / 1e9;
        r.ownCpu = CpuSeconds(RUSAGE_SELF) - self0;
        r.ownMainCpu = CpuSeconds(RUSAGE_THREAD) - main0;
        r.ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - children0;
        r.peakKb = peakReset ? StatusKilobytes("VmHWM") : -1;
        r.rssAfterKb = StatusKilobytes("VmRSS");
        r.appends = appends_;
        r.repaints = repaints_.count;
        r.ticks = ticks_;
        r.logLines = window_->Log()->document()->blockCount() - lines0;

        // The window's end-of-run tick, outside the measured span: the next run starts idle.
        QLabel* info = window_->findChild<QLabel*>(QStringLiteral("Info"));
        const bool idle = Await(
            [&] {
                return info->text() == QLatin1String("Fertig.") &&
                       window_->StartButton()->isEnabled();
            },
            10000);
        r.outputBytes = QFileInfo(output).size();
        r.ok = opened && idle && ui_.messages.isEmpty() && r.outputBytes > 0;
        if (!ui_.messages.isEmpty())
            std::printf("  messages: %s\n", qPrintable(ui_.messages.join(QLatin1Char('|'))));
        QFile::remove(output);
        return r;
    }

    // ffmpeg alone, with the same arguments, its output to /dev/null, waited for directly.
    Run Bare(const QString& name) {
        const QString output = QDir(folder_).filePath(name);
        const QStringList args = ConverterArguments(streamURL_, output);
        std::vector<QByteArray> storage{QFile::encodeName(HlsStream::Ffmpeg())};
        for (const QString& a : args)
            storage.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);

        Run r;
        r.rssBeforeKb = r.rssAfterKb = StatusKilobytes("VmRSS");
        const double self0 = CpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        rusage child{};
        if (spawned == 0)
            ::wait4(pid, &status, 0, &child);
        r.wall = clock.nsecsElapsed() / 1e9;
        r.ownCpu = CpuSeconds(RUSAGE_SELF) - self0;
        r.ffmpegCpu = Seconds(child.ru_utime) + Seconds(child.ru_stime);
        r.outputBytes = QFileInfo(output).size();
        r.ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.outputBytes > 0;
        QFile::remove(output);
        return r;
    }

private:
    QString folder_;
    QString streamURL_;
    QString host_;
    RecordingUserInterface ui_;
    ScopedUserInterface installed_{ui_};
    MainWindow* window_ = nullptr;
    RepaintCounter repaints_;
    int appends_ = 0;
    int ticks_ = 0;
};

void PrintProgram(int i, const Run& r) {
    std::printf("  program %d: wall %7.3f s (button %5.3f)  own cpu %6.3f s (main thread %6.3f, "
                "button %6.3f)  ffmpeg cpu %6.3f s  rss %6ld kB  peak %6ld kB  after %6ld kB  out "
                "%lld B%s\n",
                i, r.wall, r.clickWall, r.ownCpu, r.ownMainCpu, r.clickCpu, r.ffmpegCpu,
                r.rssBeforeKb, r.peakKb, r.rssAfterKb, static_cast<long long>(r.outputBytes),
                r.ok ? "" : "  FAILED");
    std::printf("            log appends %d (%d lines), window repaints %d, status ticks %d\n",
                r.appends, r.logLines, r.repaints, r.ticks);
}

void PrintBare(int i, const Run& r) {
    std::printf("  bare    %d: wall %7.3f s                own cpu %6.3f s (waiting)"
                "                     ffmpeg cpu %6.3f s  out %lld B%s\n",
                i, r.wall, r.ownCpu, r.ffmpegCpu, static_cast<long long>(r.outputBytes),
                r.ok ? "" : "  FAILED");
}
} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int streamSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
    const double copySeconds = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 10.0;

    int toSite[2], fromSite[2];
    if (::pipe(toSite) != 0 || ::pipe(fromSite) != 0)
        return 2;
    const pid_t sitePid = ::fork();
    if (sitePid < 0)
        return 2;
    if (sitePid == 0) {
        ::close(toSite[1]);
        ::close(fromSite[0]);
        ::_exit(RunSite(toSite[0], fromSite[1]));
    }
    ::close(toSite[0]);
    ::close(fromSite[1]);
    ::fcntl(toSite[1], F_SETFD, FD_CLOEXEC); // no ffmpeg may keep the site alive
    ::fcntl(fromSite[0], F_SETFD, FD_CLOEXEC);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/trelvix-bench-home-XXXXXX"));
    if (!home.isValid())
        return 2;
    TestEnvironment::UsePrivateHome(home.path());
    // QT_QPA_PLATFORM=xcb under Xvfb measures real X11 painting.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QApplication app(argc, argv);
    if (HlsStream::Ffmpeg().isEmpty()) {
        std::printf("ffmpeg is not installed\n");
        return 2;
    }
    const QString hls = home.path() + QStringLiteral("/hls");
    QElapsedTimer making;
    making.start();
    if (!HlsStream::Make(hls, streamSeconds)) {
        std::printf("making the stream failed\n");
        return 2;
    }
    const qint64 streamBytes = FolderBytes(hls);
    // ffmpeg fetches the next segment while the current one still arrives (two connections at
    // once), so each connection gets half of the time.
    const qint64 rate = qint64(double(streamBytes) / copySeconds / 2);
    WriteLine(toSite[1], hls.toStdString() + '\t' + std::to_string(rate));
    std::string portLine;
    if (!ReadLine(fromSite[0], portLine))
        return 2;
    const QString host = QStringLiteral("127.0.0.1:") + QString::fromStdString(portLine);
    const QString streamURL = QStringLiteral("http://%1/hls/720p.m3u8").arg(host);
    std::printf(
        "stream: %d s, %lld bytes in %lld files (made in %.1f s); served at %lld B/s a connection "
        "(aimed at %.0f s a copy)\n",
        streamSeconds, static_cast<long long>(streamBytes),
        static_cast<long long>(QDir(hls).entryList(QDir::Files).size()), making.elapsed() / 1000.0,
        static_cast<long long>(rate), copySeconds);

    Pref::Init();
    const QString outputs = home.path() + QStringLiteral("/out");
    QDir().mkpath(outputs);
    long startRss = 0, startPeak = 0;
    std::vector<Run> program, bare;
    {
        Bench bench(outputs, streamURL, host);
        bench.Open();
        startRss = StatusKilobytes("VmRSS");
        startPeak = StatusKilobytes("VmHWM");
        std::printf("window open: rss %ld kB, peak so far %ld kB\n", startRss, startPeak);

        std::printf("warm-up (not counted):\n");
        PrintProgram(0, bench.Program(QStringLiteral("warm-program.mp4")));
        PrintBare(0, bench.Bare(QStringLiteral("warm-bare.mp4")));
        std::printf("runs:\n");
        for (int i = 1; i <= runs; ++i) {
            program.push_back(bench.Program(QStringLiteral("program-%1.mp4").arg(i)));
            PrintProgram(i, program.back());
            bare.push_back(bench.Bare(QStringLiteral("bare-%1.mp4").arg(i)));
            PrintBare(i, bare.back());
        }

        const double pWall = Median(Column(program, [](const Run& r) { return r.wall; }));
        const double bWall = Median(Column(bare, [](const Run& r) { return r.wall; }));
        std::vector<double> ratios;
        for (size_t i = 0; i < program.size(); ++i)
            ratios.push_back(program[i].wall / bare[i].wall);
        const double ownCpu = Median(Column(program, [](const Run& r) { return r.ownCpu; }));
        const double ownMain = Median(Column(program, [](const Run& r) { return r.ownMainCpu; }));
        const double pFfmpeg = Median(Column(program, [](const Run& r) { return r.ffmpegCpu; }));
        const double bFfmpeg = Median(Column(bare, [](const Run& r) { return r.ffmpegCpu; }));
        const double peak = Median(Column(program, [](const Run& r) { return r.peakKb; }));
        double maxPeak = 0;
        for (const Run& r : program)
            maxPeak = std::max(maxPeak, double(r.peakKb));
        const double growth =
            Median(Column(program, [](const Run& r) { return double(r.peakKb - r.rssBeforeKb); }));
        const double left = Median(
            Column(program, [](const Run& r) { return double(r.rssAfterKb - r.rssBeforeKb); }));

        std::printf("medians over %d runs of each:\n", runs);
        std::printf("  wall: program %.3f s, bare ffmpeg %.3f s, ratio of medians %.4f, median of "
                    "paired ratios %.4f (limit 1.05)\n",
                    pWall, bWall, pWall / bWall, Median(ratios));
        std::printf("  cpu per download: program's own %.4f s (main thread %.4f s); ffmpeg under "
                    "the program %.4f s, bare %.4f s\n",
                    ownCpu, ownMain, pFfmpeg, bFfmpeg);
        std::printf("  memory: peak during a download %.0f kB (largest %.0f kB); growth over the "
                    "rss before it %.0f kB at the peak, %.0f kB left after it\n",
                    peak, maxPeak, growth, left);
        std::printf("  rss after all runs %ld kB (window open: %ld kB)\n", StatusKilobytes("VmRSS"),
                    startRss);
        delete MainWindow::ExistingInstance();
    }

    ::close(toSite[1]);
    int status = 0;
    ::waitpid(sitePid, &status, 0);
    ::close(fromSite[0]);
    return 0;
}
