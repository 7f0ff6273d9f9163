#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

struct sqlite3;

// Text settings by text key in one SQLite file, encrypted as a whole with a key (an empty key
// gives a plain SQLite file). The whole table is loaded once by Init; from then on reads come
// from the in-memory cache only, and each write goes to the file first (autocommit) and, once
// the database has accepted it, to the cache.
//
// Nothing is ever shown or reported: a file that can be neither opened nor created leaves the
// store without a connection (every read answers no value, every write stores nothing and
// leaves the file untouched), a failed read of the table leaves the cache empty, and a refused
// write leaves the cache as it was. A file that opens with the key but has no table (an empty
// file, such as a full disk leaves) gets the table. Another copy of the program may use the
// same file at the same time: its lock is waited for, a few seconds at most for the read at
// the start and for each save (see BeginOperation). When the read at the start could not get
// past the lock, the store goes on without the file, as if it could not be opened.
//
// The application uses one store through the module Pref; tests make their own on any file.
class PrefStore {
public:
    // The store of the settings file at filePath, encrypted with key. Init opens it.
    PrefStore(QString filePath, QByteArray key);
    ~PrefStore();
    PrefStore(const PrefStore&) = delete;
    PrefStore& operator=(const PrefStore&) = delete;

    // Opens the existing file, gives it the table when it has none, and loads the table; or
    // creates the file with its table (and the folder it lies in) when it does not exist. First
    // it removes what first starts that ended half-way left beside the file (see Draft). Only
    // the first call does anything.
    void Init();
    // The value stored under key, or no value. Never reads the file.
    std::optional<QString> Value(const QString& key) const;
    // Stores text under key: in the file and, when the database accepted it, in the cache.
    void SetValue(const QString& key, const QString& text);
    // Stores each pair in turn as SetValue does, as one save: once the save has waited its
    // while for another program's lock, its remaining pairs are not written.
    void SetValues(const QList<std::pair<QString, QString>>& pairs);
    // Loads every row of the table into the cache, as Init does when it opens the file.
    void ReadTable();

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };

    // Opens the file and reads it; heldNothing tells that there was no file, or an empty one,
    // when this start came.
    void OpenExisting(bool heldNothing);
    // Opens the existing file with the key and makes the connection dbv.
    bool Connect();
    // Stores one pair: in the file and, when the database accepted it, in the cache.
    void Write(const QString& key, const QString& text);
    // Runs the INSERT for one pair; answers whether the database accepted it.
    bool Insert(const QString& key, const QString& text);
    // Loads the rows of the table into the cache; answers SQLite's result of the query.
    int LoadTable();
    void CreateNew();
    // Begins an operation on the file: sets how long it may wait for another program's lock.
    void BeginOperation();
    // The connection's busy handler: waits for another program's lock until the deadline.
    static int WaitWhileLocked(void* store, int);
    // True once the current operation has waited its while.
    bool OutOfTime() const;

    QString filePath_;
    QByteArray key_;
    // The cache; none until Init makes it.
    std::optional<QHash<QString, QString>> dic;
    // The connection to the settings file; none until Init has opened or created the file, and
    // none for good when neither succeeded. Once set it is kept until the store goes away.
    std::unique_ptr<sqlite3, Closer> dbv;
    // True while dbv is keyed with a salt made up for an empty file and has not written the
    // file's first page itself (see Connect).
    bool keyedOnEmptyFile_ = false;
    // When the current operation stops waiting for another program's lock; none until its
    // first wait (see BeginOperation).
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};
