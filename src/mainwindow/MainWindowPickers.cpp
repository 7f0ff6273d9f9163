// MainWindow: the two file pickers and the web link.

#include "mainwindow/MainWindow.h"

#include "platform/UserInterface.h"

#include "BuildSettings.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

// A cancelled dialog leaves the old text. setText fires textChanged, so CheckButton runs again.
void MainWindow::PickToolButton_Action(QPushButton* /*sender*/) {
    if (const auto path = UserInterface::Current().GetOpenFile(QString()))
        iToolPath()->setText(*path);
}

// Offers a default file name. As with the tool path, a cancelled dialog keeps the old text.
void MainWindow::SaveToolButton_Action(QPushButton* /*sender*/) {
    if (const auto path =
            UserInterface::Current().GetSaveFile(QString(), QStringLiteral("trelvix.mp4")))
        iSavePath()->setText(*path);
}

// Answering true arms linkPressed in eventFilter, so the following release opens the link.
bool MainWindow::Link_MouseDown(QLabel* /*sender*/, qint64 /*x*/, qint64 /*y*/) {
    return true;
}

void MainWindow::Link_MouseEnter(QLabel* sender) {
    sender->setCursor(Qt::PointingHandCursor);
}

void MainWindow::Link_MouseExit(QLabel* /*sender*/) {}

void MainWindow::Link_MouseUp(QLabel* /*sender*/, qint64 /*x*/, qint64 /*y*/) {
    UserInterface::Current().ShowURL(QString::fromUtf8(BuildSettings::LinkAddress));
}

// Only the label named Link is handled here. A press or double-click is consumed and arms
// linkPressed, and a release opens the address only when armed, so a press that began elsewhere
// opens nothing.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* link = qobject_cast<QLabel*>(watched);
    if (!link || link->objectName() != QLatin1String("Link"))
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
        Link_MouseEnter(link);
        break;
    case QEvent::Leave:
        Link_MouseExit(link);
        break;
    // The second press of a double click arrives as a double-click event: a press all the same.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        linkPressed = Link_MouseDown(link, at.x(), at.y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // A release with no matching press goes on to the default handling.
        if (!linkPressed)
            break;
        linkPressed = false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        Link_MouseUp(link, at.x(), at.y());
        return true;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}
