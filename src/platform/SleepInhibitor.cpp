#include "platform/SleepInhibitor.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

namespace {
const char* const LoginService = "org.freedesktop.login1";
const char* const LoginPath = "/org/freedesktop/login1";
const char* const LoginManager = "org.freedesktop.login1.Manager";
const char* const StandardSystemBus = "unix:path=/var/run/dbus/system_bus_socket";
// A bus that has stopped answering must not keep a lock pending for long.
constexpr int AnswerLimitMs = 3000;

QByteArray SystemBusAddress() {
    const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? QByteArray(StandardSystemBus) : address;
}

// The monotonic clock in microseconds, as sd-bus gives its time-outs.
uint64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}
} // namespace

const QString SleepInhibitor::ApplicationName = QStringLiteral("Trelvix Downloader");

std::shared_ptr<SleepInhibitor> SleepInhibitor::Begin(const QString& why) {
    std::shared_ptr<SleepInhibitor> lock(new SleepInhibitor());
    if (!lock->Ask(why))
        return nullptr;
    return lock;
}

bool SleepInhibitor::Ask(const QString& why) {
    const QByteArray address = SystemBusAddress();
    const QByteArray who = ApplicationName.toUtf8();
    const QByteArray reason = why.toUtf8();
    const auto onAnswer = [](sd_bus_message* answer, void* lock, sd_bus_error*) {
        static_cast<SleepInhibitor*>(lock)->TakeAnswer(answer);
        return 0;
    };
    // sd_bus_start only opens the socket; the handshake and the bus's greeting go on from the
    // event loop, and the call waits in the bus's queue until they are done.
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.constData()) < 0 ||
        sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_negotiate_fds(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0 ||
        sd_bus_call_method_async(bus_, &call_, LoginService, LoginPath, LoginManager, "Inhibit",
                                 onAnswer, this, "ssss", "sleep", who.constData(),
                                 reason.constData(), "block") < 0)
        return false;
    const int fd = sd_bus_get_fd(bus_);
    if (fd < 0)
        return false;
    deadline_ = QDeadlineTimer(AnswerLimitMs);
    readable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    wakeUp_ = std::make_unique<QTimer>();
    wakeUp_->setSingleShot(true);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, [this] { Process(); });
    QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { Process(); });
    QObject::connect(wakeUp_.get(), &QTimer::timeout, [this] { Process(); });
    Watch();
    return Pending();
}

void SleepInhibitor::TakeAnswer(sd_bus_message* answer) {
    answered_ = true;
    int fd = -1;
    if (sd_bus_message_is_method_error(answer, nullptr) ||
        sd_bus_message_read(answer, "h", &fd) <= 0)
        return;
    // The answer owns its descriptor and closes it with the bus. The copy is not inherited by
    // child processes (the converter), or the lock would outlive End.
    descriptor_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

void SleepInhibitor::Process() {
    for (;;) {
        const int progress = sd_bus_process(bus_, nullptr);
        if (progress < 0 || answered_) {
            CloseBus();
            return;
        }
        if (progress == 0)
            break;
    }
    if (deadline_.hasExpired()) {
        CloseBus();
        return;
    }
    Watch();
}

// Waits for what the bus waits for: its socket, its own time-outs, and the end of the time
// given to the whole exchange.
void SleepInhibitor::Watch() {
    const int events = sd_bus_get_events(bus_);
    uint64_t until = 0;
    if (events < 0 || sd_bus_get_timeout(bus_, &until) < 0) {
        CloseBus();
        return;
    }
    readable_->setEnabled(events & POLLIN);
    writable_->setEnabled(events & POLLOUT);
    qint64 waitMs = deadline_.remainingTime();
    if (until != UINT64_MAX) {
        const uint64_t now = MonotonicMicroseconds();
        waitMs = std::min<qint64>(waitMs, until > now ? qint64((until - now + 999) / 1000) : 0);
    }
    wakeUp_->start(int(waitMs));
}

// Closing the bus drops whatever it has queued, a late answer with its descriptor included.
void SleepInhibitor::CloseBus() {
    if (readable_)
        readable_->setEnabled(false);
    if (writable_)
        writable_->setEnabled(false);
    if (wakeUp_)
        wakeUp_->stop();
    call_ = sd_bus_slot_unref(call_);
    bus_ = sd_bus_close_unref(bus_);
}

SleepInhibitor::~SleepInhibitor() {
    End();
}

void SleepInhibitor::End() {
    CloseBus();
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}
