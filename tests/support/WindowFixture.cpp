/*
 * Sets up window tests with the recording user interface installed before the settings store is
 * pointed at a fresh folder, and tears them down in the reverse order: Shell::StopAll, then the
 * window, then the interface.
 */
#include "WindowFixture.h"

#include "TestEnvironment.h"
#include "platform/Shell.h"
#include "settings/Pref.h"

void WindowFixture::SetUp() {
    installed_ = std::make_unique<ScopedUserInterface>(ui);
    FreshSettings();
}

void WindowFixture::TearDown() {
    Shell::StopAll(2000);
    DestroyWindow();
    installed_.reset();
}

void WindowFixture::FreshSettings() {
    configFolder = TestEnvironment::FreshFolder(QStringLiteral("config"));
    // The variable is set before Pref is reset and initialised, so the store opens under the fresh
    // folder.
    qputenv("XDG_CONFIG_HOME", configFolder.toUtf8());
    Pref::ResetForTesting();
    Pref::Init();
}

MainWindow* WindowFixture::OpenWindow() {
    window = MainWindow::Instance();
    return window;
}

void WindowFixture::DestroyWindow() {
    delete MainWindow::ExistingInstance();
    window = nullptr;
}

QLabel* WindowFixture::Info() const {
    return window ? window->findChild<QLabel*>(QStringLiteral("Info")) : nullptr;
}
