#include "settings/PrefStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
// The three statements the store issues, and no others.
constexpr char CreateTableSql[] = "CREATE TABLE Pref (Key VARCHAR UNIQUE, Value VARCHAR)";
constexpr char SelectSql[] = "SELECT Key,Value FROM Pref";
constexpr char InsertSql[] = "INSERT OR REPLACE INTO Pref (Key, Value) VALUES (?,?)";

// The settings file is the user's alone.
constexpr mode_t FileMode = 0600;
constexpr mode_t FolderMode = 0700;

// The encryption opens lazily: a file made with another key, or no database at all, is only
// found out at the first read of the connection.
bool IsNotADatabase(int rc) {
    return (rc & 0xff) == SQLITE_NOTADB;
}

// Gives the connection the key before anything else uses it; an empty key leaves the file
// plain SQLite.
bool ApplyKey(sqlite3* db, const QByteArray& key) {
    if (key.isEmpty())
        return true;
    return sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK;
}

bool BindText(sqlite3_stmt* statement, int index, const QByteArray& utf8) {
    // A non-null pointer even for empty text, so that it is stored as '' and never as NULL.
    const char* data = utf8.isNull() ? "" : utf8.constData();
    return sqlite3_bind_text64(statement, index, data, sqlite3_uint64(utf8.size()),
                               SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

QString ColumnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

// Creates the folder and any missing folders above it, each readable by its owner only.
bool MakeFolder(const QString& path) {
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent == path || !MakeFolder(parent))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), FolderMode) == 0)
        return true;
    return errno == EEXIST && QFileInfo(path).isDir();
}
} // namespace

void PrefStore::Closer::operator()(sqlite3* db) const {
    sqlite3_close(db);
}

PrefStore::PrefStore(QString filePath, QByteArray key)
    : filePath_(std::move(filePath)), key_(std::move(key)) {}

PrefStore::~PrefStore() = default;

void PrefStore::Init() {
    if (dic)
        return;
    dic.emplace();
    // Without a folder to lie in there is no file to open or create.
    if (filePath_.isEmpty() || QDir::isRelativePath(filePath_))
        return;
    if (QFileInfo::exists(filePath_))
        OpenExisting();
    else
        CreateNew();
}

void PrefStore::OpenExisting() {
    sqlite3* raw = nullptr;
    // No SQLITE_OPEN_CREATE: a file that has gone away meanwhile is not made anew.
    const int rc = sqlite3_open_v2(QFile::encodeName(filePath_).constData(), &raw,
                                   SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK || !ApplyKey(db.get(), key_))
        return;
    dbv = std::move(db);
    ReadTable();
}

void PrefStore::CreateNew() {
    if (!MakeFolder(QFileInfo(filePath_).absolutePath()))
        return;
    // The file is made here, empty and for its owner only, before SQLite sees it: it never
    // exists with wider permissions, whatever the umask. An empty file is a new database.
    const QByteArray native = QFile::encodeName(filePath_);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FileMode);
    if (fd < 0)
        return;
    const bool modeSet = ::fchmod(fd, FileMode) == 0; // the umask may have taken bits away
    ::close(fd);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(native.constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (!modeSet || rc != SQLITE_OK || !ApplyKey(db.get(), key_)) {
        // Nothing has been written to it yet: take the empty file away again.
        db.reset();
        ::unlink(native.constData());
        return;
    }
    // A failed CREATE leaves the store open all the same; the database then refuses its
    // writes. The connection is in autocommit mode, so the table is committed as it is made.
    sqlite3_exec(db.get(), CreateTableSql, nullptr, nullptr, nullptr);
    dbv = std::move(db);
}

void PrefStore::ReadTable() {
    if (!dbv || !dic)
        return;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(dbv.get(), SelectSql, -1, &statement, nullptr);
    QList<QPair<QString, QString>> rows;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            rows.append({ColumnText(statement, 0), ColumnText(statement, 1)});
    }
    sqlite3_finalize(statement);
    if (IsNotADatabase(rc)) {
        // This is the first read of the file: it cannot be opened with this key. The store
        // goes on without it, and the file is left exactly as it is.
        dbv.reset();
        return;
    }
    if (rc != SQLITE_DONE)
        return;
    for (const auto& [key, value] : std::as_const(rows))
        dic->insert(key, value);
}

std::optional<QString> PrefStore::Value(const QString& key) const {
    if (!dic)
        return std::nullopt;
    const auto found = dic->constFind(key);
    if (found == dic->cend())
        return std::nullopt;
    return *found;
}

void PrefStore::SetValue(const QString& key, const QString& text) {
    if (!dbv || !dic)
        return;
    // Prepared anew for every write; the connection is in autocommit mode, so an accepted
    // write is in the file when this returns.
    sqlite3_stmt* statement = nullptr;
    bool accepted = sqlite3_prepare_v2(dbv.get(), InsertSql, -1, &statement, nullptr) == SQLITE_OK;
    accepted = accepted && BindText(statement, 1, key.toUtf8()) &&
               BindText(statement, 2, text.toUtf8()) && sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    if (accepted)
        dic->insert(key, text);
}
