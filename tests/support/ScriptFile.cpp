/*
 * Writes a shebang line and the body into the named file, replacing any old content, then makes it
 * readable, writable and executable by the owner only.
 */
#include "ScriptFile.h"

#include <QDir>
#include <QFile>

QString WriteScript(const QString& folder, const QString& name, const QString& body) {
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    // An empty path tells the caller the file could not be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n");
    file.write(body.toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
