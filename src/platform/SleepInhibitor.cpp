#include "platform/SleepInhibitor.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QVariant>
#include <fcntl.h>

namespace {
const QString LoginService = QStringLiteral("org.freedesktop.login1");
const QString LoginPath = QStringLiteral("/org/freedesktop/login1");
const QString LoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString StandardSystemBus = QStringLiteral("unix:path=/var/run/dbus/system_bus_socket");
// A bus that has stopped answering must not hold up the program for long.
constexpr int CallTimeoutMs = 3000;

QString SystemBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return address.isEmpty() ? StandardSystemBus : address;
}

// A connection of its own, so that the address is read anew each time and nothing of it
// stays behind after the call.
class PrivateSystemBus {
public:
    PrivateSystemBus()
        : name_(QStringLiteral("trelvix-sleep-inhibitor-%1").arg(counter_.fetchAndAddRelaxed(1))),
          connection_(QDBusConnection::connectToBus(SystemBusAddress(), name_)) {}
    ~PrivateSystemBus() { QDBusConnection::disconnectFromBus(name_); }
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    QDBusConnection& Connection() { return connection_; }

private:
    static QAtomicInt counter_;
    QString name_;
    QDBusConnection connection_;
};

QAtomicInt PrivateSystemBus::counter_;
} // namespace

const QString SleepInhibitor::ApplicationName = QStringLiteral("Trelvix Downloader");

std::shared_ptr<SleepInhibitor> SleepInhibitor::Begin(const QString& why) {
    PrivateSystemBus bus;
    if (!bus.Connection().isConnected() ||
        !(bus.Connection().connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return nullptr;
    QDBusMessage call = QDBusMessage::createMethodCall(LoginService, LoginPath, LoginManager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << ApplicationName << why << QStringLiteral("block");
    const QDBusMessage reply = bus.Connection().call(call, QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return nullptr;
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid())
        return nullptr;
    // Child processes (the converter) must not inherit the lock, or it would outlive End.
    const int fd = descriptor.fileDescriptor();
    const int flags = fcntl(fd, F_GETFD);
    if (flags == -1 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == -1)
        return nullptr;
    return std::shared_ptr<SleepInhibitor>(new SleepInhibitor(descriptor));
}

SleepInhibitor::SleepInhibitor(QDBusUnixFileDescriptor descriptor)
    : descriptor_(std::move(descriptor)) {}

SleepInhibitor::~SleepInhibitor() = default;

// The descriptor closes when its last copy goes; this object holds the only one.
void SleepInhibitor::End() {
    descriptor_ = QDBusUnixFileDescriptor();
}
