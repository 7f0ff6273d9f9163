#include "TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

namespace TestEnvironment {
QString Home() {
    return QDir::homePath();
}

QString FreshFolder(const QString& prefix) {
    QTemporaryDir dir(QDir(Home()).filePath(prefix + QStringLiteral("-XXXXXX")));
    dir.setAutoRemove(false);
    return dir.path();
}
} // namespace TestEnvironment
