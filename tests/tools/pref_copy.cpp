// A copy of the program as far as its settings go, for tests that need a second program on the
// same settings file at the same moment.
//
//   pref_copy write <start fifo> <key>=<value>...
//       Says "waiting", waits until a byte comes through the start FIFO (so that two copies can
//       be let go at the same instant), opens the settings store in the Preferences folder
//       ($XDG_CONFIG_HOME), writes the pairs in order and says "accepted <key>" or
//       "refused <key>" for each, by whether the store took the value.
//   pref_copy hold <file> <key> <milliseconds> [<sql>]
//       Takes a lock of the settings file at <file>, encrypted with <key> (empty: a plain
//       file), with <sql> (by default "BEGIN IMMEDIATE": the write lock), says "locked", keeps
//       it for that long, commits and says "released".
//   pref_copy relock <file> <key> <milliseconds> <times>
//       Takes a read lock of the settings file at <file> (an open read transaction), says
//       "locked", keeps it for that long and lets it go; <times> times in all, each time taking
//       the lock again at once. A writer that was waiting for the lock has taken its place by
//       then, and keeps it out until that write has got through. Says "released" at the end.

#include "settings/Pref.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace {
void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool WaitForStart(const char* fifo) {
    // Opened for reading and writing, the FIFO does not wait for the other end: the copy is
    // surely waiting in read() once it has said so.
    const int fd = ::open(fifo, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    Say(QStringLiteral("waiting"));
    char go = 0;
    const bool started = ::read(fd, &go, 1) == 1;
    ::close(fd);
    return started;
}

int Write(int argc, char** argv) {
    if (argc < 3 || !WaitForStart(argv[2]))
        return 2;
    Pref::Init();
    for (int i = 3; i < argc; ++i) {
        const QString pair = QString::fromUtf8(argv[i]);
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0)
            return 2;
        const QString key = pair.left(equals);
        const QString value = pair.mid(equals + 1);
        Pref::SetValue(key, value);
        Say((Pref::Value(key) == value ? QStringLiteral("accepted ") : QStringLiteral("refused ")) +
            key);
    }
    return 0;
}

// Opens the file at path with key (empty: a plain file).
sqlite3* Open(const char* path, const char* key) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK && std::strlen(key) > 0)
        rc = sqlite3_key(db, key, int(std::strlen(key)));
    if (rc == SQLITE_OK)
        return db;
    sqlite3_close(db);
    return nullptr;
}

// Runs sql, which takes a lock, says "locked", keeps the lock for milliseconds and commits.
bool Lock(sqlite3* db, const char* sql, const char* milliseconds) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot lock: %s\n", sqlite3_errmsg(db));
        return false;
    }
    Say(QStringLiteral("locked"));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(milliseconds)));
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

int Hold(int argc, char** argv) {
    if (argc != 5 && argc != 6)
        return 2;
    sqlite3* db = Open(argv[2], argv[3]);
    const bool held = db && Lock(db, argc == 6 ? argv[5] : "BEGIN IMMEDIATE", argv[4]);
    sqlite3_close(db);
    if (!held)
        return 1;
    Say(QStringLiteral("released"));
    return 0;
}

int Relock(int argc, char** argv) {
    if (argc != 6)
        return 2;
    sqlite3* db = Open(argv[2], argv[3]);
    // Tries again at once while the lock cannot be had: it is taken the moment it is free.
    sqlite3_busy_handler(
        db, [](void*, int) { return 1; }, nullptr);
    bool held = db != nullptr;
    for (int i = 0; held && i < std::atoi(argv[5]); ++i)
        held = Lock(db, "BEGIN; SELECT count(*) FROM Pref", argv[4]);
    sqlite3_close(db);
    if (!held)
        return 1;
    Say(QStringLiteral("released"));
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "write") == 0)
        return Write(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "relock") == 0)
        return Relock(argc, argv);
    std::fprintf(stderr, "usage: pref_copy write <fifo> <key>=<value>... | "
                         "hold <file> <key> <milliseconds> [<sql>] | "
                         "relock <file> <key> <milliseconds> <times>\n");
    return 2;
}
