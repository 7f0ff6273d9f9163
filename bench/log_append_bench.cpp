// How appending ffmpeg's output to the log area scales as the log grows.
//
// 1. 200,000 progress lines, one chunk each, through the runner's own output handling into a
//    shown QPlainTextEdit, with the event loop run after every chunk (layout and painting
//    included): time per append in the first and the last tenth, and the longest event-loop
//    turn.
// 2. The same 200,000 lines written by a real child process (/bin/sh) and read through the
//    runner: total time, number of output events, and the longest gap between the ticks of a
//    5 ms timer, which shows how long the event loop was kept busy at a stretch.

#include "RecordingUserInterface.h"
#include "converter/MyShell.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr int Lines = 200000;

// Opens HandleOutput to direct calls and counts how often Event_DataAvailable fires, passing each
// call on to the base unchanged.
class BenchShell : public MyShell {
public:
    using MyShell::HandleOutput;
    int events = 0;

protected:
    void Event_DataAvailable() override {
        ++events;
        MyShell::Event_DataAvailable();
    }
};

// Builds one progress line ending in a carriage return, not a newline; i counts reports of 40 ms
// each, so i = 9000 gives centis 36000, s 360 and time=00:06:00.00.
QByteArray ProgressLine(int i) {
    const int centis = i * 4; // 40 ms of video per report
    const int s = centis / 100;
    return QByteArrayLiteral("frame=") + QByteArray::number(i).rightJustified(6, ' ') +
           " fps= 50 q=-1.0 size=" + QByteArray::number(i * 12).rightJustified(9, ' ') +
           "kB time=" + QByteArray::number(s / 3600).rightJustified(2, '0') + ':' +
           QByteArray::number(s / 60 % 60).rightJustified(2, '0') + ':' +
           QByteArray::number(s % 60).rightJustified(2, '0') + '.' +
           QByteArray::number(centis % 100).rightJustified(2, '0') +
           " bitrate=2400.0kbits/s speed=12.3x    \r";
}

// Reads VmRSS in kB by skipping the six characters of "VmRSS:" and taking the first word; returns
// -1 if the file can't be opened or has no such line.
long ResidentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void DirectAppends(bool undo) {
    QPlainTextEdit log;
    // main runs this with undo/redo on and then off, so the two outputs show what the document's
    // undo history adds per append.
    log.document()->setUndoRedoEnabled(undo);
    log.setReadOnly(true);
    log.resize(640, 300);
    log.show();
    QApplication::processEvents();

    auto shell = std::make_shared<BenchShell>();
    shell->Log = &log;
    // All chunks are built before the clock starts, so formatting the lines is not part of any
    // timing.
    std::vector<QByteArray> chunks;
    chunks.reserve(Lines);
    for (int i = 0; i < Lines; ++i)
        chunks.push_back(ProgressLine(i));

    const long rssBefore = ResidentKilobytes();
    const int tenth = Lines / 10;
    qint64 firstNs = 0, lastNs = 0;
    std::vector<qint64> turns(Lines), appends(Lines);
    QElapsedTimer total;
    total.start();
    for (int i = 0; i < Lines; ++i) {
        QElapsedTimer t;
        t.start();
        // appendNs covers the handler alone; turns[i] below also covers the events processEvents
        // handles after it, such as layout and painting.
        shell->HandleOutput(chunks[i]);
        const qint64 appendNs = t.nsecsElapsed();
        appends[i] = appendNs;
        QApplication::processEvents();
        turns[i] = t.nsecsElapsed();
        if (i < tenth)
            firstNs += appendNs;
        else if (i >= Lines - tenth)
            lastNs += appendNs;
    }
    // Mean microseconds per append, each over 20,000 lines (Lines / 10).
    const double first = firstNs / 1000.0 / tenth;
    const double last = lastNs / 1000.0 / tenth;
    std::printf("direct appends (undo/redo %s): %d lines in %.2f s\n", undo ? "on " : "off", Lines,
                total.nsecsElapsed() / 1e9);
    std::printf(
        "  per append, mean: first tenth %.2f us, last tenth %.2f us, ratio %.2f (limit 1.5)\n",
        first, last, last / first);
    // Median of the tenth starting at from, taken on a copy so that appends keeps line order for
    // the five-longest report.
    const auto median = [&](int from) {
        std::vector<qint64> part(appends.begin() + from, appends.begin() + from + tenth);
        std::nth_element(part.begin(), part.begin() + tenth / 2, part.end());
        return part[tenth / 2] / 1000.0;
    };
    const double firstMedian = median(0), lastMedian = median(Lines - tenth);
    std::printf("  per append, median: first tenth %.2f us, last tenth %.2f us, ratio %.2f\n",
                firstMedian, lastMedian, lastMedian / firstMedian);
    // The five longest turns, with how much of each the append itself took.
    std::vector<int> order(Lines);
    for (int i = 0; i < Lines; ++i)
        order[i] = i;
    // Sorts indices rather than turns, so each of the five can still be matched with its append
    // time and line number.
    std::partial_sort(order.begin(), order.begin() + 5, order.end(),
                      [&](int a, int b) { return turns[a] > turns[b]; });
    std::printf("  longest event-loop turns (append + events, limit 50 ms):");
    for (int k = 0; k < 5; ++k)
        std::printf(" %.1f ms (append %.1f) at line %d;", turns[order[k]] / 1e6,
                    appends[order[k]] / 1e6, order[k]);
    // Reorders turns in place, so it must come after the report above that reads turns by line
    // index; 200000 * 999 / 1000 gives index 199800.
    std::nth_element(turns.begin(), turns.begin() + Lines * 999 / 1000, turns.end());
    std::printf("\n  99.9th percentile turn %.2f ms\n", turns[Lines * 999 / 1000] / 1e6);
    std::printf("  lines in log %d, Position %.2f s, resident memory +%ld kB\n",
                log.document()->blockCount(), shell->Position, ResidentKilobytes() - rssBefore);
}

