#pragma once

#include <QString>
#include <optional>

// Everything that would stop and ask a person, or hand something to another program:
// message boxes, the two file dialogs, opening a web address and opening a file with its
// default application. The program installs DesktopUserInterface; tests install a recorder.
class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal message box with one text; returns when it has been dismissed.
    virtual void MsgBox(const QString& text) = 0;
    // The file-open dialog: the chosen file's native path, or none when cancelled.
    virtual std::optional<QString> GetOpenFile(const QString& filter) = 0;
    // The file-save dialog proposing a name: the chosen native path, or none when cancelled.
    virtual std::optional<QString> GetSaveFile(const QString& filter,
                                               const QString& proposedName) = 0;
    // Opens a web address in the user's browser; returns at once.
    virtual void ShowURL(const QString& address) = 0;
    // Opens a file with its default application.
    virtual void Launch(const QString& nativePath, bool activate) = 0;

    // The one that is installed (DesktopUserInterface unless a scope replaced it).
    static UserInterface& Current();
};

// Installs a user interface while it lives; the previous one comes back after.
class ScopedUserInterface {
public:
    explicit ScopedUserInterface(UserInterface& ui);
    ~ScopedUserInterface();
    ScopedUserInterface(const ScopedUserInterface&) = delete;
    ScopedUserInterface& operator=(const ScopedUserInterface&) = delete;

private:
    UserInterface* previous_;
};

// Convenience for the common case.
inline void MsgBox(const QString& text) {
    UserInterface::Current().MsgBox(text);
}
