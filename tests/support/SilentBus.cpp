/*
 * Binds a nonblocking Unix stream socket in a fresh temporary folder, listens, and only then
 * points DBUS_SYSTEM_BUS_ADDRESS at it. No byte is ever read or written: connections are accepted
 * into accepted_ only when Connections or ClosedConnections asks, then counted or probed for
 * hang-up, and the destructor closes every descriptor.
 */
#include "SilentBus.h"

#include <QDir>
#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

SilentBus::SilentBus() : dir_(QDir::tempPath() + QStringLiteral("/trelvix-silent-XXXXXX")) {
    if (!dir_.isValid())
        return;
    const QByteArray path = dir_.filePath(QStringLiteral("bus")).toUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, which the zeroed address supplies, so a path of
    // its full length or longer is refused.
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 16) != 0) {
        ::close(fd);
        return;
    }
    listener_ = fd;
    // Set last, so any early return leaves the system bus variable untouched and Problem reports
    // that the socket does not listen.
    systemBus_.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path);
}

QString SilentBus::Problem() const {
    if (!session_.Running())
        return QStringLiteral("no session bus: ") + session_.Problem();
    return listener_ < 0 ? QStringLiteral("the silent socket does not listen") : QString();
}

SilentBus::~SilentBus() {
    for (const int fd : accepted_)
        ::close(fd);
    if (listener_ >= 0)
        ::close(listener_);
}

// Connections wait in the listening socket's queue until taken here; the other side sees them
// connected either way.
void SilentBus::AcceptWaiting() {
    if (listener_ < 0)
        return;
    // The listener is nonblocking, so accept4 returns -1 once the queue is empty and the loop
    // ends.
    for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        accepted_.push_back(fd);
}

int SilentBus::Connections() {
    AcceptWaiting();
    return int(accepted_.size());
}

int SilentBus::ClosedConnections() {
    AcceptWaiting();
    // A Unix stream socket whose peer has closed reports a hang-up, read or not.
    return int(std::count_if(accepted_.begin(), accepted_.end(), [](int fd) {
        // No events are asked for because poll reports POLLHUP regardless; the zero timeout makes
        // this a check that never waits.
        pollfd hangUp{fd, 0, 0};
        return poll(&hangUp, 1, 0) == 1 && (hangUp.revents & POLLHUP);
    }));
}