void ChildProcess() {
    QTemporaryDir folder;
    const QString script = QDir(folder.path()).filePath(QStringLiteral("ffmpeg"));
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    // The script prints a Duration line and then Lines progress lines to stderr, each ending in \r
    // as ProgressLine's lines do.
    f.write(
        "#!/bin/sh\n"
        "printf '  Duration: 02:13:20.00, start: 0.000000, bitrate: 2400 kb/s\\n' >&2\n"
        "i=0\n"
        "while [ $i -lt " +
        QByteArray::number(Lines) +
        " ]; do\n"
        "  printf 'frame=%6d fps= 50 q=-1.0 size=%9dkB time=00:00:%02d.00 bitrate=2400.0kbits/s "
        "speed=12.3x    \\r' $i $i $((i % 60)) >&2\n"
        "  i=$((i + 1))\n"
        "done\n");
    f.close();
    // Sets the owner execute bit, so the script file can be run as a program.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QPlainTextEdit log;
    log.setReadOnly(true);
    log.resize(640, 300);
    log.show();
    QApplication::processEvents();

    QElapsedTimer sinceTick;
    qint64 longestGapNs = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // Each tick keeps the largest time since the previous tick; a tick held back by a long handler
    // shows as a gap well above 5 ms.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    int completions = 0;
    std::weak_ptr<BenchShell> watch;
    QElapsedTimer total;
    total.start();
    {
        auto shell = std::make_shared<BenchShell>();
        shell->Log = &log;
        shell->file = FolderItem(QDir(folder.path()).filePath(QStringLiteral("none.mp4")));
        shell->OnRunEnded = [&] { ++completions; };
        watch = shell;
        shell->Execute(script, {});
        // Started only after Execute returns, so starting the child is outside the measured gaps.
        sinceTick.start();
        ticker.start();
        // Waits ten minutes at most; if OnRunEnded never fires, the loop still ends and the
        // figures are printed.
        const QDeadlineTimer deadline(600000);
        while (completions == 0 && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        std::printf("child process: %d lines in %.2f s, %d output events, Duration %.2f s\n",
                    log.document()->blockCount() - 1, total.nsecsElapsed() / 1e9, shell->events,
                    shell->Duration);
    }
    std::printf("  longest gap between 5 ms timer ticks: %.2f ms (limit 50)\n", longestGapNs / 1e6);
}
} // namespace

int main(int argc, char** argv) {
    // Set unconditionally, so the widgets can be shown without a display server.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    RecordingUserInterface quiet; // the run's end reports a missing file: no dialog here
    ScopedUserInterface installed(quiet);
    DirectAppends(true);
    DirectAppends(false);
    ChildProcess();
    return 0;
}
