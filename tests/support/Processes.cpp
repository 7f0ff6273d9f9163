/*
 * Answers questions about the machine's processes by scanning the numeric folders of /proc and
 * reading each one's stat file or a NUL-separated list file. ProcessEntries gives the pid folders,
 * StatAfterName cuts each stat line after the process name, and the three public functions filter
 * on what they read. A process that ends between the scan and the read fails to open and is
 * skipped.
 */
#include "Processes.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace {
// The fields of /proc/<pid>/stat after the name, which may hold anything, ")" included:
// the state first, then the parent.
QList<QByteArray> StatAfterName(const QString& pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // The name sits in parentheses and may itself hold ')' and spaces, so the cut is at the last
    // ')': for "12 (a) b) S 1" the +2 skips ") " and the fields begin "S", "1".
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ');
}

QStringList ProcessEntries() {
    QStringList pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isNumber = false;
        // Only all-digit folder names are processes; other /proc folders such as "sys" fail the
        // number test.
        entry.toInt(&isNumber);
        if (isNumber)
            pids.append(entry);
    }
    return pids;
}
} // namespace

namespace Processes {
QList<pid_t> With(const char* list, const QByteArray& item) {
    QList<pid_t> found;
    for (const QString& pid : ProcessEntries()) {
        QFile file(QStringLiteral("/proc/%1/%2").arg(pid, QLatin1String(list)));
        if (file.open(QIODevice::ReadOnly) && file.readAll().split('\0').contains(item))
            found.append(pid.toInt());
    }
    return found;
}

QList<pid_t> ChildrenOf(pid_t parent) {
    QList<pid_t> children;
    for (const QString& pid : ProcessEntries()) {
        const QList<QByteArray> fields = StatAfterName(pid);
        // Field 1 after the name is the parent pid; fewer than two fields means the stat could not
        // be read.
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children.append(pid.toInt());
    }
    return children;
}

bool Running(pid_t pid) {
    const QList<QByteArray> fields = StatAfterName(QString::number(pid));
    // Field 0 is the state letter; Z and X count as ended, and an unreadable stat means the
    // process is gone.
    return !fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}
} // namespace Processes
