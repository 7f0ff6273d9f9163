/*
 * Implements UserInterface with Qt: modal message boxes and file dialogs parented to the active
 * window, and addresses and local files opened through QDesktopServices.
 */
#include "platform/DesktopUserInterface.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace {
// Null when no window of the application is active; the dialogs then have no parent.
QWidget* DialogParent() {
    return QApplication::activeWindow();
}
} // namespace

void DesktopUserInterface::MsgBox(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, DialogParent());
    box.exec();
}

std::optional<QString> DesktopUserInterface::GetOpenFile(const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(DialogParent(), {}, {}, filter);
    // Qt answers an empty string when the user cancels, so empty becomes no value.
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> DesktopUserInterface::GetSaveFile(const QString& filter,
                                                         const QString& proposedName) {
    // proposedName goes in the directory argument, which Qt also takes as the preselected file
    // name.
    const QString path = QFileDialog::getSaveFileName(DialogParent(), {}, proposedName, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void DesktopUserInterface::ShowURL(const QString& address) {
    QDesktopServices::openUrl(QUrl(address));
}

void DesktopUserInterface::Launch(const QString& nativePath, bool /*activate*/) {
    // The desktop's opener brings the application to the front by itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(nativePath));
}
