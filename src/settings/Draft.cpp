#include "settings/Draft.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// The settings file is the user's alone.
constexpr mode_t FileMode = 0600;
// What mkostemp replaces with characters of its own choice.
constexpr char MadeUp[] = "XXXXXX";
constexpr char JournalSuffix[] = "-journal";
// How often a draft is made anew when a start that clears dead drafts has removed it before
// it was locked.
constexpr int MakeAttempts = 5;

// The start of every draft's name: ".<name of the settings file>-".
QByteArray NamePrefix(const QFileInfo& file) {
    return QFile::encodeName(QLatin1Char('.') + file.fileName() + QLatin1Char('-'));
}

// Whether text is what mkostemp puts in place of MadeUp: as many letters and digits.
bool IsMadeUp(const QByteArray& text) {
    if (text.size() != qsizetype(sizeof MadeUp - 1))
        return false;
    for (const char c : text) {
        if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z'))
            return false;
    }
    return true;
}

// The draft's lock is a lock of its first byte, held through an open file description: it
// goes with the last descriptor of that description, and so with a start that is killed. The
// records that SQLite locks lie far beyond the first byte, so the two never meet; a flock(2)
// lock would meet them on NFS, which emulates it with a lock of the whole file.
bool Lock(int fd, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    int rc = 0;
    do
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Whether name, in the folder folderFd (AT_FDCWD: a path), still names the regular file open
// as fd.
bool Names(int folderFd, const QByteArray& name, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::fstatat(folderFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}
} // namespace

Draft::Draft(const QString& filePath) : target_(QFile::encodeName(filePath)) {
    const QFileInfo file(filePath);
    const QByteArray nameTemplate =
        QFile::encodeName(file.absolutePath() + QLatin1Char('/')) + NamePrefix(file) + MadeUp;
    for (int attempt = 0; attempt < MakeAttempts && fd_ < 0; ++attempt) {
        QByteArray path = nameTemplate;
        const int fd = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd < 0)
            return;
        // On a file system without such locks no other start can lock the draft either, and so
        // none clears it: the draft is made all the same.
        Lock(fd, F_WRLCK, true);
        // A start that clears dead drafts may have removed this one before it was locked.
        if (!Names(AT_FDCWD, path, fd)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        path_ = path;
    }
    // For its owner only from its first moment: the umask may have taken bits away.
    if (fd_ >= 0 && ::fchmod(fd_, FileMode) != 0)
        Release();
}

Draft::~Draft() {
    Release();
}

Draft::Placed Draft::Place() {
    Placed placed = Placed::Done;
    if (::link(path_.constData(), target_.constData()) != 0) {
        // Some file systems have no hard links; there the draft is moved instead.
        if (errno != EEXIST && ::renameat2(AT_FDCWD, path_.constData(), AT_FDCWD,
                                           target_.constData(), RENAME_NOREPLACE) == 0)
            path_.clear(); // nothing is left under the draft's name
        else
            placed = errno == EEXIST ? Placed::NameTaken : Placed::Failed;
    }
    Release();
    return placed;
}

void Draft::Release() {
    if (!path_.isEmpty())
        ::unlink(path_.constData());
    path_.clear();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void Draft::ClearDead(const QString& filePath) {
    const QFileInfo file(filePath);
    DIR* folder = ::opendir(QFile::encodeName(file.absolutePath()).constData());
    if (!folder)
        return;
    const int folderFd = ::dirfd(folder);
    const QByteArray prefix = NamePrefix(file);
    QList<QByteArray> drafts;
    QList<QByteArray> journals;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        const QByteArray rest = name.mid(prefix.size());
        if (IsMadeUp(rest))
            drafts.append(name);
        else if (rest.endsWith(JournalSuffix) && IsMadeUp(rest.chopped(sizeof JournalSuffix - 1)))
            journals.append(name);
    }
    for (const QByteArray& name : std::as_const(drafts)) {
        const int fd = ::openat(folderFd, name.constData(),
                                O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            continue;
        // A lock that cannot be had at once is held by the start that is making the draft.
        if (Lock(fd, F_RDLCK, false) && Names(folderFd, name, fd))
            ::unlinkat(folderFd, name.constData(), 0);
        ::close(fd);
    }
    // A journal lives only while its draft does: one whose draft is gone is left over.
    for (const QByteArray& name : std::as_const(journals)) {
        struct stat draft {};
        const QByteArray draftName = name.chopped(sizeof JournalSuffix - 1);
        if (::fstatat(folderFd, draftName.constData(), &draft, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            ::unlinkat(folderFd, name.constData(), 0);
    }
    ::closedir(folder);
}
