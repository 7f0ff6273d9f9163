#pragma once

#include "RecordingUserInterface.h"
#include "mainwindow/MainWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QString>
#include <gtest/gtest.h>

// Spins the event loop until `condition` holds or a generous deadline passes; answers whether
// it held.
template <typename Condition> bool WaitFor(Condition condition, int timeoutMs = 30000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A fresh settings store in a folder of its own, the recording user interface, and the main
// window built and opened as at start-up. After the test every converter still running is
// stopped and the window is destroyed.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the settings store at a fresh configuration folder and opens it.
    void FreshSettings();
    // Builds and opens the window (reading the settings as it opens).
    MainWindow* OpenWindow();
    // Destroys the window, as when the program ends.
    void DestroyWindow();
    // The window's status line.
    QLabel* Info() const;

    QString configFolder;
    RecordingUserInterface ui;
    MainWindow* window = nullptr;

private:
    std::unique_ptr<ScopedUserInterface> installed_;
};
