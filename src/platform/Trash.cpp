#include "platform/Trash.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct TrashFolder {
    QByteArray root; // holds files/ and info/
    // Path= holds the item's path relative to this folder, or the absolute path when empty.
    QByteArray relativeTo;
};

bool IsDirectory(const QByteArray& path) {
    struct stat st;
    return stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder and any missing folder above it with the given mode.
bool MakePath(const QByteArray& path, mode_t mode) {
    if (IsDirectory(path))
        return true;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !MakePath(path.left(slash), mode))
        return false;
    return (mkdir(path.constData(), mode) == 0 || errno == EEXIST) && IsDirectory(path);
}

bool MakeFilesAndInfo(const QByteArray& root) {
    return MakePath(root + "/files", 0700) && MakePath(root + "/info", 0700);
}

// The device of the folder, or of the nearest folder above it that exists.
std::optional<dev_t> DeviceOfNearest(QByteArray path) {
    for (;;) {
        struct stat st;
        if (stat(path.constData(), &st) == 0)
            return st.st_dev;
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            return std::nullopt;
        path = slash == 0 ? QByteArray("/") : path.left(slash);
    }
}

QByteArray HomeTrashPath() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QFile::encodeName(QDir::cleanPath(dataHome + QStringLiteral("/Trash")));
}

// The top folder of the file system that holds `folder`: the highest folder above it on the
// same device.
QByteArray TopFolder(QByteArray folder, dev_t device) {
    while (folder != "/") {
        const qsizetype slash = folder.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : folder.left(slash);
        struct stat st;
        if (stat(parent.constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

// $topdir/.Trash-$uid, made with mode 0700 when missing. An existing one is used only when it
// is a real folder (not a symbolic link) that belongs to this user.
std::optional<TrashFolder> VolumeTrash(const QByteArray& topFolder) {
    const QByteArray root =
        (topFolder == "/" ? QByteArray() : topFolder) + "/.Trash-" + QByteArray::number(getuid());
    if (mkdir(root.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    struct stat st;
    if (lstat(root.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::nullopt;
    if (!MakeFilesAndInfo(root))
        return std::nullopt;
    return TrashFolder{root, topFolder};
}

// The name in the trash for the n-th try: "name", then "stem.2.ext", "stem.3.ext" ...
QByteArray Candidate(const QByteArray& name, int n) {
    if (n == 1)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray number = QByteArray::number(n);
    if (dot <= 0)
        return name + '.' + number;
    return name.left(dot) + '.' + number + name.mid(dot);
}

bool WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Renames without replacing an entry that is already there.
int RenameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // The file system cannot refuse to replace; look first.
    struct stat st;
    if (lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.constData(), to.constData());
}

bool MoveInto(const TrashFolder& trash, const QByteArray& path) {
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    QByteArray recorded = path;
    if (!trash.relativeTo.isEmpty())
        recorded = path.mid(trash.relativeTo == "/" ? 1 : trash.relativeTo.size() + 1);
    const QByteArray info =
        "[Trash Info]\nPath=" + recorded.toPercentEncoding("/") + "\nDeletionDate=" +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() +
        '\n';

    for (int n = 1; n <= 10000; ++n) {
        const QByteArray candidate = Candidate(name, n);
        const QByteArray infoPath = trash.root + "/info/" + candidate + ".trashinfo";
        const QByteArray filesPath = trash.root + "/files/" + candidate;
        // The info file claims the name; whoever makes it first owns it.
        const int fd =
            open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = WriteAll(fd, info);
        if (close(fd) != 0 || !written) {
            unlink(infoPath.constData());
            return false;
        }
        if (RenameNoReplace(path, filesPath) == 0)
            return true;
        const int error = errno;
        unlink(infoPath.constData());
        if (error != EEXIST) // a stray entry in files/ without its info: try the next name
            return false;
    }
    return false;
}
} // namespace

namespace Trash {
bool MoveToTrash(const QString& absolutePath) {
    if (QDir::isRelativePath(absolutePath))
        return false;
    const QByteArray path = QFile::encodeName(QDir::cleanPath(absolutePath));
    struct stat item;
    if (path == "/" || lstat(path.constData(), &item) != 0)
        return false;

    const QByteArray homeTrash = HomeTrashPath();
    const bool homeTrashMade = MakeFilesAndInfo(homeTrash);
    const std::optional<dev_t> homeDevice = DeviceOfNearest(homeTrash);
    if (homeDevice && *homeDevice == item.st_dev) {
        // On the home file system only the home Trash may take it.
        return homeTrashMade && MoveInto(TrashFolder{homeTrash, {}}, path);
    }

    // The trash of the item's own file system. The folder's real path (no symbolic links)
    // finds the top of that file system and the item's place below it.
    const qsizetype slash = path.lastIndexOf('/');
    char* real = realpath(slash == 0 ? "/" : path.left(slash).constData(), nullptr);
    if (!real)
        return false;
    const QByteArray folder(real);
    free(real);
    struct stat folderStat;
    if (stat(folder.constData(), &folderStat) != 0)
        return false;
    const QByteArray realPath = (folder == "/" ? QByteArray() : folder) + path.mid(slash);
    const std::optional<TrashFolder> volumeTrash =
        VolumeTrash(TopFolder(folder, folderStat.st_dev));
    return volumeTrash && MoveInto(*volumeTrash, realPath);
}
} // namespace Trash
