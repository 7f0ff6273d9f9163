#pragma once

#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <optional>

// The quit item: choosing it quits the application, closing its windows first so that they
// save what they hold.
class QuitMenuItem : public QAction {
    Q_OBJECT
public:
    explicit QuitMenuItem(QObject* parent = nullptr);

    // What choosing the item does.
    static void Quit();
};

// The application's one menu bar: File (Quit) and Edit (the standard text commands, acting on
// the text control that has the keyboard focus, or had it before the menu bar took it).
class MainMenuBar : public QMenuBar {
    Q_OBJECT
public:
    // The shared instance, built on the first call.
    static MainMenuBar* Instance();

private:
    MainMenuBar();
    void Untitled0();
    void Untitled1();

    QAction* AddItem(QAction* item, const QString& name, const QString& text,
                     const std::optional<QString>& shortcut);
    QMenu* AddMenu(const QString& name, const QString& text);
    void UpdateEditItems();
    void FollowFocus(QWidget* now);

    class SelectionKeeper;
    // Keeps a line edit's selection while the menu bar holds the focus.
    SelectionKeeper* selectionKeeper_;
    // The widget that had the keyboard focus last, not counting the menu bar and its menus.
    QPointer<QWidget> editTarget_;
};

// "Cmd+Q" and the like, with the platform's standard modifier in place of "Cmd".
QKeySequence ShortcutFromText(const QString& text);
