/*
 * Mounts a tmpfs of the given size on path by running mount, keeps the merged output as the reason
 * when that fails, and unmounts in the destructor only if mounting succeeded. Fill and Free create
 * and remove one file named filler inside the mount.
 */
#include "SmallDisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

SmallDisk::SmallDisk(const QString& path, int kilobytes) : path_(path) {
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=%1k,mode=0700").arg(kilobytes), QStringLiteral("tmpfs"),
                 path_});
    // Waits up to ten seconds; a mount that times out, crashes or exits nonzero counts as not
    // mounted.
    mounted_ = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
               mount.exitCode() == 0;
    if (!mounted_)
        reason_ = QStringLiteral("cannot mount a small disk here (needs root with the right "
                                 "to mount): ") +
                  QString::fromLocal8Bit(mount.readAll()).trimmed();
}

SmallDisk::~SmallDisk() {
    if (mounted_)
        QProcess::execute(QStringLiteral("umount"), {path_});
}

QString SmallDisk::FillerPath() const {
    return QDir(path_).filePath(QStringLiteral("filler"));
}

void SmallDisk::Fill() const {
    QFile f(FillerPath());
    if (!f.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    // Writes 4 KB blocks until one comes up short or flush fails, which is when the tmpfs is full;
    // the flush each round pushes QFile's buffer out so the failure shows at once.
    while (f.write(block) == block.size() && f.flush()) {
    }
}

bool SmallDisk::Free() const {
    return QFile::remove(FillerPath());
}
