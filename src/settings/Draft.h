#pragma once

#include <QByteArray>
#include <QString>

// A new settings file in the making: a hidden file beside the settings file, named after it
// (".<name>-XXXXXX"), that a first start fills and then puts in place under the settings
// file's name. SQLite may leave its journal ("<draft>-journal") beside it.
//
// The start that makes a draft holds a lock on it from the moment it exists until it is put in
// place or dropped. A start that is killed in that moment (a crash, SIGKILL, a power cut)
// leaves its draft unlocked, and the next start clears it (ClearDead); the draft of a start
// that is still at work is locked and stays.
class Draft {
public:
    enum class Placed { Done, NameTaken, Failed };

    // Makes a new, empty draft beside the settings file at filePath, for its owner only, and
    // locks it. Path() is empty when none could be made.
    explicit Draft(const QString& filePath);
    // Drops the draft unless it has been put in place, and lets its lock go.
    ~Draft();
    Draft(const Draft&) = delete;
    Draft& operator=(const Draft&) = delete;

    // The draft's path; empty when none was made, and once it has been put in place.
    const QByteArray& Path() const { return path_; }
    // Puts the draft in place under the settings file's name, in one step that never replaces
    // a file of that name; a draft that cannot be placed is dropped. Either way its lock is let
    // go before this returns, so that the settings file can be opened next (closing a
    // descriptor of a file would drop every SQLite lock that this process holds on it).
    Placed Place();

    // Removes the drafts beside the settings file at filePath that no start is making any
    // longer, and the journals left beside them; leaves everything else in the folder.
    static void ClearDead(const QString& filePath);

private:
    // Unlinks the draft, unless it has been placed, and then lets its lock go.
    void Release();

    QByteArray target_;
    QByteArray path_;
    int fd_ = -1;
};
