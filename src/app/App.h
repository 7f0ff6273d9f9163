#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class MainMenuBar;

// The application object: its version data, its menu bar and its open step.
class App : public QObject {
    Q_OBJECT
public:
    struct VersionData {
        int majorVersion = 1;
        int minorVersion = 1;
        int bugVersion = 0;
        int nonReleaseVersion = 0;
        int stageCode = 0;
        QString longVersion;
        QString shortVersion;
        QString packageInfo;
    };

    App();

    const VersionData& Version() const { return version_; }
    void SetVersion(VersionData version);

    QPointer<MainMenuBar> MenuBar;

    // The open step: opens the settings store, then has the application quit when its last
    // window closes.
    void Event_Open();

private:
    VersionData version_;
};
