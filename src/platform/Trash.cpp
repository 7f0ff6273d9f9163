#include "platform/Trash.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The device of a folder and the mount it is reached through. A file system mounted at
// several places (a bind mount) has one device but a mount of its own at each place.
struct Mount {
    dev_t device;
    std::optional<uint64_t> id; // none when the system does not tell
};

std::optional<Mount> MountOf(const QByteArray& path) {
    struct statx sx;
    if (statx(AT_FDCWD, path.constData(), 0, STATX_MNT_ID, &sx) != 0)
        return std::nullopt;
    Mount mount{makedev(sx.stx_dev_major, sx.stx_dev_minor), std::nullopt};
    if (sx.stx_mask & STATX_MNT_ID)
        mount.id = sx.stx_mnt_id;
    return mount;
}

bool SameMount(const Mount& a, const Mount& b) {
    return a.device == b.device && (!a.id || !b.id || *a.id == *b.id);
}

// The top folder of the mount that holds `folder`: the highest folder above it on the same
// mount.
QByteArray TopFolder(QByteArray folder, const Mount& mount) {
    while (folder != "/") {
        const qsizetype slash = folder.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : folder.left(slash);
        const std::optional<Mount> parentMount = MountOf(parent);
        if (!parentMount || !SameMount(*parentMount, mount))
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

constexpr qsizetype InfoSuffixLength = sizeof(".trashinfo") - 1;

// The longest name allowed in the folder.
qsizetype NameMax(const QByteArray& folder) {
    const long max = pathconf(folder.constData(), _PC_NAME_MAX);
    return max > 0 ? qsizetype(max) : qsizetype(NAME_MAX);
}

// The first `length` bytes of a UTF-8 text, fewer where that would split a letter.
QByteArray CutUtf8(const QByteArray& text, qsizetype length) {
    if (length <= 0)
        return {};
    if (length >= text.size())
        return text;
    while (length > 0 && (uchar(text[length]) & 0xC0) == 0x80)
        --length;
    return text.left(length);
}

// The name in the trash for the n-th try: "name", then "stem.2.ext", "stem.3.ext" ... at most
// `maxLength` bytes long. A name too long for that loses the end of its stem (or of the whole
// name, when the extension is too long to be worth keeping), cut short enough that it keeps
// the same stem with a one-digit number. Empty when no name fits.
QByteArray Candidate(const QByteArray& name, int n, qsizetype maxLength) {
    const QByteArray number = n == 1 ? QByteArray() : '.' + QByteArray::number(n);
    const qsizetype dot = name.lastIndexOf('.');
    QByteArray stem = dot <= 0 ? name : name.left(dot);
    QByteArray extension = dot <= 0 ? QByteArray() : name.mid(dot);
    if (name.size() + number.size() <= maxLength)
        return stem + number + extension;

    const qsizetype numberRoom = std::max<qsizetype>(number.size(), 2);
    if (extension.size() > (maxLength - numberRoom) / 2) {
        stem = name;
        extension.clear();
    }
    stem = CutUtf8(stem, maxLength - numberRoom - extension.size());
    if (stem.isEmpty())
        return {};
    return stem + number + extension;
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

    const qsizetype maxLength = NameMax(trash.root + "/info") - InfoSuffixLength;
    for (int n = 1; n <= 10000; ++n) {
        const QByteArray candidate = Candidate(name, n, maxLength);
        if (candidate.isEmpty()) {
            errno = ENAMETOOLONG;
            return false;
        }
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
        errno = error;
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
        // On the home file system only the home Trash may take it, unless the item is
        // reached through another mount of it (a bind mount), which nothing can be renamed
        // across.
        if (!homeTrashMade)
            return false;
        if (MoveInto(TrashFolder{homeTrash, {}}, path))
            return true;
        if (errno != EXDEV)
            return false;
    }

    // The trash of the item's own mount. The folder's real path (no symbolic links) finds
    // the top of that mount and the item's place below it.
    const qsizetype slash = path.lastIndexOf('/');
    char* real = realpath(slash == 0 ? "/" : path.left(slash).constData(), nullptr);
    if (!real)
        return false;
    const QByteArray folder(real);
    free(real);
    const std::optional<Mount> folderMount = MountOf(folder);
    if (!folderMount)
        return false;
    const QByteArray realPath = (folder == "/" ? QByteArray() : folder) + path.mid(slash);
    const std::optional<TrashFolder> volumeTrash = VolumeTrash(TopFolder(folder, *folderMount));
    return volumeTrash && MoveInto(*volumeTrash, realPath);
}
} // namespace Trash
