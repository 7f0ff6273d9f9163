#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class MyShell;
class ProgressBar;
class QuitMenuItem;
class SleepInhibitor;

// The application's only window: the four inputs, the start button, the log area, the
// progress bar and status line, and the download that runs from it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The one window of this class: built and opened on the first call, the same one after.
    static MainWindow* Instance();
    // The window if it has been built and not destroyed, else none; builds nothing.
    static MainWindow* ExistingInstance();
    ~MainWindow() override;

    // Run state of the current download.
    std::shared_ptr<MyShell> Sh;              // the converter runner; none while idle
    std::shared_ptr<SleepInhibitor> activity; // the sleep lock of a run (maybe pending), or none

    // Host of the web site that downloads log in to (the build setting unless replaced).
    QString SiteHost;

    // Construction hooks.
    void Layout();
    void CreateControls();
    void CreateControls0();

    // Controls, looked up by name on every call.
    QPushButton* StartButton() const;
    QLabel* Label1() const;
    QLineEdit* iUsername() const;
    QLabel* Label2() const;
    QLineEdit* iPassword() const;
    QLabel* Label3() const;
    QLineEdit* iToolPath() const;
    QPushButton* PickToolButton() const;
    QPlainTextEdit* Log() const;
    QLabel* Label4() const;
    QLineEdit* iSavePath() const;
    QPushButton* SaveToolButton() const;
    ProgressBar* bar() const;
    QTimer* StatusTimer() const;

    // Event handlers.
    void StartButton_Action(QPushButton* sender);
    void iUsername_TextChange(QLineEdit* sender);
    void iPassword_TextChange(QLineEdit* sender);
    void iToolPath_TextChange(QLineEdit* sender);
    void PickToolButton_Action(QPushButton* sender);
    void iSavePath_TextChange(QLineEdit* sender);
    void SaveToolButton_Action(QPushButton* sender);
    void StatusTimer_Action(QTimer* sender);
    bool Link_MouseDown(QLabel* sender, qint64 x, qint64 y);
    void Link_MouseEnter(QLabel* sender);
    void Link_MouseExit(QLabel* sender);
    void Link_MouseUp(QLabel* sender, qint64 x, qint64 y);

    // Menu items of the window's menu bar, found by name.
    QAction* EditMenu() const;
    QAction* EditSelectAll() const;
    QAction* EditSeparator2() const;
    QAction* EditClear() const;
    QAction* EditPaste() const;
    QAction* EditCopy() const;
    QAction* EditCut() const;
    QAction* EditSeparator1() const;
    QAction* EditUndo() const;
    QAction* FileMenu() const;
    QuitMenuItem* FileQuit() const;

    void Event_Close();
    void Event_Open();
    // The download step: true exactly when the converter has been started.
    bool Start();
    void SavePref();
    void ActivityEnd();
    void ActivityStart();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindow();

    QLabel* Link() const;
    QLabel* Info() const;
    void LoadPref();
    void CheckButton();

    template <typename T> T* ControlByName(const char* name) const;
    QAction* MenuItemByName(const char* name) const;

    double StartTime = 0.0;
    // True while Start runs: its transfers let the event loop run, and nothing may start a
    // second download meanwhile.
    bool starting = false;
    // True once the window has been closed.
    bool closed = false;
    bool linkPressed = false;
};
