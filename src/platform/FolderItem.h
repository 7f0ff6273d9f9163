#pragma once

#include <QString>
#include <optional>

// A file or folder by its absolute native path; it need not exist.
class FolderItem {
public:
    explicit FolderItem(QString absolutePath);

    // True for an existing file or folder.
    bool Exists() const;
    // The path as the operating system writes it.
    const QString& NativePath() const { return path_; }
    // The entry of that name inside this folder, existing or not; a symbolic link of that
    // name is followed. None for a name that would leave the folder ("", ".", "..", "a/b").
    std::optional<FolderItem> Child(const QString& name) const;
    // Opens the item with its default application.
    void Launch(bool activate) const;

    friend bool operator==(const FolderItem&, const FolderItem&) = default;

private:
    QString path_;
};

// The item for a native path typed by the user. "~" and "~/..." stand for the home folder, and
// a relative path is taken from the home folder. None when the text is empty or the folder the
// item would lie in does not exist.
std::optional<FolderItem> GetFolderItem(const QString& nativePath);

namespace SpecialFolder {
// The user's desktop folder (XDG).
FolderItem Desktop();
// The user's configuration folder (XDG_CONFIG_HOME, else ~/.config).
FolderItem Preferences();
} // namespace SpecialFolder
