#include "WindowFixture.h"

#include "TestEnvironment.h"
#include "settings/Pref.h"

void WindowFixture::SetUp() {
    installed_ = std::make_unique<ScopedUserInterface>(ui);
    FreshSettings();
}

void WindowFixture::TearDown() {
    DestroyWindow();
    installed_.reset();
}

void WindowFixture::FreshSettings() {
    configFolder = TestEnvironment::FreshFolder(QStringLiteral("config"));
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
