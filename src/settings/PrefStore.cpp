#include "settings/PrefStore.h"

#include "settings/Draft.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <algorithm>
#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {
// The three statements the store issues, and no others.
constexpr char CreateTableSql[] = "CREATE TABLE Pref (Key VARCHAR UNIQUE, Value VARCHAR)";
constexpr char SelectSql[] = "SELECT Key,Value FROM Pref";
constexpr char InsertSql[] = "INSERT OR REPLACE INTO Pref (Key, Value) VALUES (?,?)";

// The folder of the settings file is the user's alone.
constexpr mode_t FolderMode = 0700;

// How long one operation on the file waits in all for another program's lock (see
// BeginOperation), and how often it looks again meanwhile.
constexpr std::chrono::steady_clock::duration LockWait = std::chrono::seconds(3);
constexpr std::chrono::steady_clock::duration LockPoll = std::chrono::milliseconds(10);

// Another program kept the file locked for longer than the store waits.
bool GaveUpOnLock(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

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

// Makes the one table in the new, empty database file at path. Closing the connection leaves
// nothing of its work (no journal) beside the file.
bool MakeTableIn(const QByteArray& path, const QByteArray& key) {
    sqlite3* db = nullptr;
    const bool made =
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        ApplyKey(db, key) &&
        sqlite3_exec(db, CreateTableSql, nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(db) == SQLITE_OK && made;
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
    Draft::ClearDead(filePath_);
    BeginOperation();
    const QFileInfo file(filePath_);
    if (file.exists())
        OpenExisting(file.size() == 0);
    else
        CreateNew();
}

void PrefStore::OpenExisting(bool heldNothing) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Connect())
            return;
        int rc = LoadTable();
        if (GaveUpOnLock(rc) && !heldNothing) {
            // Another program kept the file locked for longer than the store waits, and its
            // values were not read: nothing of this run may replace them. The store goes on
            // without the file, which is left exactly as it is. A file that held nothing when
            // this start came (none yet, or an empty one) has no values of an earlier run to
            // lose: what another copy starting at the same moment writes there is its own, and
            // both copies save their fields, as two running copies always do.
            dbv.reset();
            return;
        }
        if (rc == SQLITE_ERROR) {
            // The file opens but has no table, such as the empty file that a full disk leaves
            // at the first start: it gets the table. When another copy has just made it, this
            // CREATE fails, which is as good.
            rc = sqlite3_exec(dbv.get(), CreateTableSql, nullptr, nullptr, nullptr);
            if (rc == SQLITE_OK)
                keyedOnEmptyFile_ = false; // the file's first page is this connection's own
            if (!IsNotADatabase(rc))
                rc = LoadTable();
        }
        if (!IsNotADatabase(rc))
            return;
        // The file cannot be opened with this key. The store goes on without it, and the file
        // is left exactly as it is; unless the file was empty when the key was given and
        // another copy has given it its table since: then it is opened once more.
        const bool filledMeanwhile = keyedOnEmptyFile_;
        dbv.reset();
        if (!filledMeanwhile)
            return;
    }
}

