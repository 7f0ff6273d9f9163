// MainWindow: the sleep lock held while a download runs.

#include "mainwindow/MainWindow.h"

#include "platform/SleepInhibitor.h"

void MainWindow::ActivityStart() {
    // Answers at once: the lock is pending until the login manager grants it, and the download
    // runs meanwhile.
    auto lock = SleepInhibitor::Begin(QStringLiteral("Trelvix Download"));
    if (!lock)
        return;
    // A lock still held from an earlier run is let go, and with it released.
    activity = std::move(lock);
}

// Ends the lock whether it has come yet or not: a grant still on its way is dropped unused.
void MainWindow::ActivityEnd() {
    if (activity)
        activity->End();
    activity.reset();
}
