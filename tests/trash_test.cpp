/*
 * Tests Trash::MoveToTrash and UtilModule::MoveFileToTrash against the trash layout: each item
 * lands in files/, with a matching .trashinfo in info/ that holds a percent-encoded Path and a
 * local DeletionDate. TrashTest points XDG_DATA_HOME at a fresh folder for each test and restores
 * the old value afterwards, so each test starts with an empty home Trash under dataHome_.
 * Parameterised cases cover names that need encoding and names too long to keep whole. The other
 * tests cover clashing names, stray entries, folders, symbolic links, a missing or unmakeable data
 * folder, and items on a bind mount or another file system, which go to a .Trash-<uid> at the top
 * of that mount.
 */
#include "QtPrinters.h"
#include "TestEnvironment.h"
#include "mainwindow/UtilModule.h"
#include "platform/FolderItem.h"
#include "platform/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <climits>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    // An ASSERT in a void helper only returns from the helper, so the calling test goes on and
    // fails at its own checks.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    // A marker instead of an empty array, so a missing file never matches an expected empty
    // content and shows up plainly in the failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// The key=value lines of a .trashinfo file; "header" holds its first line.
QMap<QString, QString> ReadInfo(const QString& path) {
    QMap<QString, QString> result;
    // A trailing newline leaves an empty last line, which the '=' check below skips.
    const QStringList lines = QString::fromUtf8(ReadFile(path)).split(QLatin1Char('\n'));
    result.insert(QStringLiteral("header"), lines.value(0));
    for (const QString& line : lines.mid(1)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // eq > 0 skips lines without '=' and lines with an empty key; with a repeated key the last
        // one wins.
        if (eq > 0)
            result.insert(line.left(eq), line.mid(eq + 1));
    }
    return result;
}

QString Encoded(const QString& path) {
    // The path's bytes as the file system holds them, percent-encoded with '/' kept, e.g.
    // "/w/Season 1" gives "/w/Season%201".
    return QString::fromLatin1(QFile::encodeName(path).toPercentEncoding("/"));
}

// Every test gets a data folder of its own, so that each starts with an empty Trash.
class TrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved first so that TearDown can put it back after UseDataHome has replaced it.
        previousDataHome_ = qgetenv("XDG_DATA_HOME");
        UseDataHome(TestEnvironment::FreshFolder(QStringLiteral("data")));
        work_ = TestEnvironment::FreshFolder(QStringLiteral("work"));
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", previousDataHome_); }

    void UseDataHome(const QString& folder) {
        dataHome_ = folder;
        // encodeName so that the variable carries the same bytes the file system uses for the
        // folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    }
    // The trailing slash lets a test append a name directly.
    QString TrashFiles() const { return dataHome_ + QStringLiteral("/Trash/files/"); }
    QString TrashInfo() const { return dataHome_ + QStringLiteral("/Trash/info/"); }

    QString dataHome_;
    QString work_;

private:
    QByteArray previousDataHome_;
};

struct NameCase {
    const char* name;
    // Only the last part of Path; the test prefixes Encoded(work_) and '/'.
    const char* encoded; // how the name appears at the end of Path=
};

