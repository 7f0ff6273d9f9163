// MainWindow: the sleep lock held while a download runs.

#include "mainwindow/MainWindow.h"

#include "platform/SleepInhibitor.h"

void MainWindow::ActivityStart() {
    auto lock = SleepInhibitor::Begin(QStringLiteral("Trelvix Download"));
    if (!lock)
        return;
    // A lock still held from an earlier run is let go, and with it released.
    activity = std::move(lock);
}

void MainWindow::ActivityEnd() {
    if (activity)
        activity->End();
    activity.reset();
}
