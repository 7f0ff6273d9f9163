/*
 * Caps the number of tasks this test process may have by moving it, as root, into a new child of
 * its pids control group whose pids.max is the current thread count plus more. The constructor
 * records in reason_ why the cap is not in place, empty when it is. group_ is set only once the
 * group exists, and the destructor then moves the process back to original_ and removes the group.
 */
#include "ProcessLimit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Writes text into a control group's file; answers the reason it could not, or empty.
QString WriteTo(const QString& path, const QByteArray& text) {
    // O_CLOEXEC keeps the descriptor out of processes started while it is open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    // Saved before close, which may change errno.
    const int error = errno;
    ::close(fd);
    return written ? QString()
                   : path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The folder of this process's group under the pids controller, or empty: the controller's own
// hierarchy (control groups v1), else the unified one when it has the controller (v2).
QString PidsGroupOfThisProcess() {
    QFile own(QStringLiteral("/proc/self/cgroup"));
    if (!own.open(QIODevice::ReadOnly))
        return {};
    QString unified;
    // Each line reads hierarchy:controllers:path. A v1 line such as "5:pids:/user.slice" gives
    // "/sys/fs/cgroup/pids/user.slice" at once; the v2 line "0::/user.slice" is kept in case no v1
    // line names pids.
    for (const QByteArray& line : own.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() != 3)
            continue;
        const QString path = QString::fromLocal8Bit(fields[2]);
        if (fields[1].split(',').contains("pids"))
            return QStringLiteral("/sys/fs/cgroup/pids") + path;
        if (fields[0] == "0" && fields[1].isEmpty())
            unified = QStringLiteral("/sys/fs/cgroup") + path;
    }
    // The unified group counts only when its cgroup.controllers lists pids.
    QFile controllers(unified + QStringLiteral("/cgroup.controllers"));
    if (!unified.isEmpty() && controllers.open(QIODevice::ReadOnly) &&
        controllers.readAll().simplified().split(' ').contains("pids"))
        return unified;
    return {};
}
} // namespace

ProcessLimit::ProcessLimit(int more) {
    if (::geteuid() != 0) {
        reason_ = QStringLiteral("a process limit of its own needs root");
        return;
    }
    original_ = PidsGroupOfThisProcess();
    if (original_.isEmpty()) {
        reason_ = QStringLiteral("no pids control group here");
        return;
    }
    const QString group =
        QDir(original_).filePath(QStringLiteral("trelvix-test-limit-%1").arg(::getpid()));
    if (::mkdir(QFile::encodeName(group).constData(), 0755) != 0) {
        reason_ = group + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    group_ = group;
    // Every thread counts against pids.max once the whole process moves in, so with 5 threads and
    // more 2 the limit is 7 and only two more threads or processes can start.
    const qsizetype threads =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    reason_ = WriteTo(QDir(group_).filePath(QStringLiteral("pids.max")),
                      QByteArray::number(threads + more));
    // The process moves in only after its limit is written.
    if (reason_.isEmpty())
        reason_ = WriteTo(QDir(group_).filePath(QStringLiteral("cgroup.procs")),
                          QByteArray::number(::getpid()));
}

ProcessLimit::~ProcessLimit() {
    if (group_.isEmpty())
        return;
    // A group with members cannot be removed, so the process leaves first; rmdir is then retried
    // every 20 ms up to 100 times, about two seconds.
    WriteTo(QDir(original_).filePath(QStringLiteral("cgroup.procs")),
            QByteArray::number(::getpid()));
    // A process made inside may take a moment to be gone.
    for (int i = 0; i < 100 && ::rmdir(QFile::encodeName(group_).constData()) != 0; ++i)
        ::usleep(20000);
}