// Lets gtest print the case as its quoted name in failure messages.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class TrashNameTest : public TrashTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(TrashNameTest, MovedFileSitsInTrashWithItsOrigin) {
    const QString name = QString::fromUtf8(GetParam().name);
    const QString path = QDir(work_).filePath(name);
    WriteFile(path, "video data");

    // One second of margin on each side, since DeletionDate keeps whole seconds: a move at
    // 12:00:00.7 is written as 12:00:00, which is still within the bounds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_TRUE(Trash::MoveToTrash(path));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(ReadFile(TrashFiles() + name), QByteArray("video data"));
    const auto info = ReadInfo(TrashInfo() + name + QStringLiteral(".trashinfo"));
    EXPECT_EQ(info.value(QStringLiteral("header")), QStringLiteral("[Trash Info]"));
    EXPECT_EQ(info.value(QStringLiteral("Path")),
              Encoded(work_) + QLatin1Char('/') + QString::fromUtf8(GetParam().encoded));
    // Decoding Path gives back the exact original path, so the encoding loses nothing.
    EXPECT_EQ(QUrl::fromPercentEncoding(info.value(QStringLiteral("Path")).toLatin1()), path);

    const QString date = info.value(QStringLiteral("DeletionDate"));
    // Whole seconds, with no fraction and no zone suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$)"))
                    .match(date)
                    .hasMatch())
        << date.toStdString();
    const QDateTime deleted = QDateTime::fromString(date, Qt::ISODate);
    // A string without an offset parses as local time, so this also confirms that no zone was
    // written.
    EXPECT_EQ(deleted.timeSpec(), Qt::LocalTime);
    EXPECT_LE(before, deleted);
    EXPECT_LE(deleted, after);
}

// A plain name, a space with a two-byte letter, characters that must be escaped themselves (%, #,
// ?, &), and several multi-byte letters.
INSTANTIATE_TEST_SUITE_P(Names, TrashNameTest,
                         ::testing::Values(NameCase{"video.mp4", "video.mp4"},
                                           NameCase{"Vidéo 1.mp4", "Vid%C3%A9o%201.mp4"},
                                           NameCase{"a%b#c?&d.mp4", "a%25b%23c%3F%26d.mp4"},
                                           NameCase{"Ünïcødé ✓",
                                                    "%C3%9Cn%C3%AFc%C3%B8d%C3%A9%20%E2%9C%93"}));

// The longest name the file system of the folder allows.
qsizetype NameMax(const QString& folder) {
    // pathconf gives -1 on error or when there is no limit; NAME_MAX then stands in.
    const long max = pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return max > 0 ? qsizetype(max) : qsizetype(NAME_MAX);
}

// prefix, then `count` times `letter`, then extension.
struct LongNameCase {
    const char* what;
    const char* prefix;
    const char* letter;
    int count;
    const char* extension;

    // Counted in bytes, e.g. a two-byte letter 123 times plus ".mp4" is 246 + 4 = 250 bytes.
    QByteArray Name() const { return prefix + QByteArray(letter).repeated(count) + extension; }
};

// Shows the byte length, which is what decides whether the name gets cut.
void PrintTo(const LongNameCase& c, std::ostream* os) {
    *os << c.what << " (" << c.Name().size() << " bytes)";
}

class TrashLongNameTest : public TrashTest, public ::testing::WithParamInterface<LongNameCase> {};