// With a key, the encryption takes the salt of its key from the file's first page when the key
// is given, and makes one up when the file is empty. A connection keyed on an empty file cannot
// read the page that another copy of the program writes there later, with a salt of its own.
bool PrefStore::Connect() {
    keyedOnEmptyFile_ = !key_.isEmpty() && QFileInfo(filePath_).size() == 0;
    sqlite3* raw = nullptr;
    // No SQLITE_OPEN_CREATE: a file that has gone away meanwhile is not made anew.
    const int rc = sqlite3_open_v2(QFile::encodeName(filePath_).constData(), &raw,
                                   SQLITE_OPEN_READWRITE, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (rc != SQLITE_OK || !ApplyKey(db.get(), key_))
        return false;
    // Waits for another program's lock until the current operation's deadline.
    sqlite3_busy_handler(db.get(), &PrefStore::WaitWhileLocked, this);
    dbv = std::move(db);
    return true;
}

// Another program may hold the file's lock, and the store waits for it; but one operation on
// the file, the read at the start (Init) or one save of any number of pairs (SetValues), waits
// at most LockWait in all, counted from its first wait. Every statement of the operation waits
// only until this deadline (WaitWhileLocked does nothing else), and a save writes none of its
// remaining pairs once it has passed. The store's own work before that first wait (a new file
// is made and keyed twice, which takes a while on a busy machine) is not taken from the wait.
// Set anew, the busy handler is also called again after an earlier operation gave up, which
// SQLite otherwise skips while it prepares a statement.
void PrefStore::BeginOperation() {
    deadline_.reset();
    if (dbv)
        sqlite3_busy_handler(dbv.get(), &PrefStore::WaitWhileLocked, this);
}

bool PrefStore::OutOfTime() const {
    return deadline_ && std::chrono::steady_clock::now() >= *deadline_;
}

int PrefStore::WaitWhileLocked(void* store, int) {
    auto& deadline = static_cast<PrefStore*>(store)->deadline_;
    const auto now = std::chrono::steady_clock::now();
    if (!deadline)
        deadline = now + LockWait;
    if (now >= *deadline)
        return 0; // given up: the statement fails with SQLITE_BUSY
    std::this_thread::sleep_for(std::min(LockPoll, *deadline - now));
    return 1;
}

void PrefStore::CreateNew() {
    const QFileInfo file(filePath_);
    if (!MakeFolder(file.absolutePath()))
        return;
    // The new file is made whole, table included, as a draft of its own beside the settings
    // file, and only then put in place, in one step that fails when the name is taken. So
    // nobody ever opens a half-made settings file: when two copies of the program start for
    // the first time at once, the one that comes second drops its draft and opens the file of
    // the first. A draft that cannot be finished (a full disk) is dropped as well and leaves
    // nothing that would stand in the way of the next start.
    Draft draft(filePath_);
    if (draft.Path().isEmpty() || !MakeTableIn(draft.Path(), key_))
        return;
    if (draft.Place() != Draft::Placed::Failed)
        OpenExisting(true);
}

int PrefStore::LoadTable() {
    if (!dbv || !dic)
        return SQLITE_MISUSE;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(dbv.get(), SelectSql, -1, &statement, nullptr);
    QList<QPair<QString, QString>> rows;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            rows.append({ColumnText(statement, 0), ColumnText(statement, 1)});
    }
    sqlite3_finalize(statement);
    if (rc == SQLITE_DONE) {
        for (const auto& [key, value] : std::as_const(rows))
            dic->insert(key, value);
    }
    return rc;
}

void PrefStore::ReadTable() {
    BeginOperation();
    // A file that cannot be opened with this key is found out here, at its first read; the
    // store goes on without it.
    if (IsNotADatabase(LoadTable()))
        dbv.reset();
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
    SetValues({{key, text}});
}

void PrefStore::SetValues(const QList<std::pair<QString, QString>>& pairs) {
    BeginOperation();
    for (const auto& [key, text] : pairs) {
        if (!dbv || !dic || OutOfTime())
            return;
        Write(key, text);
    }
}

void PrefStore::Write(const QString& key, const QString& text) {
    bool accepted = Insert(key, text);
    if (!accepted && keyedOnEmptyFile_ && QFileInfo(filePath_).size() > 0) {
        // The store began on an empty file, and another copy of the program has given it its
        // table since (see Connect): the file is opened anew and the write made once more.
        dbv.reset();
        accepted = Connect() && Insert(key, text);
    }
    if (accepted)
        dic->insert(key, text);
}

bool PrefStore::Insert(const QString& key, const QString& text) {
    // Prepared anew for every write; the connection is in autocommit mode, so an accepted
    // write is in the file when this returns.
    sqlite3_stmt* statement = nullptr;
    bool accepted = sqlite3_prepare_v2(dbv.get(), InsertSql, -1, &statement, nullptr) == SQLITE_OK;
    accepted = accepted && BindText(statement, 1, key.toUtf8()) &&
               BindText(statement, 2, text.toUtf8()) && sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    if (accepted)
        keyedOnEmptyFile_ = false; // the file's first page is readable with this connection
    return accepted;
}
