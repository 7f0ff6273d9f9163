/*
 * Keeps the version data, publishing its short form as the application version, and runs the open
 * step.
 */
#include "app/App.h"

#include "settings/Pref.h"

#include <QGuiApplication>

App::App() = default;

void App::SetVersion(VersionData version) {
    version_ = std::move(version);
    QCoreApplication::setApplicationVersion(version_.shortVersion);
}

void App::Event_Open() {
    Pref::Init();
    QGuiApplication::setQuitOnLastWindowClosed(true);
}