// Two files of the same long name, from two folders, both go to the Trash: "<name>.trashinfo"
// must fit the longest name allowed, so the name in the Trash is cut where needed.
TEST_P(TrashLongNameTest, GoesToTrashUnderANameThatFits) {
    const QByteArray name = GetParam().Name();
    const QByteArray extension = GetParam().extension;
    const qsizetype nameMax = NameMax(work_);
    // The file itself cannot be made on a file system with a shorter limit, so the case does not
    // apply there.
    if (name.size() > nameMax)
        GTEST_SKIP() << "names here are at most " << nameMax << " bytes long";
    const QString first =
        QDir(TestEnvironment::FreshFolder(QStringLiteral("a"))).filePath(QFile::decodeName(name));
    const QString second =
        QDir(TestEnvironment::FreshFolder(QStringLiteral("b"))).filePath(QFile::decodeName(name));
    WriteFile(first, "first");
    WriteFile(second, "second");

    ASSERT_TRUE(Trash::MoveToTrash(first));
    // Listed between the two moves, this identifies which info file belongs to the first item.
    const QStringList infoAfterFirst = QDir(TrashInfo()).entryList(QDir::Files);
    ASSERT_TRUE(Trash::MoveToTrash(second));
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));

    ASSERT_EQ(infoAfterFirst.size(), 1);
    QStringList infoAfterSecond = QDir(TrashInfo()).entryList(QDir::Files);
    ASSERT_EQ(infoAfterSecond.size(), 2);
    // After removing the first's info name exactly one must remain, so the second did not take the
    // first's name.
    infoAfterSecond.removeOne(infoAfterFirst.first());
    ASSERT_EQ(infoAfterSecond.size(), 1);

    const struct {
        QString info;
        QString origin;
        QByteArray content;
    } entries[] = {{infoAfterFirst.first(), first, "first"},
                   {infoAfterSecond.first(), second, "second"}};
    QByteArray trashed[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(entries[i].info.toStdString());
        const QByteArray infoName = QFile::encodeName(entries[i].info);
        EXPECT_LE(infoName.size(), nameMax);
        ASSERT_TRUE(infoName.endsWith(".trashinfo"));
        // Strips ".trashinfo", 10 bytes, leaving the name used in files/.
        trashed[i] = infoName.chopped(10);
        // Cut between whole letters, never inside one.
        EXPECT_EQ(QString::fromUtf8(trashed[i]).toUtf8(), trashed[i]);
        EXPECT_TRUE(trashed[i].endsWith(extension));
        EXPECT_EQ(ReadFile(TrashFiles() + QFile::decodeName(trashed[i])), entries[i].content);
        // The info still holds the whole path.
        EXPECT_EQ(
            QUrl::fromPercentEncoding(
                ReadInfo(TrashInfo() + entries[i].info).value(QStringLiteral("Path")).toLatin1()),
            entries[i].origin);
    }
    // With a 255-byte limit, the 245-byte case plus ".trashinfo" is exactly 255 and stays whole;
    // the 250-byte cases would need 260 and are cut.
    if (name.size() + 10 <= nameMax)
        EXPECT_EQ(trashed[0], name); // it fits: the name stays as it is
    else
        EXPECT_TRUE(name.startsWith(trashed[0].chopped(extension.size()))) << trashed[0].data();
    // The second item is told apart even when both names were cut to the same length.
    EXPECT_NE(trashed[1], trashed[0]);
}

// The first three names are 250 bytes, long enough to force a cut; the last is 245 bytes.
INSTANTIATE_TEST_SUITE_P(
    Names, TrashLongNameTest,
    ::testing::Values(LongNameCase{"ASCII letters", "", "a", 246, ".mp4"},
                      LongNameCase{"two-byte letters", "", "\xC3\xA9", 123, ".mp4"},
                      LongNameCase{"three-byte letters, no extension", "x", "\xE2\x9C\x93", 83, ""},
                      LongNameCase{"longest name that fits as it is", "", "c", 241, ".mp4"}));

TEST_F(TrashTest, SameNameTwiceKeepsBoth) {
    const QString first =
        QDir(TestEnvironment::FreshFolder(QStringLiteral("a"))).filePath("trelvix.mp4");
    const QString second =
        QDir(TestEnvironment::FreshFolder(QStringLiteral("b"))).filePath("trelvix.mp4");
    WriteFile(first, "first");
    WriteFile(second, "second");

    ASSERT_TRUE(Trash::MoveToTrash(first));
    ASSERT_TRUE(Trash::MoveToTrash(second));

    EXPECT_EQ(ReadFile(TrashFiles() + "trelvix.mp4"), QByteArray("first"));
    // The clashing name gets ".2" before the extension while the first keeps its own.
    EXPECT_EQ(ReadFile(TrashFiles() + "trelvix.2.mp4"), QByteArray("second"));
    EXPECT_EQ(ReadInfo(TrashInfo() + "trelvix.mp4.trashinfo").value("Path"), Encoded(first));
    EXPECT_EQ(ReadInfo(TrashInfo() + "trelvix.2.mp4.trashinfo").value("Path"), Encoded(second));
}

