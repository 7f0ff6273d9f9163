#pragma once

#include "platform/UserInterface.h"

#include <QStringList>
#include <deque>

// Stands in for the person: records every message box, dialog, web address and opened file,
// and answers the dialogs from scripted answers (cancel when none is left).
class RecordingUserInterface : public UserInterface {
public:
    struct SaveRequest {
        QString filter;
        QString proposedName;
    };

    void MsgBox(const QString& text) override { messages.append(text); }
    std::optional<QString> GetOpenFile(const QString& filter) override;
    std::optional<QString> GetSaveFile(const QString& filter, const QString& proposedName) override;
    void ShowURL(const QString& address) override { shownURLs.append(address); }
    void Launch(const QString& nativePath, bool activate) override;

    QStringList messages;
    QStringList openFilters;
    std::vector<SaveRequest> saveRequests;
    QStringList shownURLs;
    QStringList launched;
    bool lastLaunchActivated = false;

    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;
};
