// How much time the rest of the application gets while a transfer waits: a 1 ms timer ticks
// while the HTTP client fetches a body that a loopback server trickles out over about 2 s.
// Prints the longest and the 99th-percentile gap between ticks (the longest should stay
// below 20 ms), with YieldTime on, and for comparison with it off and with no transfer at all
// (the noise floor of the machine: the event loop alone for 2 s).

#include "TestSite.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
struct Figures {
    int rc = -1;
    qint64 bytes = 0;
    double seconds = 0;
    size_t ticks = 0;
    double longestGapMs = 0;
    double longestGapAtS = 0;
    double p99GapMs = 0;
};

enum class Mode { Yielding, Blocking, Idle };

Figures Measure(const TestSite& site, Mode mode) {
    HttpClient client;
    client.YieldTime(mode == Mode::Yielding);
    client.OptionURL(site.URL(QStringLiteral("/slow")));
    client.CollectOutputData(true);

    QElapsedTimer clock;
    std::vector<qint64> tickTimes;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { tickTimes.push_back(clock.nsecsElapsed()); });
    timer.start(1);

    clock.start();
    Figures f;
    if (mode == Mode::Idle) {
        QEventLoop idle;
        QTimer::singleShot(2000, &idle, &QEventLoop::quit);
        idle.exec();
        f.rc = 0;
    } else {
        f.rc = client.Perform();
    }
    const qint64 end = clock.nsecsElapsed();
    timer.stop();
    f.bytes = client.OutputData().size();
    f.seconds = end / 1e9;
    f.ticks = tickTimes.size();

    // Gaps from the start to the first tick, between ticks, and from the last tick to the end.
    std::vector<double> gaps;
    qint64 previous = 0;
    tickTimes.push_back(end);
    for (qint64 t : tickTimes) {
        gaps.push_back((t - previous) / 1e6);
        if (gaps.back() > f.longestGapMs) {
            f.longestGapMs = gaps.back();
            f.longestGapAtS = previous / 1e9;
        }
        previous = t;
    }
    std::sort(gaps.begin(), gaps.end());
    f.p99GapMs = gaps[std::min(gaps.size() - 1, size_t(gaps.size() * 0.99))];
    return f;
}

void Print(const char* mode, const Figures& f) {
    std::printf("%-9s %4d %8lld %7.2f %6zu %14.2f %8.3f %12.2f\n", mode, f.rc,
                static_cast<long long>(f.bytes), f.seconds, f.ticks, f.longestGapMs,
                f.longestGapAtS, f.p99GapMs);
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestSite site;
    // 100 kB at 50 kB/s: about 2 s, in pieces every 20 ms.
    site.SetRoute(QStringLiteral("/slow"),
                  TestSite::Answer::Trickle(QByteArray(100000, 'v'), 50000));

    std::printf("%-9s %4s %8s %7s %6s %14s %8s %12s\n", "mode", "rc", "bytes", "secs", "ticks",
                "longest gap ms", "at s", "p99 gap ms");
    Print("idle", Measure(site, Mode::Idle));
    double worstYielding = 0;
    for (int round = 0; round < 5; ++round) {
        const Figures f = Measure(site, Mode::Yielding);
        worstYielding = std::max(worstYielding, f.longestGapMs);
        Print("yielding", f);
    }
    Print("blocking", Measure(site, Mode::Blocking));
    std::printf("longest gap between 1 ms ticks while yielding: %.2f ms (%s 20 ms)\n",
                worstYielding, worstYielding < 20 ? "below" : "NOT below");
    return worstYielding < 20 ? 0 : 1;
}