// The name is taken if it exists in files/, even with no info file, so the new item gets ".2" and
// the stray is left untouched.
TEST_F(TrashTest, StrayEntryInTrashIsNeverReplaced) {
    // An entry in files/ that has lost its info file still keeps its name.
    ASSERT_TRUE(QDir().mkpath(TrashFiles()));
    ASSERT_TRUE(QDir().mkpath(TrashInfo()));
    WriteFile(TrashFiles() + "trelvix.mp4", "stray");
    const QString path = QDir(work_).filePath("trelvix.mp4");
    WriteFile(path, "new");

    ASSERT_TRUE(Trash::MoveToTrash(path));

    EXPECT_EQ(ReadFile(TrashFiles() + "trelvix.mp4"), QByteArray("stray"));
    EXPECT_FALSE(QFileInfo::exists(TrashInfo() + "trelvix.mp4.trashinfo"));
    EXPECT_EQ(ReadFile(TrashFiles() + "trelvix.2.mp4"), QByteArray("new"));
    EXPECT_EQ(ReadInfo(TrashInfo() + "trelvix.2.mp4.trashinfo").value("Path"), Encoded(path));
}

TEST_F(TrashTest, FolderMovesWithItsContents) {
    const QString folder = QDir(work_).filePath("Season 1");
    // A nested subfolder shows the whole tree moves, not just the top level.
    ASSERT_TRUE(QDir().mkpath(folder + "/extras"));
    WriteFile(folder + "/extras/clip.mp4", "clip");

    ASSERT_TRUE(Trash::MoveToTrash(folder));

    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(ReadFile(TrashFiles() + "Season 1/extras/clip.mp4"), QByteArray("clip"));
    EXPECT_EQ(ReadInfo(TrashInfo() + "Season 1.trashinfo").value("Path"),
              Encoded(work_) + "/Season%201");
}

TEST_F(TrashTest, SymbolicLinkItselfIsMoved) {
    const QString target = QDir(work_).filePath("target.mp4");
    const QString link = QDir(work_).filePath("link.mp4");
    WriteFile(target, "target");
    ASSERT_TRUE(QFile::link(target, link));

    ASSERT_TRUE(Trash::MoveToTrash(link));

    // isSymLink checks the link itself; QFileInfo::exists follows links and would only report on
    // the target.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFile(target), QByteArray("target"));
    EXPECT_TRUE(QFileInfo(TrashFiles() + "link.mp4").isSymLink());
}

TEST_F(TrashTest, MissingDataFolderIsMade) {
    // Neither "new" nor "share" exists yet, so the whole chain must be made.
    UseDataHome(QDir(work_).filePath("new/share"));
    const QString path = QDir(work_).filePath("video.mp4");
    WriteFile(path, "video");

    ASSERT_TRUE(Trash::MoveToTrash(path));

    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(ReadFile(TrashFiles() + "video.mp4"), QByteArray("video"));
    EXPECT_TRUE(QFileInfo::exists(TrashInfo() + "video.mp4.trashinfo"));
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(dataHome_ + "/Trash").constData(), &st), 0);
    // Only the permission bits are compared; the Trash folder must be private to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(TrashTest, FileStaysWhenTrashCannotBeMade) {
    // The data folder is a file, so no Trash can be made in it.
    const QString blocker = QDir(work_).filePath("share");
    WriteFile(blocker, "not a folder");
    UseDataHome(blocker);
    const QString path = QDir(work_).filePath("video.mp4");
    WriteFile(path, "video");

    // Creating Trash/ under a regular file fails, and the item must stay where it was.
    EXPECT_FALSE(Trash::MoveToTrash(path));
    EXPECT_EQ(ReadFile(path), QByteArray("video"));
    EXPECT_EQ(ReadFile(blocker), QByteArray("not a folder"));

    // The UtilModule path is run on the same failure to check that it does not lose the file
    // either.
    UtilModule::MoveFileToTrash(FolderItem(path)); // returns normally
    EXPECT_EQ(ReadFile(path), QByteArray("video"));
}

