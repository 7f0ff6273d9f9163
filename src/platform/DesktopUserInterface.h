#pragma once

#include "platform/UserInterface.h"

// The real thing: modal Qt dialogs and the desktop's default applications.
class DesktopUserInterface final : public UserInterface {
public:
    void MsgBox(const QString& text) override;
    std::optional<QString> GetOpenFile(const QString& filter) override;
    std::optional<QString> GetSaveFile(const QString& filter, const QString& proposedName) override;
    void ShowURL(const QString& address) override;
    void Launch(const QString& nativePath, bool activate) override;
};
