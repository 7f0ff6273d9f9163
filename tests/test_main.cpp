// The test main shared by every test executable: a private home folder, the offscreen
// platform, one QApplication, and a recording user interface so that nothing ever waits for
// a person.

#include "RecordingUserInterface.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/trelvix-test-home-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/.runtime").constData(), 1);
    // No test may reach the machine's real system bus (sleep locks); tests that need one start
    // a private bus and point this variable at it.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/trelvix-test-bus", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    for (const char* sub : {"/.config", "/.local/share", "/.cache", "/.runtime", "/Desktop"})
        QDir().mkpath(home.path() + QLatin1String(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    RecordingUserInterface quiet;
    ScopedUserInterface installed(quiet);
    return RUN_ALL_TESTS();
}