TEST_F(TrashTest, NothingToMove) {
    EXPECT_FALSE(Trash::MoveToTrash(QDir(work_).filePath("missing.mp4")));
    // A relative path is refused rather than resolved against the working folder.
    EXPECT_FALSE(Trash::MoveToTrash(QStringLiteral("relative.mp4")));
    UtilModule::MoveFileToTrash(FolderItem(QDir(work_).filePath("missing.mp4")));
    EXPECT_TRUE(QDir(TrashInfo()).entryList(QDir::Files).isEmpty());
    // AllEntries also counts folders and links that a half-finished move might leave.
    EXPECT_TRUE(QDir(TrashFiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(TrashTest, UtilModuleMovesTheFileAway) {
    const QString path = QDir(work_).filePath("trelvix.mp4");
    WriteFile(path, "old download");

    UtilModule::MoveFileToTrash(FolderItem(path));

    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(ReadFile(TrashFiles() + "trelvix.mp4"), QByteArray("old download"));
}

// Bind-mounts a folder onto another while it lives. Reason() says why it is not mounted.
class BindMount {
public:
    // mount --bind usually needs privileges; on failure, stderr or QProcess's error text becomes
    // the reason and the test skips.
    BindMount(const QString& source, const QString& target) : target_(target) {
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("--bind"), source, target});
        if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0) {
            const QString error = QString::fromLocal8Bit(mount.readAllStandardError()).trimmed();
            reason_ = QStringLiteral("mount --bind is not allowed here: ") +
                      (error.isEmpty() ? mount.errorString() : error);
            return;
        }
        mounted_ = true;
    }
    ~BindMount() {
        // Unmounts only what this object mounted.
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {target_});
    }
    // Copies are deleted because each copy would unmount the same target in its destructor.
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    // Empty when mounted.
    QString Reason() const { return reason_; }

private:
    QString target_;
    bool mounted_ = false;
    QString reason_;
};

