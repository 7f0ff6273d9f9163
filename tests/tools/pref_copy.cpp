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

int Hold(int argc, char** argv) {
    if (argc != 5 && argc != 6)
        return 2;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK && std::strlen(argv[3]) > 0)
        rc = sqlite3_key(db, argv[3], int(std::strlen(argv[3])));
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, argc == 6 ? argv[5] : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "cannot lock %s: %s\n", argv[2], sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    Say(QStringLiteral("locked"));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[4])));
    rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Say(QStringLiteral("released"));
    return rc == SQLITE_OK ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "write") == 0)
        return Write(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argc, argv);
    std::fprintf(stderr, "usage: pref_copy write <fifo> <key>=<value>... | "
                         "hold <file> <key> <milliseconds> [<sql>]\n");
    return 2;
}
