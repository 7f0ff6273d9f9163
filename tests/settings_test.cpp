// The settings store on real SQLCipher files in temporary folders.

#include "BuildSettings.h"
#include "PrefCopy.h"
#include "QtPrinters.h"
#include "SmallDisk.h"
#include "TestEnvironment.h"
#include "settings/Pref.h"
#include "settings/PrefStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
const QString FileName = QStringLiteral("TrelVix Downloader.pref");
const QByteArray TestKey = "test key 4711";
const std::optional<QString> NoValue;
// The keys of the window's four fields.
const QStringList Fields = {"Password", "Username", "ToolPath", "SavePath"};

// A connection of "another program" to a settings file, straight through SQLCipher.
class RawDb {
public:
    RawDb(const QString& path, const QByteArray& key) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (!key.isEmpty())
            sqlite3_key(db_, key.constData(), int(key.size()));
    }
    ~RawDb() { sqlite3_close(db_); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // The rows of a query, the columns of each joined by '|'; rc gets the final result code.
    QStringList Rows(const char* sql, int* rc = nullptr) {
        QStringList rows;
        sqlite3_stmt* statement = nullptr;
        int result = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        while (result == SQLITE_OK || result == SQLITE_ROW) {
            if ((result = sqlite3_step(statement)) != SQLITE_ROW)
                break;
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns << QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            rows << columns.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
        if (rc)
            *rc = result == SQLITE_DONE ? SQLITE_OK : result;
        return rows;
    }

private:
    sqlite3* db_ = nullptr;
};

QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

mode_t Mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Reads a key through a new store on the file, as the next start of the program would.
std::optional<QString> ValueAfterRestart(const QString& path, const QByteArray& key,
                                         const QString& name) {
    PrefStore store(path, key);
    store.Init();
    return store.Value(name);
}

// A PrefStore on a file in a fresh folder of its own.
class PrefStoreTest : public ::testing::Test {
protected:
    const QString folder = TestEnvironment::FreshFolder(QStringLiteral("pref"));
    const QString path = QDir(folder).filePath(FileName);
};

TEST_F(PrefStoreTest, NewFileHoldsTheOneTableAndNoRows) {
    PrefStore store(path, TestKey);
    store.Init();
    EXPECT_EQ(store.Value(QStringLiteral("Username")), NoValue);
    ASSERT_TRUE(QFileInfo::exists(path));

    RawDb raw(path, TestKey);
    int rc = -1;
    EXPECT_EQ(raw.Rows("SELECT name, sql FROM sqlite_master WHERE type = 'table'", &rc),
              QStringList{"Pref|CREATE TABLE Pref (Key VARCHAR UNIQUE, Value VARCHAR)"});
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(raw.Rows("SELECT count(*) FROM Pref"), QStringList{"0"});
}

struct TextCase {
    const char* name;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class ExactTextTest : public PrefStoreTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ExactTextTest, ComesBackUnchangedAfterRestart) {
    const QString text = QString::fromUtf8(GetParam().text);
    const QString key = QStringLiteral("Key ") + text;
    {
        PrefStore store(path, TestKey);
        store.Init();
        store.SetValue(key, text);
        EXPECT_EQ(store.Value(key), std::optional(text));
    }
    const auto value = ValueAfterRestart(path, TestKey, key);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toUtf8(), text.toUtf8()); // byte for byte
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ExactTextTest,
    ::testing::Values(TextCase{"LeadingBlanks", "  leading"},
                      TextCase{"TrailingBlanks", "trailing  "}, TextCase{"OnlyBlanks", "   "},
                      TextCase{"Case", "MiXeD CaSe"},
                      TextCase{"NonAscii", "Grüße aus Köln, 日本語, \xF0\x9F\x8E\xAC"},
                      TextCase{"Empty", ""}, TextCase{"Controls", "line\nbreak\ttab\r\n"},
                      TextCase{"Quotes", "it's \"quoted\"; DROP TABLE Pref;--"},
                      TextCase{"Path", "/home/user/My Videos/trelvix.mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrefStoreTest, EmptyTextIsAValueAndStoredAsTextNotNull) {
    {
        PrefStore store(path, TestKey);
        store.Init();
        store.SetValue(QStringLiteral("Password"), QString());
        store.SetValue(QStringLiteral("SavePath"), QStringLiteral(""));
    }
    PrefStore store(path, TestKey);
    store.Init();
    EXPECT_EQ(store.Value(QStringLiteral("Password")), std::optional(QString()));
    EXPECT_EQ(store.Value(QStringLiteral("SavePath")), std::optional(QString()));
    EXPECT_EQ(store.Value(QStringLiteral("Username")), NoValue);

    RawDb raw(path, TestKey);
    EXPECT_EQ(raw.Rows("SELECT Key, typeof(Value), length(Value) FROM Pref ORDER BY Key"),
              (QStringList{"Password|text|0", "SavePath|text|0"}));
}

TEST_F(PrefStoreTest, KeysAreComparedExactly) {
    PrefStore store(path, TestKey);
    store.Init();
    store.SetValue(QStringLiteral("Username"), QStringLiteral("upper"));
    store.SetValue(QStringLiteral("username"), QStringLiteral("lower"));
    EXPECT_EQ(store.Value(QStringLiteral("Username")), std::optional(QStringLiteral("upper")));
    EXPECT_EQ(store.Value(QStringLiteral("username")), std::optional(QStringLiteral("lower")));
    EXPECT_EQ(store.Value(QStringLiteral("USERNAME")), NoValue);
}

TEST_F(PrefStoreTest, WritingAKeyTwiceLeavesOneRowWithTheSecondValue) {
    {
        PrefStore store(path, TestKey);
        store.Init();
        store.SetValue(QStringLiteral("ToolPath"), QStringLiteral("/usr/bin/ffmpeg"));
        store.SetValue(QStringLiteral("ToolPath"), QStringLiteral("/opt/ffmpeg"));
        EXPECT_EQ(store.Value(QStringLiteral("ToolPath")),
                  std::optional(QStringLiteral("/opt/ffmpeg")));
    }
    RawDb raw(path, TestKey);
    EXPECT_EQ(raw.Rows("SELECT Key, Value FROM Pref"), QStringList{"ToolPath|/opt/ffmpeg"});
}

TEST_F(PrefStoreTest, ReadsComeFromTheCacheLoadedAtStart) {
    PrefStore store(path, TestKey);
    store.Init();
    {
        RawDb other(path, TestKey);
        ASSERT_EQ(other.Exec("INSERT INTO Pref VALUES ('Username', 'added later')"), SQLITE_OK);
    }
    EXPECT_EQ(store.Value(QStringLiteral("Username")), NoValue);
    EXPECT_EQ(ValueAfterRestart(path, TestKey, QStringLiteral("Username")),
              std::optional(QStringLiteral("added later")));
}

TEST_F(PrefStoreTest, KeyedFileCannotBeReadWithoutTheKey) {
    {
        PrefStore store(path, TestKey);
        store.Init();
        store.SetValue(QStringLiteral("Password"), QStringLiteral("very secret"));
    }
    const QByteArray bytes = Bytes(path);
    EXPECT_FALSE(bytes.startsWith("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("very secret"));
    EXPECT_FALSE(bytes.contains("Password"));

    RawDb plain(path, QByteArray());
    int rc = SQLITE_OK;
    plain.Rows("SELECT Key, Value FROM Pref", &rc);
    EXPECT_EQ(rc, SQLITE_NOTADB);
    RawDb keyed(path, TestKey);
    EXPECT_EQ(keyed.Rows("SELECT Key, Value FROM Pref"), QStringList{"Password|very secret"});
}

TEST_F(PrefStoreTest, EmptyKeyGivesAPlainSqliteFile) {
    {
        PrefStore store(path, QByteArray());
        store.Init();
        store.SetValue(QStringLiteral("Username"), QStringLiteral("jane"));
    }
    EXPECT_TRUE(Bytes(path).startsWith(QByteArray("SQLite format 3\0", 16)));
    RawDb raw(path, QByteArray());
    EXPECT_EQ(raw.Rows("SELECT Key, Value FROM Pref"), QStringList{"Username|jane"});

    // Any SQLite tool reads it, such as the plain command-line shell.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "no sqlite3 command-line shell";
    QProcess process;
    process.start(shell, {path, QStringLiteral("SELECT Key, Value FROM Pref;")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.readAllStandardOutput().trimmed(), QByteArray("Username|jane"));
}

// A file that the store cannot open: it must give no values, take no writes, and stay as it
// was, byte for byte, with nothing placed beside it.
struct UnopenableCase {
    const char* name;
    QByteArray storeKey;
    std::function<void(const QString& path)> make;
};

void PrintTo(const UnopenableCase& c, std::ostream* os) {
    *os << c.name;
}

void MakeStoreFile(const QString& path, const QByteArray& key) {
    RawDb raw(path, key);
    ASSERT_EQ(raw.Exec("CREATE TABLE Pref (Key VARCHAR UNIQUE, Value VARCHAR);"
                       "INSERT INTO Pref VALUES ('Username', 'someone')"),
              SQLITE_OK);
}

class UnopenableFileTest : public PrefStoreTest,
                           public ::testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenableFileTest, GivesNoValuesAndIsLeftUntouched) {
    GetParam().make(path);
    const QByteArray before = Bytes(path);
    ASSERT_FALSE(before.isEmpty());

    for (int start = 0; start < 2; ++start) {
        PrefStore store(path, GetParam().storeKey);
        store.Init();
        EXPECT_EQ(store.Value(QStringLiteral("Username")), NoValue);
        store.SetValue(QStringLiteral("Username"), QStringLiteral("overwritten"));
        store.SetValue(QStringLiteral("Password"), QString());
        EXPECT_EQ(store.Value(QStringLiteral("Username")), NoValue);
        EXPECT_EQ(store.Value(QStringLiteral("Password")), NoValue);
        EXPECT_EQ(Entries(folder), QStringList{FileName}); // no journal left beside it
    }
    EXPECT_EQ(Bytes(path), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnopenableFileTest,
    ::testing::Values(UnopenableCase{"MadeWithAnotherKey", TestKey,
                                     [](const QString& p) { MakeStoreFile(p, "another key"); }},
                      UnopenableCase{"PlainFileForKeyedStore", TestKey,
                                     [](const QString& p) { MakeStoreFile(p, QByteArray()); }},
                      UnopenableCase{"KeyedFileForPlainStore", QByteArray(),
                                     [](const QString& p) { MakeStoreFile(p, TestKey); }},
                      UnopenableCase{"TextFile", TestKey,
                                     [](const QString& p) { WriteBytes(p, "Username=someone\n"); }},
                      UnopenableCase{"TextFileForPlainStore", QByteArray(),
                                     [](const QString& p) { WriteBytes(p, "Username=someone\n"); }},
                      UnopenableCase{"BinaryPages", TestKey,
                                     [](const QString& p) {
                                         QByteArray bytes(8192, '\0');
                                         for (int i = 0; i < bytes.size(); ++i)
                                             bytes[i] = char((i * 131 + 7) % 251);
                                         WriteBytes(p, bytes);
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A file that opens with the key but has no table, such as the empty file that a full disk
// leaves behind at the first start: it gets the table, and whatever else it held stays.
struct TablelessCase {
    const char* name;
    QByteArray storeKey;
    std::function<void(const QString& path)> make;
    // What the file's table Other holds, which must survive (none when it has no such table).
    QStringList otherRows;
};

void PrintTo(const TablelessCase& c, std::ostream* os) {
    *os << c.name;
}

class TablelessFileTest : public PrefStoreTest,
                          public ::testing::WithParamInterface<TablelessCase> {};

TEST_P(TablelessFileTest, GetsTheTableAndKeepsWhatItHeld) {
    GetParam().make(path);
    {
        PrefStore store(path, GetParam().storeKey);
        store.Init();
        EXPECT_EQ(store.Value(QStringLiteral("Username")), NoValue);
        store.SetValue(QStringLiteral("Username"), QStringLiteral("jane"));
        EXPECT_EQ(store.Value(QStringLiteral("Username")), std::optional(QStringLiteral("jane")));
    }
    EXPECT_EQ(ValueAfterRestart(path, GetParam().storeKey, QStringLiteral("Username")),
              std::optional(QStringLiteral("jane")));
    EXPECT_EQ(Entries(folder), QStringList{FileName});

    RawDb raw(path, GetParam().storeKey);
    EXPECT_EQ(raw.Rows("SELECT sql FROM sqlite_master WHERE name = 'Pref'"),
              QStringList{"CREATE TABLE Pref (Key VARCHAR UNIQUE, Value VARCHAR)"});
    EXPECT_EQ(raw.Rows("SELECT Key, Value FROM Pref"), QStringList{"Username|jane"});
    EXPECT_EQ(raw.Rows("SELECT x FROM Other"), GetParam().otherRows);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TablelessFileTest,
    ::testing::Values(
        TablelessCase{"EmptyFile", TestKey, [](const QString& p) { WriteBytes(p, {}); }, {}},
        TablelessCase{"EmptyFileForPlainStore",
                      QByteArray(),
                      [](const QString& p) { WriteBytes(p, {}); },
                      {}},
        TablelessCase{"OtherTableOnly", TestKey,
                      [](const QString& p) {
                          RawDb raw(p, TestKey);
                          ASSERT_EQ(raw.Exec("CREATE TABLE Other (x);"
                                             "INSERT INTO Other VALUES ('kept')"),
                                    SQLITE_OK);
                      },
                      QStringList{"kept"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs undo when the last copy goes away.
std::shared_ptr<void> Guard(std::function<void()> undo) {
    return std::shared_ptr<void>(new int(0), [undo = std::move(undo)](void* p) {
        undo();
        delete static_cast<int*>(p);
    });
}

// Something that makes the database refuse writes while it lives.
struct RefusalCase {
    const char* name;
    std::function<std::shared_ptr<void>(const QString& path)> block;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedWriteTest : public PrefStoreTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedWriteTest, KeepsTheEarlierValue) {
    {
        PrefStore store(path, TestKey);
        store.Init();
        store.SetValue(QStringLiteral("SavePath"), QStringLiteral("before.mp4"));
    }
    {
        const auto blocked = GetParam().block(path);
        if (!blocked)
            GTEST_SKIP() << "cannot block writes here";
        PrefStore store(path, TestKey);
        store.Init();
        ASSERT_EQ(store.Value(QStringLiteral("SavePath")),
                  std::optional(QStringLiteral("before.mp4")));
        store.SetValue(QStringLiteral("SavePath"), QStringLiteral("after.mp4"));
        store.SetValue(QStringLiteral("ToolPath"), QStringLiteral("/usr/bin/ffmpeg"));
        EXPECT_EQ(store.Value(QStringLiteral("SavePath")),
                  std::optional(QStringLiteral("before.mp4")));
        EXPECT_EQ(store.Value(QStringLiteral("ToolPath")), NoValue);
    }
    EXPECT_EQ(ValueAfterRestart(path, TestKey, QStringLiteral("SavePath")),
              std::optional(QStringLiteral("before.mp4")));
    EXPECT_EQ(ValueAfterRestart(path, TestKey, QStringLiteral("ToolPath")), NoValue);
}

// An open read transaction of another program keeps every writer out.
std::shared_ptr<void> AnotherProgramReading(const QString& path) {
    auto reader = std::make_shared<RawDb>(path, TestKey);
    if (reader->Exec("BEGIN") != SQLITE_OK)
        return nullptr;
    reader->Rows("SELECT count(*) FROM Pref");
    return reader;
}

std::shared_ptr<void> TriggerAborts(const QString& path) {
    if (RawDb(path, TestKey)
            .Exec("CREATE TRIGGER NoWrites BEFORE INSERT ON Pref "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END") != SQLITE_OK)
        return nullptr;
    return Guard([path] { RawDb(path, TestKey).Exec("DROP TRIGGER NoWrites"); });
}

std::shared_ptr<void> ReadOnlyFile(const QString& path) {
    if (::geteuid() == 0) // file permissions do not stop root
        return nullptr;
    const QByteArray native = QFile::encodeName(path);
    ::chmod(native.constData(), 0400);
    return Guard([native] { ::chmod(native.constData(), 0600); });
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedWriteTest,
                         ::testing::Values(RefusalCase{"AnotherProgramReading",
                                                       AnotherProgramReading},
                                           RefusalCase{"TriggerAborts", TriggerAborts},
                                           RefusalCase{"ReadOnlyFile", ReadOnlyFile}),
                         [](const auto& info) { return std::string(info.param.name); });

class FileModeTest : public PrefStoreTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(FileModeTest, NewFileIsForItsOwnerOnlyWhateverTheUmask) {
    const mode_t previous = ::umask(GetParam());
    {
        PrefStore store(path, TestKey);
        store.Init();
        store.SetValue(QStringLiteral("Password"), QStringLiteral("secret"));
        EXPECT_EQ(store.Value(QStringLiteral("Password")), std::optional(QStringLiteral("secret")));
    }
    ::umask(previous);
    EXPECT_EQ(Mode(path), mode_t(0600));
}

INSTANTIATE_TEST_SUITE_P(Umasks, FileModeTest,
                         ::testing::Values(mode_t(0), mode_t(022), mode_t(077), mode_t(0277)));

// The module on the settings file in the Preferences folder (XDG_CONFIG_HOME).
class PrefModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = qgetenv("XDG_CONFIG_HOME");
        Pref::ResetForTesting();
    }
    void TearDown() override {
        Pref::ResetForTesting();
        qputenv("XDG_CONFIG_HOME", previous_);
    }
    static void UseConfigFolder(const QString& folder) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
    }
    static void Restart() {
        Pref::ResetForTesting();
        Pref::Init();
    }

private:
    QByteArray previous_;
};

TEST_F(PrefModuleTest, FourSettingsSurviveARestart) {
    const QString config = TestEnvironment::FreshFolder(QStringLiteral("config"));
    UseConfigFolder(config);
    Pref::Init();
    const QStringList keys = {"Password", "Username", "ToolPath", "SavePath"};
    for (const QString& key : keys)
        EXPECT_EQ(Pref::Value(key), NoValue) << key.toStdString();
    const QString file = QDir(config).filePath(FileName);
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(Mode(file), mode_t(0600));

    Pref::SetValue(QStringLiteral("Password"), QStringLiteral(" pa ss "));
    Pref::SetValue(QStringLiteral("Username"), QStringLiteral("Jörg"));
    Pref::SetValue(QStringLiteral("ToolPath"), QStringLiteral("/usr/bin/ffmpeg"));
    Pref::SetValue(QStringLiteral("SavePath"), QString());
    Pref::SetValue(QStringLiteral("Username"), QStringLiteral("Jörg Ä."));
    Restart();
    EXPECT_EQ(Pref::Value(QStringLiteral("Password")), std::optional(QStringLiteral(" pa ss ")));
    EXPECT_EQ(Pref::Value(QStringLiteral("Username")), std::optional(QStringLiteral("Jörg Ä.")));
    EXPECT_EQ(Pref::Value(QStringLiteral("ToolPath")),
              std::optional(QStringLiteral("/usr/bin/ffmpeg")));
    EXPECT_EQ(Pref::Value(QStringLiteral("SavePath")), std::optional(QString()));
    EXPECT_EQ(Pref::Value(QStringLiteral("Other")), NoValue);

    // The file is encrypted with the build's settings key.
    if (QByteArray(BuildSettings::SettingsKey).isEmpty())
        return;
    RawDb raw(file, BuildSettings::SettingsKey);
    EXPECT_EQ(raw.Rows("SELECT count(*) FROM Pref"), QStringList{"4"});
    RawDb plain(file, QByteArray());
    int rc = SQLITE_OK;
    plain.Rows("SELECT count(*) FROM Pref", &rc);
    EXPECT_EQ(rc, SQLITE_NOTADB);
}

TEST_F(PrefModuleTest, MissingConfigFolderIsCreated) {
    const QString config =
        TestEnvironment::FreshFolder(QStringLiteral("fresh-account")) + "/home/.config";
    UseConfigFolder(config);
    Pref::Init();
    EXPECT_TRUE(QFileInfo(config).isDir());
    EXPECT_EQ(Mode(config), mode_t(0700));
    EXPECT_EQ(Mode(QFileInfo(config).absolutePath()), mode_t(0700));
    Pref::SetValue(QStringLiteral("Username"), QStringLiteral("jane"));
    Restart();
    EXPECT_EQ(Pref::Value(QStringLiteral("Username")), std::optional(QStringLiteral("jane")));
}

TEST_F(PrefModuleTest, ConfigFolderThatCannotBeMadeLeavesTheStoreWithoutAFile) {
    const QString root = TestEnvironment::FreshFolder(QStringLiteral("blocked"));
    const QString blocker = QDir(root).filePath(QStringLiteral("not-a-folder"));
    WriteBytes(blocker, "x");
    UseConfigFolder(blocker + "/.config");
    Pref::Init();
    Pref::SetValue(QStringLiteral("Username"), QStringLiteral("jane"));
    EXPECT_EQ(Pref::Value(QStringLiteral("Username")), NoValue);
    EXPECT_EQ(Bytes(blocker), QByteArray("x"));
    EXPECT_EQ(Entries(root), QStringList{"not-a-folder"});
}

TEST_F(PrefModuleTest, SettingsFileReachedThroughASymbolicLink) {
    const QString config = TestEnvironment::FreshFolder(QStringLiteral("linked"));
    const QString elsewhere = TestEnvironment::FreshFolder(QStringLiteral("elsewhere"));
    const QString target = QDir(elsewhere).filePath(QStringLiteral("real.pref"));
    {
        PrefStore store(target, BuildSettings::SettingsKey);
        store.Init();
        store.SetValue(QStringLiteral("ToolPath"), QStringLiteral("/opt/ffmpeg"));
    }
    ASSERT_TRUE(QFile::link(target, QDir(config).filePath(FileName)));
    UseConfigFolder(config);
    Pref::Init();
    EXPECT_EQ(Pref::Value(QStringLiteral("ToolPath")),
              std::optional(QStringLiteral("/opt/ffmpeg")));
}

// ---- Two programs on one settings file at the same moment ----

// Lets copies that wait on it go at one instant.
class StartGate {
public:
    StartGate() : path_(QDir(TestEnvironment::FreshFolder("gate")).filePath("start")) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
    }
    QString Path() const { return path_; }
    // One byte for each waiting copy, in one write: they all wake at once.
    void Release(int copies) {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, QByteArray(copies, 'g').constData(), size_t(copies)), copies);
        ::close(fd);
    }

private:
    QString path_;
};

// The writes of a copy: the four fields, each with the copy's name as its value.
QStringList FieldWrites(const QString& name) {
    QStringList pairs;
    for (const QString& key : Fields)
        pairs << key + QLatin1Char('=') + name;
    return pairs;
}

// Checks what a copy said about its writes: every one of them accepted.
void ExpectAllAccepted(const QStringList& said, const QStringList& pairs) {
    EXPECT_EQ(said.filter(QStringLiteral("refused")), QStringList());
    EXPECT_EQ(said.filter(QStringLiteral("accepted")).size(), pairs.size())
        << said.join(QLatin1Char('|')).toStdString();
}

// Two copies, let go at one instant, write their pairs; both must have every write accepted.
void RunTwoCopiesAtOnce(const QString& config, const QStringList& first,
                        const QStringList& second) {
    StartGate gate;
    PrefCopy one(QStringList{QStringLiteral("write"), gate.Path()} + first, config);
    PrefCopy two(QStringList{QStringLiteral("write"), gate.Path()} + second, config);
    ASSERT_TRUE(one.WaitFor(QStringLiteral("waiting")));
    ASSERT_TRUE(two.WaitFor(QStringLiteral("waiting")));
    gate.Release(2);
    ExpectAllAccepted(one.Finish(), first);
    ExpectAllAccepted(two.Finish(), second);
}

// What a settings file is left as before two copies start on it for the first time.
struct FirstStartCase {
    const char* name;
    std::function<void(const QString& path)> leave;
};

void PrintTo(const FirstStartCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstStartsAtOnceTest : public ::testing::TestWithParam<FirstStartCase> {};

TEST_P(FirstStartsAtOnceTest, BothCopiesSaveEveryField) {
    for (int round = 0; round < 25 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        const QString config = TestEnvironment::FreshFolder(QStringLiteral("config"));
        const QString file = QDir(config).filePath(FileName);
        GetParam().leave(file);
        RunTwoCopiesAtOnce(config, FieldWrites(QStringLiteral("one")),
                           FieldWrites(QStringLiteral("two")));

        RawDb raw(file, BuildSettings::SettingsKey);
        EXPECT_EQ(raw.Rows("SELECT sql FROM sqlite_master WHERE type = 'table'"),
                  QStringList{"CREATE TABLE Pref (Key VARCHAR UNIQUE, Value VARCHAR)"});
        const QStringList rows = raw.Rows("SELECT Key, Value FROM Pref ORDER BY Key");
        EXPECT_EQ(rows.size(), 4) << rows.join(QLatin1Char(' ')).toStdString();
        for (const QString& row : rows)
            EXPECT_TRUE(row.endsWith(QLatin1String("|one")) || row.endsWith(QLatin1String("|two")))
                << row.toStdString();
        EXPECT_EQ(Entries(config), QStringList{FileName});
        EXPECT_EQ(Mode(file), mode_t(0600));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FirstStartsAtOnceTest,
                         ::testing::Values(FirstStartCase{"NoFile", [](const QString&) {}},
                                           FirstStartCase{"EmptyFile",
                                                          [](const QString& p) {
                                                              WriteBytes(p, {});
                                                              QFile::setPermissions(
                                                                  p, QFileDevice::ReadOwner |
                                                                         QFileDevice::WriteOwner);
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TwoWritersTest, EveryWriteOfBothCopiesIsAccepted) {
    const QString config = TestEnvironment::FreshFolder(QStringLiteral("config"));
    PrefStore(QDir(config).filePath(FileName), BuildSettings::SettingsKey).Init(); // an earlier run
    QStringList first;
    QStringList second;
    for (int i = 0; i < 40; ++i) {
        for (const QString& pair : FieldWrites(QString::number(i))) {
            first << QStringLiteral("one ") + pair;
            second << QStringLiteral("two ") + pair;
        }
    }
    RunTwoCopiesAtOnce(config, first, second);

    RawDb raw(QDir(config).filePath(FileName), BuildSettings::SettingsKey);
    EXPECT_EQ(raw.Rows("SELECT count(*) FROM Pref"), QStringList{"8"});
}

// ---- Another program's lock on the settings file ----

// The four fields, each with text, as the window saves them.
QList<std::pair<QString, QString>> FieldPairs(const QString& text) {
    QList<std::pair<QString, QString>> pairs;
    for (const QString& key : Fields)
        pairs.append({key, text});
    return pairs;
}

// The four fields stored with text, as an earlier run left them.
void StoreFields(const QString& path, const QString& text) {
    PrefStore store(path, TestKey);
    store.Init();
    store.SetValues(FieldPairs(text));
}

// How long the store may take for an operation that meets another program's lock: its wait of
// three seconds, and room for a loaded machine.
constexpr qint64 WaitBoundMs = 5000;

// Saves the four fields with text in one save; answers how many milliseconds it took.
qint64 TimedSave(PrefStore& store, const QString& text) {
    QElapsedTimer save;
    save.start();
    store.SetValues(FieldPairs(text));
    return save.elapsed();
}

// Another program holds the write lock of the settings file while the four fields are saved.
struct LockCase {
    const char* name;
    int heldMilliseconds;
    bool saved;
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

class LockedFileTest : public PrefStoreTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockedFileTest, SaveWaitsForTheLockButNotForLong) {
    StoreFields(path, QStringLiteral("before"));
    const std::optional<QString> expected =
        GetParam().saved ? QStringLiteral("after") : QStringLiteral("before");
    {
        PrefStore store(path, TestKey);
        store.Init();
        PrefCopy holder({QStringLiteral("hold"), path, QString::fromLatin1(TestKey),
                         QString::number(GetParam().heldMilliseconds)});
        ASSERT_TRUE(holder.WaitFor(QStringLiteral("locked")));
        // A lock that outlasts the wait holds the save up once, not once for every field.
        EXPECT_LT(TimedSave(store, QStringLiteral("after")), WaitBoundMs);
        for (const QString& key : Fields)
            EXPECT_EQ(store.Value(key), expected) << key.toStdString();
    }
    for (const QString& key : Fields)
        EXPECT_EQ(ValueAfterRestart(path, TestKey, key), expected) << key.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locks, LockedFileTest,
                         ::testing::Values(LockCase{"HeldBriefly", 1000, true},
                                           LockCase{"HeldLongerThanTheWait", 60000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program takes the lock again right after the store got past it: the next save waits
// for it as the first one did.
TEST_F(PrefStoreTest, LocksOneAfterAnotherAreEachWaitedFor) {
    PrefStore store(path, TestKey);
    store.Init();
    for (const char* key : {"Password", "Username"}) {
        PrefCopy holder(
            {QStringLiteral("hold"), path, QString::fromLatin1(TestKey), QStringLiteral("2000")});
        ASSERT_TRUE(holder.WaitFor(QStringLiteral("locked")));
        store.SetValue(QString::fromLatin1(key), QStringLiteral("after"));
        EXPECT_EQ(store.Value(QString::fromLatin1(key)), QStringLiteral("after")) << key;
    }
}

// Another program takes a read lock of the file again each time a write of the store has got
// through, and holds it for most of the store's wait. One save of the four fields waits that
// long once in all, not once for every field; what it did write is in the file as in the cache.
TEST_F(PrefStoreTest, LockTakenAgainAfterEveryWriteHoldsASaveUpOnlyOnce) {
    StoreFields(path, QStringLiteral("before"));
    PrefStore store(path, TestKey);
    store.Init();
    {
        PrefCopy other({QStringLiteral("relock"), path, QString::fromLatin1(TestKey),
                        QStringLiteral("2800"), QStringLiteral("4")});
        ASSERT_TRUE(other.WaitFor(QStringLiteral("locked")));
        EXPECT_LT(TimedSave(store, QStringLiteral("after")), WaitBoundMs);
    }
    for (const QString& key : Fields)
        EXPECT_EQ(ValueAfterRestart(path, TestKey, key), store.Value(key)) << key.toStdString();
}

// Another copy of the program gives an empty settings file its table and keeps the lock on it
// longer than the store waits at its start: a write lock, which lets the store read the empty
// file, or an exclusive one, which keeps even that read out. An empty file holds no values of
// an earlier run that the store could lose: it still writes into the file once the other copy
// is done.
struct FillingLockCase {
    const char* name;
    const char* begin; // how the other copy takes its lock
};

void PrintTo(const FillingLockCase& c, std::ostream* os) {
    *os << c.name;
}

class EmptyFileFilledMeanwhileTest : public PrefStoreTest,
                                     public ::testing::WithParamInterface<FillingLockCase> {};

TEST_P(EmptyFileFilledMeanwhileTest, IsWrittenAfterAll) {
    WriteBytes(path, {});
    PrefCopy other({QStringLiteral("hold"), path, QString::fromLatin1(TestKey),
                    QStringLiteral("4500"),
                    QString::fromLatin1(GetParam().begin) +
                        QStringLiteral("; CREATE TABLE Pref (Key VARCHAR UNIQUE, Value VARCHAR)")});
    ASSERT_TRUE(other.WaitFor(QStringLiteral("locked")));
    PrefStore store(path, TestKey);
    store.Init();
    ASSERT_TRUE(other.WaitFor(QStringLiteral("released")));

    store.SetValue(QStringLiteral("Username"), QStringLiteral("jane"));
    EXPECT_EQ(store.Value(QStringLiteral("Username")), QStringLiteral("jane"));
    EXPECT_EQ(ValueAfterRestart(path, TestKey, QStringLiteral("Username")), QStringLiteral("jane"));
}

INSTANTIATE_TEST_SUITE_P(Locks, EmptyFileFilledMeanwhileTest,
                         ::testing::Values(FillingLockCase{"WriteLock", "BEGIN IMMEDIATE"},
                                           FillingLockCase{"ExclusiveLock", "BEGIN EXCLUSIVE"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program keeps even readers out of the settings file from before the store starts. A
// lock shorter than the store's wait is waited for, and the values are read. One that outlasts
// the wait leaves the store without the file for the whole run, as a file that cannot be opened
// with the key does: no values are read, and the fields saved empty, while the lock is held or
// after it has gone, never replace the values that were not read.
struct StartLockCase {
    const char* name;
    int heldMilliseconds;
    bool read;
};

void PrintTo(const StartLockCase& c, std::ostream* os) {
    *os << c.name;
}

class LockAtTheStartTest : public PrefStoreTest,
                           public ::testing::WithParamInterface<StartLockCase> {};

TEST_P(LockAtTheStartTest, ValuesThatWereNotReadAreNeverReplaced) {
    StoreFields(path, QStringLiteral("before"));
    const QByteArray before = Bytes(path);
    PrefCopy other({QStringLiteral("hold"), path, QString::fromLatin1(TestKey),
                    QString::number(GetParam().heldMilliseconds),
                    QStringLiteral("BEGIN EXCLUSIVE")});
    ASSERT_TRUE(other.WaitFor(QStringLiteral("locked")));
    const bool read = GetParam().read;
    {
        PrefStore store(path, TestKey);
        QElapsedTimer start;
        start.start();
        store.Init();
        EXPECT_LT(start.elapsed(), WaitBoundMs);
        for (const QString& key : Fields)
            EXPECT_EQ(store.Value(key), read ? QStringLiteral("before") : NoValue)
                << key.toStdString();

        // The window opened with what was read, and saves it back as it is.
        store.SetValues(FieldPairs(QString()));
        ASSERT_TRUE(other.WaitFor(QStringLiteral("released")));
        store.SetValues(FieldPairs(QString()));
        for (const QString& key : Fields)
            EXPECT_EQ(store.Value(key), read ? std::optional(QString()) : NoValue)
                << key.toStdString();
    }
    for (const QString& key : Fields)
        EXPECT_EQ(ValueAfterRestart(path, TestKey, key),
                  read ? QString() : QStringLiteral("before"))
            << key.toStdString();
    if (!read) {
        EXPECT_EQ(Bytes(path), before);
    }
    EXPECT_EQ(Entries(folder), QStringList{FileName});
}

INSTANTIATE_TEST_SUITE_P(Locks, LockAtTheStartTest,
                         ::testing::Values(StartLockCase{"HeldShorterThanTheWait", 1000, true},
                                           StartLockCase{"HeldLongerThanTheWait", 4500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- First starts that end while they make the settings file ----

// A first start makes the settings file as a hidden draft beside it, which SQLite may give a
// journal.
const QString DraftPrefix = QLatin1Char('.') + FileName + QLatin1Char('-');
const QString JournalSuffix = QStringLiteral("-journal");

// The drafts in folder, without their journals: the prefix and six letters or digits.
QStringList Drafts(const QString& folder) {
    static const QRegularExpression draft(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(DraftPrefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    return Entries(folder).filter(draft);
}

// Whether another process holds a lock on any part of the file at path.
bool LockedElsewhere(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// Lets copies, first starts in an empty folder config waiting at gate, go, and freezes them
// (SIGSTOP) once each has made its draft; answers the drafts, or none when a copy got past its
// draft first.
QStringList FreezeWhileTheyMakeTheirDrafts(const std::vector<PrefCopy*>& copies, StartGate& gate,
                                           const QString& config) {
    for (PrefCopy* copy : copies) {
        if (!copy->WaitFor(QStringLiteral("waiting")))
            return {};
    }
    gate.Release(int(copies.size()));
    QDeadlineTimer deadline(PrefCopy::Generous);
    while (!deadline.hasExpired() && !QFileInfo::exists(QDir(config).filePath(FileName))) {
        if (Drafts(config).size() == qsizetype(copies.size())) {
            for (PrefCopy* copy : copies) {
                if (!copy->Stop())
                    return {};
            }
            const QStringList drafts = Drafts(config);
            return drafts.size() == qsizetype(copies.size()) ? drafts : QStringList();
        }
        ::usleep(1000); // a draft lives for some tens of milliseconds
    }
    return {};
}

// Names that are only like those of drafts; no start may remove them.
const QStringList Lookalikes = {
    FileName + QStringLiteral("-Ab3dE9"),       DraftPrefix + QStringLiteral("Ab3dE"),
    DraftPrefix + QStringLiteral("Ab3dE9.bak"), DraftPrefix + QStringLiteral("Ab3_E9"),
    DraftPrefix + QStringLiteral("Ab3dE9-wal"), QStringLiteral(".Other.pref-Ab3dE9"),
};

// What first starts that ended before their draft was in place leave in the settings folder.
struct LeftoverCase {
    const char* name;
    // Leaves it in config; answers whether it did, as the test's precondition.
    std::function<bool(const QString& config)> leave;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) {
    *os << c.name;
}

// First starts killed while they make their drafts, three at once: frozen then, and killed.
bool KilledWhileMakingTheirDrafts(const QString& config) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        {
            StartGate gate;
            std::vector<std::unique_ptr<PrefCopy>> copies;
            std::vector<PrefCopy*> started;
            for (int i = 0; i < 3; ++i) {
                copies.push_back(std::make_unique<PrefCopy>(
                    QStringList{QStringLiteral("write"), gate.Path(), QStringLiteral("Username=x")},
                    config));
                started.push_back(copies.back().get());
            }
            if (!FreezeWhileTheyMakeTheirDrafts(started, gate, config).isEmpty())
                return true;
        }
        // One got past its draft: another attempt on an empty folder.
        for (const QString& name : Entries(config))
            QFile::remove(QDir(config).filePath(name));
    }
    return false;
}

// A start killed in the middle of giving its draft the table leaves the draft's journal.
bool KilledWhileGivingTheDraftItsTable(const QString& config) {
    const QString draft = QDir(config).filePath(DraftPrefix + QStringLiteral("q7Zk2M"));
    WriteBytes(draft, {});
    {
        PrefCopy maker({QStringLiteral("hold"), draft,
                        QString::fromUtf8(BuildSettings::SettingsKey),
                        QString::number(PrefCopy::Generous),
                        QStringLiteral("BEGIN IMMEDIATE; "
                                       "CREATE TABLE Pref (Key VARCHAR UNIQUE, Value VARCHAR)")});
        if (!maker.WaitFor(QStringLiteral("locked")))
            return false;
    }
    return QFileInfo::exists(draft + JournalSuffix);
}

// A journal whose draft is gone, beside a settings file of an earlier run.
bool JournalWithoutItsDraft(const QString& config) {
    PrefStore(QDir(config).filePath(FileName), BuildSettings::SettingsKey).Init();
    const QString draft = QDir(config).filePath(DraftPrefix + QStringLiteral("q7Zk2M"));
    return KilledWhileGivingTheDraftItsTable(config) && QFile::remove(draft);
}

class LeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(LeftoverTest, NextStartLeavesOnlyTheSettingsFile) {
    const QString config = TestEnvironment::FreshFolder(QStringLiteral("config"));
    ASSERT_TRUE(GetParam().leave(config)) << Entries(config).join(QLatin1Char('|')).toStdString();
    for (const QString& name : Lookalikes)
        WriteBytes(QDir(config).filePath(name), "not a draft");

    const QString file = QDir(config).filePath(FileName);
    {
        PrefStore store(file, BuildSettings::SettingsKey);
        store.Init();
        store.SetValue(QStringLiteral("Username"), QStringLiteral("jane"));
    }
    EXPECT_EQ(ValueAfterRestart(file, BuildSettings::SettingsKey, QStringLiteral("Username")),
              QStringLiteral("jane"));
    QStringList expected = Lookalikes + QStringList{FileName};
    QStringList left = Entries(config);
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, LeftoverTest,
    ::testing::Values(LeftoverCase{"KilledWhileMakingTheirDrafts", KilledWhileMakingTheirDrafts},
                      LeftoverCase{"KilledWhileGivingTheDraftItsTable",
                                   KilledWhileGivingTheDraftItsTable},
                      LeftoverCase{"JournalWithoutItsDraft", JournalWithoutItsDraft}),
    [](const auto& info) { return std::string(info.param.name); });

// A first start frozen while it makes its draft: another copy that starts meanwhile leaves that
// draft alone and makes the settings file itself; once the first goes on, it opens that file,
// and every write of both copies is accepted.
TEST(DraftOfAStartAtWorkTest, IsLeftAloneByAnotherStart) {
    const QStringList first = FieldWrites(QStringLiteral("one"));
    const QStringList second = FieldWrites(QStringLiteral("two"));
    for (int round = 0; round < 20; ++round) {
        const QString config = TestEnvironment::FreshFolder(QStringLiteral("config"));
        StartGate gate;
        PrefCopy one(QStringList{QStringLiteral("write"), gate.Path()} + first, config);
        const QStringList drafts = FreezeWhileTheyMakeTheirDrafts({&one}, gate, config);
        // Frozen before it had locked its draft, a moment too short to aim at: another round.
        if (drafts.isEmpty() || !LockedElsewhere(QDir(config).filePath(drafts.first())))
            continue;
        const QString draft = drafts.first();

        PrefCopy two(QStringList{QStringLiteral("write"), gate.Path()} + second, config);
        ASSERT_TRUE(two.WaitFor(QStringLiteral("waiting")));
        gate.Release(1);
        ExpectAllAccepted(two.Finish(), second);
        EXPECT_TRUE(QFileInfo::exists(QDir(config).filePath(draft)));

        one.Continue();
        ExpectAllAccepted(one.Finish(), first);
        EXPECT_EQ(Entries(config), QStringList{FileName});
        return;
    }
    FAIL() << "no first start was frozen while it held its draft";
}

// A first start held up on its way, as a busy machine holds a program up, meets another
// program's lock only afterwards: the time it lost is not taken from its wait for that lock.
// It waits, reads the file that another start made meanwhile, and saves.
TEST(HeldUpStartTest, TimeLostBeforeALockIsNotTakenFromTheWaitForIt) {
    const QStringList writes = FieldWrites(QStringLiteral("one"));
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QString config = TestEnvironment::FreshFolder(QStringLiteral("config"));
        const QString file = QDir(config).filePath(FileName);
        StartGate gate;
        PrefCopy held(QStringList{QStringLiteral("write"), gate.Path()} + writes, config);
        if (FreezeWhileTheyMakeTheirDrafts({&held}, gate, config).isEmpty())
            continue; // it got past its draft first: another attempt
        // Held up for longer than the store ever waits for a lock.
        ::usleep(3500 * 1000);
        PrefStore(file, BuildSettings::SettingsKey).Init();
        PrefCopy holder({QStringLiteral("hold"), file,
                         QString::fromUtf8(BuildSettings::SettingsKey), QStringLiteral("1000"),
                         QStringLiteral("BEGIN EXCLUSIVE")});
        ASSERT_TRUE(holder.WaitFor(QStringLiteral("locked")));

        held.Continue();
        ExpectAllAccepted(held.Finish(), writes);
        return;
    }
    FAIL() << "no first start was frozen while it made its draft";
}

// ---- A full disk at the first start ----

TEST(FullDiskTest, FirstStartLeavesNothingThatBlocksTheNextStart) {
    const QString disk = TestEnvironment::FreshFolder(QStringLiteral("disk"));
    const SmallDisk small(disk, 1024);
    if (!small.Reason().isEmpty())
        GTEST_SKIP() << small.Reason().toStdString();
    small.Fill();
    const QString file = QDir(disk).filePath(FileName);
    {
        PrefStore store(file, TestKey);
        store.Init();
        store.SetValue(QStringLiteral("Username"), QStringLiteral("jane"));
        EXPECT_EQ(store.Value(QStringLiteral("Username")), NoValue);
    }

    ASSERT_TRUE(small.Free());
    {
        PrefStore store(file, TestKey);
        store.Init();
        store.SetValue(QStringLiteral("Username"), QStringLiteral("jane"));
        EXPECT_EQ(store.Value(QStringLiteral("Username")), std::optional(QStringLiteral("jane")));
    }
    EXPECT_EQ(ValueAfterRestart(file, TestKey, QStringLiteral("Username")),
              std::optional(QStringLiteral("jane")));
    EXPECT_EQ(Entries(disk), QStringList{FileName});
}
} // namespace
