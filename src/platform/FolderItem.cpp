/*
 * FolderItem wraps an absolute path; GetFolderItem turns typed text into one, Child goes down one
 * name, and SpecialFolder builds items from Qt's standard locations.
 */
#include "platform/FolderItem.h"

#include "platform/UserInterface.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

FolderItem::FolderItem(QString absolutePath) : path_(std::move(absolutePath)) {}

bool FolderItem::Exists() const {
    return QFileInfo::exists(path_);
}

std::optional<FolderItem> FolderItem::Child(const QString& name) const {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')))
        return std::nullopt;
    QString path = QDir(path_).filePath(name);
    const QFileInfo info(path);
    // symLinkTarget gives the target's absolute path, so the child may lie outside this folder.
    if (info.isSymLink())
        path = info.symLinkTarget();
    return FolderItem(path);
}

void FolderItem::Launch(bool activate) const {
    UserInterface::Current().Launch(path_, activate);
}

std::optional<FolderItem> GetFolderItem(const QString& nativePath) {
    if (nativePath.isEmpty())
        return std::nullopt;
    QString path = nativePath;
    // "~/notes" and "notes" both become the home folder plus "/notes"; "/tmp/x" stays as it is.
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (QDir::isRelativePath(path))
        path = QDir::homePath() + QLatin1Char('/') + path;
    // cleanPath folds "a/./b/../c" to "a/c" before the check.
    path = QDir::cleanPath(path);
    // Only the containing folder must exist: for "/tmp/new.txt" it checks "/tmp".
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return std::nullopt;
    return FolderItem(path);
}

namespace SpecialFolder {
FolderItem Desktop() {
    return FolderItem(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

FolderItem Preferences() {
    return FolderItem(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}
} // namespace SpecialFolder
