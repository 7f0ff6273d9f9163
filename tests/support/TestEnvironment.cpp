/*
 * Redirects HOME, the XDG folders and the system bus address into a given root and creates those
 * folders, hands out fresh folders under that home, and ScopedVariable sets one environment
 * variable for its own lifetime, restoring or removing it afterwards.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

namespace TestEnvironment {
void UsePrivateHome(const QString& root) {
    const QByteArray path = root.toUtf8();
    setenv("HOME", path.constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (path + "/.cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (path + "/.runtime").constData(), 1);
    // Nothing may reach the machine's real system bus (sleep locks); tests that need one start
    // a private bus and point this variable at it.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/trelvix-test-bus", 1);
    for (const char* sub : {"/.config", "/.local/share", "/.cache", "/.runtime", "/Desktop"})
        QDir().mkpath(root + QLatin1String(sub));
    // XDG_RUNTIME_DIR is expected to be private to its owner, so the runtime folder is limited to
    // owner read, write and search.
    QFile::setPermissions(root + QStringLiteral("/.runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString Home() {
    // QDir::homePath reads HOME, so once UsePrivateHome has run this is the root it was given.
    return QDir::homePath();
}

QString FreshFolder(const QString& prefix) {
    QTemporaryDir dir(QDir(Home()).filePath(prefix + QStringLiteral("-XXXXXX")));
    // Auto-removal is off so the folder outlives the local QTemporaryDir; the XXXXXX becomes
    // random characters, giving each call a new name.
    dir.setAutoRemove(false);
    return dir.path();
}

// Only the name pointer is kept, so the name must outlive the object, as a string literal does.
ScopedVariable::ScopedVariable(const char* name, const QByteArray& value) : name_(name) {
    // Telling a set-but-empty variable from an unset one lets the destructor restore exactly the
    // earlier state.
    if (qEnvironmentVariableIsSet(name))
        previous_ = qgetenv(name);
    qputenv(name, value);
}

ScopedVariable::~ScopedVariable() {
    if (previous_)
        qputenv(name_, *previous_);
    else
        qunsetenv(name_);
}
} // namespace TestEnvironment
