// The cost of opening the settings store on an existing file holding the four settings (the
// key derivation of the encryption dominates it), of one write and of one save of the four
// fields; and, on a plain file, of opening the store in a folder that holds many other files
// (the start looks through the folder for drafts of first starts that ended half-way).
//
// Usage: settings_bench [rounds]   (prints milliseconds per operation)

#include "BuildSettings.h"
#include "settings/Pref.h"
#include "settings/PrefStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

namespace {
const char* const Keys[] = {"Password", "Username", "ToolPath", "SavePath"};

double Milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void Print(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-44s median %8.3f ms   min %8.3f ms   max %8.3f ms   (%zu rounds)\n", what,
                times[times.size() / 2], times.front(), times.back(), times.size());
}

void FillFourKeys(PrefStore& store) {
    for (const char* key : Keys)
        store.SetValue(QString::fromLatin1(key), QStringLiteral("/home/user/some value"));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/trelvix-bench-XXXXXX"));
    if (!home.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    std::printf("settings file in %s, key %s\n", qPrintable(home.path()),
                BuildSettings::SettingsKey[0] ? "set" : "empty");

    Pref::Init();
    for (const char* key : Keys)
        Pref::SetValue(QString::fromLatin1(key), QStringLiteral("/home/user/some value"));
    Pref::ResetForTesting();

    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        times.push_back(Milliseconds([] { Pref::Init(); }));
        if (Pref::Value(QStringLiteral("SavePath")) != QStringLiteral("/home/user/some value"))
            return 1;
        Pref::ResetForTesting();
    }
    Print("Pref::Init, existing file, four keys", times);

    Pref::Init();
    times.clear();
    for (int i = 0; i < rounds * 10; ++i)
        times.push_back(
            Milliseconds([i] { Pref::SetValue(QStringLiteral("SavePath"), QString::number(i)); }));
    Print("Pref::SetValue, one write", times);
    times.clear();
    for (int i = 0; i < rounds * 10; ++i) {
        QList<std::pair<QString, QString>> fields;
        for (const char* key : Keys)
            fields.append({QString::fromLatin1(key), QString::number(i)});
        times.push_back(Milliseconds([&fields] { Pref::SetValues(fields); }));
    }
    Print("Pref::SetValues, the four fields", times);
    Pref::ResetForTesting();

    // The same on a plain file, for comparison: what is left without the key derivation.
    const QString plain = QDir(home.path()).filePath(QStringLiteral("plain.pref"));
    {
        PrefStore store(plain, QByteArray());
        store.Init();
        FillFourKeys(store);
    }
    times.clear();
    for (int i = 0; i < rounds; ++i) {
        PrefStore store(plain, QByteArray());
        times.push_back(Milliseconds([&store] { store.Init(); }));
    }
    Print("PrefStore::Init, plain file (empty key)", times);

    for (int i = 0; i < 300; ++i)
        QFile(QDir(home.path()).filePath(QStringLiteral("other-%1").arg(i)))
            .open(QIODevice::WriteOnly);
    times.clear();
    for (int i = 0; i < rounds; ++i) {
        PrefStore store(plain, QByteArray());
        times.push_back(Milliseconds([&store] { store.Init(); }));
    }
    Print("PrefStore::Init, plain file, 300 other files", times);
    return 0;
}