// A bind mount of the home file system has the same device as the home Trash, yet nothing can
// be renamed across it: the file goes to the trash at the top of the mount.
TEST_F(TrashTest, FileOnBindMountUsesTheTrashOfTheMount) {
    const QString source = TestEnvironment::FreshFolder(QStringLiteral("bind-source"));
    const QString mountPoint = TestEnvironment::FreshFolder(QStringLiteral("bind-target"));
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/Season 1")));
    const BindMount mount(source, mountPoint);
    if (!mount.Reason().isEmpty())
        GTEST_SKIP() << mount.Reason().toStdString();
    const QString path = mountPoint + QStringLiteral("/Season 1/Vidéo 1.mp4");
    WriteFile(path, "bound");
    struct stat itemStat, homeStat;
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &itemStat), 0);
    ASSERT_EQ(stat(QFile::encodeName(dataHome_).constData(), &homeStat), 0);
    // Same device as the home data folder, so the test covers a mount boundary rather than a
    // device change.
    ASSERT_EQ(itemStat.st_dev, homeStat.st_dev);

    ASSERT_TRUE(Trash::MoveToTrash(path));

    EXPECT_FALSE(QFileInfo::exists(path));
    // The trash at the top of the mount is .Trash- followed by the numeric user id.
    const QString volumeTrash = mountPoint + QStringLiteral("/.Trash-") + QString::number(getuid());
    EXPECT_EQ(ReadFile(volumeTrash + "/files/Vidéo 1.mp4"), QByteArray("bound"));
    EXPECT_EQ(ReadInfo(volumeTrash + "/info/Vidéo 1.mp4.trashinfo").value("Path"),
              Encoded(QStringLiteral("Season 1/Vidéo 1.mp4")));
    struct stat trashStat;
    // lstat so that a symbolic link in its place would not pass as a folder.
    ASSERT_EQ(lstat(QFile::encodeName(volumeTrash).constData(), &trashStat), 0);
    EXPECT_TRUE(S_ISDIR(trashStat.st_mode));
    EXPECT_EQ(trashStat.st_mode & 0777, 0700u);
    // The home Trash must stay empty: the file was moved, not copied there.
    EXPECT_TRUE(QDir(TrashInfo()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(TrashFiles()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A file on another file system goes to that file system's own trash, $topdir/.Trash-$uid,
// and is never copied. /dev/shm is such a file system on most Linux machines.
TEST_F(TrashTest, OtherFileSystemUsesItsOwnTrash) {
    const QString top = QStringLiteral("/dev/shm");
    struct stat topStat, homeStat;
    if (stat(QFile::encodeName(top).constData(), &topStat) != 0 ||
        stat(QFile::encodeName(dataHome_).constData(), &homeStat) != 0 ||
        topStat.st_dev == homeStat.st_dev || access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no writable file system other than the home folder's at /dev/shm";
    }
    struct stat parentStat;
    // If /dev shares the device, /dev/shm is not a mount top and the expected trash location would
    // be wrong.
    if (stat("/dev", &parentStat) == 0 && parentStat.st_dev == topStat.st_dev) {
        GTEST_SKIP() << "/dev/shm is not the top of its file system";
    }
    const QString volumeTrash = top + QStringLiteral("/.Trash-") + QString::number(getuid());
    // isSymLink is checked too, since exists() is false for a dangling link.
    if (QFileInfo(volumeTrash).exists() || QFileInfo(volumeTrash).isSymLink()) {
        GTEST_SKIP() << volumeTrash.toStdString() << " already exists; not touching it";
    }
    // Removed with its contents when the test ends.
    QTemporaryDir there(top + QStringLiteral("/trelvix-trash-XXXXXX"));
    ASSERT_TRUE(there.isValid());
    const QString path = there.filePath(QStringLiteral("Vidéo 1.mp4"));
    WriteFile(path, "elsewhere");

    // A volume trash that is a symbolic link (someone else could have placed it) is not used.
    const QString elsewhere = TestEnvironment::FreshFolder(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere, volumeTrash));
    // A symbolic link in place of the volume trash must be refused, leaving the file in place.
    EXPECT_FALSE(Trash::MoveToTrash(path));
    QFile::remove(volumeTrash);
    EXPECT_EQ(ReadFile(path), QByteArray("elsewhere"));
    // Hidden is included so that dot-folders written through the link are also found.
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Reached through a symbolic link from the home file system, it is still the same item.
    const QString link = QDir(work_).filePath(QStringLiteral("shm-link"));
    ASSERT_TRUE(QFile::link(there.path(), link));
    // The item is reached through a link on the home file system, yet must still go to the trash
    // of /dev/shm.
    const bool moved = Trash::MoveToTrash(link + QStringLiteral("/Vidéo 1.mp4"));
    const QString relative = QDir(top).relativeFilePath(path);
    // Everything is read before the volume trash is removed, so the cleanup happens even if a
    // later ASSERT ends the test.
    const QByteArray inVolumeTrash = ReadFile(volumeTrash + "/files/Vidéo 1.mp4");
    const auto info = ReadInfo(volumeTrash + "/info/Vidéo 1.mp4.trashinfo");
    struct stat trashStat;
    const bool trashMade = lstat(QFile::encodeName(volumeTrash).constData(), &trashStat) == 0;
    QDir(volumeTrash).removeRecursively();

    EXPECT_TRUE(moved);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(inVolumeTrash, QByteArray("elsewhere"));
    // Relative to the top of the file system, as the volume may be mounted elsewhere later.
    EXPECT_EQ(info.value("Path"), Encoded(relative));
    // trashStat is only valid if lstat succeeded.
    ASSERT_TRUE(trashMade);
    EXPECT_TRUE(S_ISDIR(trashStat.st_mode));
    EXPECT_EQ(trashStat.st_mode & 0777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(TrashFiles() + "Vidéo 1.mp4"));
}
} // namespace
