// MainWindow: the instance accessor, the control and menu-item accessors, and the window's
// own open and close events.

#include "mainwindow/MainWindow.h"

#include "app/MainMenuBar.h"
#include "platform/ProgressBar.h"
#include "platform/RuntimeException.h"
#include "platform/Shell.h"

#include "BuildSettings.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {
// Holds the window without owning it. QPointer turns null once the window is destroyed, so after
// the delete in Startup::Main, Instance would build a fresh window and ExistingInstance answers
// none.
QPointer<MainWindow>& ImplicitInstance() {
    static QPointer<MainWindow> instance;
    return instance;
}
} // namespace

MainWindow* MainWindow::Instance() {
    if (MainWindow* existing = ImplicitInstance())
        return existing;
    auto* window = new MainWindow();
    // The pointer is stored before Event_Open and show run, so a call to Instance made from inside
    // them gets this window instead of building a second one.
    ImplicitInstance() = window;
    window->Event_Open();
    window->show();
    return window;
}

MainWindow* MainWindow::ExistingInstance() {
    return ImplicitInstance();
}

// SiteHost is set in the initialiser list, before Layout and CreateControls run, so both steps can
// already read it.
MainWindow::MainWindow() : SiteHost(QString::fromUtf8(BuildSettings::SiteHost)) {
    Layout();
    CreateControls();
}

MainWindow::~MainWindow() {
    // Letting go of the runner does not cut its run short: it keeps itself alive until its
    // completion has been delivered.
    Sh.reset();
    activity.reset();
}

// findChild searches all descendants on every call. A name that is missing, or that belongs to a
// child of another type, yields nullptr, so callers see a null control rather than an error.
template <typename T> T* MainWindow::ControlByName(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
}

QPushButton* MainWindow::StartButton() const {
    return ControlByName<QPushButton>("StartButton");
}
QLabel* MainWindow::Label1() const {
    return ControlByName<QLabel>("Label1");
}
QLineEdit* MainWindow::iUsername() const {
    return ControlByName<QLineEdit>("iUsername");
}
QLabel* MainWindow::Label2() const {
    return ControlByName<QLabel>("Label2");
}
QLineEdit* MainWindow::iPassword() const {
    return ControlByName<QLineEdit>("iPassword");
}
QLabel* MainWindow::Label3() const {
    return ControlByName<QLabel>("Label3");
}
QLineEdit* MainWindow::iToolPath() const {
    return ControlByName<QLineEdit>("iToolPath");
}
QPushButton* MainWindow::PickToolButton() const {
    return ControlByName<QPushButton>("PickToolButton");
}
QPlainTextEdit* MainWindow::Log() const {
    return ControlByName<QPlainTextEdit>("Log");
}
QLabel* MainWindow::Label4() const {
    return ControlByName<QLabel>("Label4");
}
QLineEdit* MainWindow::iSavePath() const {
    return ControlByName<QLineEdit>("iSavePath");
}
QPushButton* MainWindow::SaveToolButton() const {
    return ControlByName<QPushButton>("SaveToolButton");
}
ProgressBar* MainWindow::bar() const {
    return ControlByName<ProgressBar>("bar");
}
QTimer* MainWindow::StatusTimer() const {
    return ControlByName<QTimer>("StatusTimer");
}
QLabel* MainWindow::Link() const {
    return ControlByName<QLabel>("Link");
}
QLabel* MainWindow::Info() const {
    return ControlByName<QLabel>("Info");
}

// Looks only in the widget set as the menu widget. A window without a menu bar throws
// NilObjectException, but a name the bar lacks just answers nullptr.
QAction* MainWindow::MenuItemByName(const char* name) const {
    auto* menuBar = qobject_cast<QMenuBar*>(menuWidget());
    if (!menuBar)
        throw NilObjectException(QStringLiteral("The window has no menu bar."));
    return menuBar->findChild<QAction*>(QString::fromLatin1(name));
}

QAction* MainWindow::EditMenu() const {
    return MenuItemByName("EditMenu");
}
QAction* MainWindow::EditSelectAll() const {
    return MenuItemByName("EditSelectAll");
}
QAction* MainWindow::EditSeparator2() const {
    return MenuItemByName("EditSeparator2");
}
QAction* MainWindow::EditClear() const {
    return MenuItemByName("EditClear");
}
QAction* MainWindow::EditPaste() const {
    return MenuItemByName("EditPaste");
}
QAction* MainWindow::EditCopy() const {
    return MenuItemByName("EditCopy");
}
QAction* MainWindow::EditCut() const {
    return MenuItemByName("EditCut");
}
QAction* MainWindow::EditSeparator1() const {
    return MenuItemByName("EditSeparator1");
}
QAction* MainWindow::EditUndo() const {
    return MenuItemByName("EditUndo");
}
QAction* MainWindow::FileMenu() const {
    return MenuItemByName("FileMenu");
}
// qobject_cast answers nullptr when the item named FileQuit is absent or is not a QuitMenuItem.
QuitMenuItem* MainWindow::FileQuit() const {
    return qobject_cast<QuitMenuItem*>(MenuItemByName("FileQuit"));
}

void MainWindow::Event_Open() {
    LoadPref();
}

void MainWindow::Event_Close() {
    SavePref();
}

// The close event is always accepted, so a close is never refused. Preferences are saved on each
// close, after the closed flag is set.
void MainWindow::closeEvent(QCloseEvent* event) {
    closed = true;
    // The last window: the program ends with it.
    if (QGuiApplication::quitOnLastWindowClosed())
        Shell::ProgramEnding();
    Event_Close();
    event->accept();
}
