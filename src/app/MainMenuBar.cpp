#include "app/MainMenuBar.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <optional>

namespace {
// What an Edit command does to the focused text control, and whether it can act now.
struct EditCommand {
    const char* name;
    void (*onLine)(QLineEdit*);
    void (*onArea)(QPlainTextEdit*);
    bool (*lineCan)(const QLineEdit*);
    bool (*areaCan)(const QPlainTextEdit*);
};

bool ClipboardHasText() {
    return !QApplication::clipboard()->text().isEmpty();
}

const EditCommand kEditCommands[] = {
    {"EditUndo", [](QLineEdit* e) { e->undo(); }, [](QPlainTextEdit* e) { e->undo(); },
     [](const QLineEdit* e) { return e->isUndoAvailable(); },
     [](const QPlainTextEdit* e) { return e->document()->isUndoAvailable(); }},
    {"EditCut", [](QLineEdit* e) { e->cut(); }, [](QPlainTextEdit* e) { e->cut(); },
     [](const QLineEdit* e) { return e->hasSelectedText() && e->echoMode() == QLineEdit::Normal; },
     [](const QPlainTextEdit* e) { return e->textCursor().hasSelection(); }},
    {"EditCopy", [](QLineEdit* e) { e->copy(); }, [](QPlainTextEdit* e) { e->copy(); },
     [](const QLineEdit* e) { return e->hasSelectedText() && e->echoMode() == QLineEdit::Normal; },
     [](const QPlainTextEdit* e) { return e->textCursor().hasSelection(); }},
    {"EditPaste", [](QLineEdit* e) { e->paste(); }, [](QPlainTextEdit* e) { e->paste(); },
     [](const QLineEdit*) { return ClipboardHasText(); },
     [](const QPlainTextEdit*) { return ClipboardHasText(); }},
    {"EditClear", [](QLineEdit* e) { e->del(); },
     [](QPlainTextEdit* e) {
         QTextCursor c = e->textCursor();
         c.removeSelectedText();
         e->setTextCursor(c);
     },
     [](const QLineEdit* e) { return e->hasSelectedText(); },
     [](const QPlainTextEdit* e) { return e->textCursor().hasSelection(); }},
    {"EditSelectAll", [](QLineEdit* e) { e->selectAll(); },
     [](QPlainTextEdit* e) { e->selectAll(); },
     [](const QLineEdit* e) { return !e->text().isEmpty(); },
     [](const QPlainTextEdit* e) { return !e->document()->isEmpty(); }},
};

const EditCommand* FindEditCommand(const QString& name) {
    for (const auto& c : kEditCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

void RunEditCommand(const EditCommand& c, QWidget* target) {
    if (auto* line = qobject_cast<QLineEdit*>(target))
        c.onLine(line);
    else if (auto* area = qobject_cast<QPlainTextEdit*>(target))
        c.onArea(area);
}

bool CanRunEditCommand(const EditCommand& c, QWidget* target) {
    if (auto* line = qobject_cast<QLineEdit*>(target))
        return c.lineCan(line);
    if (auto* area = qobject_cast<QPlainTextEdit*>(target))
        return c.areaCan(area);
    return false;
}

bool IsMenu(const QWidget* w) {
    return qobject_cast<const QMenuBar*>(w) || qobject_cast<const QMenu*>(w);
}
} // namespace

// A line edit drops its selection when the focus goes to the menu bar, but keeps it for a
// popup menu. The menu bar holds the focus only on behalf of its menus, so a line edit is told
// that a popup took it, and it keeps the selection that Cut and Copy act on. When the focus then
// goes on from the menu bar to another control, the field gets the ordinary focus-out that it
// missed, as if it had lost the focus to that control directly.
class MainMenuBar::SelectionKeeper : public QObject {
public:
    using QObject::QObject;

    // The focus has moved to `now`, a control that is not the menu bar or one of its menus.
    void FocusMovedTo(QWidget* now) {
        QPointer<QLineEdit> field = held_;
        held_ = nullptr;
        if (field && field != now) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(field, &out);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut && qobject_cast<QLineEdit*>(watched) &&
            static_cast<QFocusEvent*>(event)->reason() == Qt::MenuBarFocusReason) {
            held_ = static_cast<QLineEdit*>(watched);
            QFocusEvent popupOut(QEvent::FocusOut, Qt::PopupFocusReason);
            QCoreApplication::sendEvent(watched, &popupOut);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The field that keeps its selection while the menu bar holds the focus for it.
    QPointer<QLineEdit> held_;
};

QKeySequence ShortcutFromText(const QString& text) {
    QString portable = text;
    portable.replace(QLatin1String("Cmd"), QLatin1String("Ctrl"));
    return QKeySequence(portable, QKeySequence::PortableText);
}

QuitMenuItem::QuitMenuItem(QObject* parent) : QAction(parent) {
    setMenuRole(QAction::QuitRole);
    connect(this, &QAction::triggered, [] { Quit(); });
}

void QuitMenuItem::Quit() {
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

MainMenuBar* MainMenuBar::Instance() {
    static QPointer<MainMenuBar> shared;
    if (!shared)
        shared = new MainMenuBar();
    return shared;
}

MainMenuBar::MainMenuBar() : selectionKeeper_(new SelectionKeeper(this)) {
    Untitled0();
    Untitled1();
    FollowFocus(QApplication::focusWidget());
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { FollowFocus(now); });
}

void MainMenuBar::FollowFocus(QWidget* now) {
    // The keyboard takes the focus to the menu bar (a tap of Alt, or Escape out of an open
    // menu); the Edit items still serve the control that had it before. A window that is
    // not active has no focus widget at all and changes nothing either.
    if (!now || IsMenu(now))
        return;
    selectionKeeper_->FocusMovedTo(now);
    editTarget_ = now;
    if (qobject_cast<QLineEdit*>(now))
        now->installEventFilter(selectionKeeper_);
}

QMenu* MainMenuBar::AddMenu(const QString& name, const QString& text) {
    auto* menu = new QMenu(this);
    menu->setObjectName(name);
    AddItem(menu->menuAction(), name, text, QString());
    addMenu(menu);
    return menu;
}

QAction* MainMenuBar::AddItem(QAction* item, const QString& name, const QString& text,
                              const std::optional<QString>& shortcut) {
    item->setObjectName(name);
    item->setText(text);
    if (text == QLatin1String("-"))
        item->setSeparator(true);
    item->setVisible(true);
    if (shortcut)
        item->setShortcut(ShortcutFromText(*shortcut));
    return item;
}

void MainMenuBar::Untitled0() {
    QMenu* file = AddMenu(QStringLiteral("FileMenu"), QStringLiteral("&File"));
    file->addAction(AddItem(new QuitMenuItem(file), QStringLiteral("FileQuit"),
                            QStringLiteral("&Quit"), QStringLiteral("Cmd+Q")));
}

void MainMenuBar::Untitled1() {
    QMenu* edit = AddMenu(QStringLiteral("EditMenu"), QStringLiteral("&Edit"));
    struct Row {
        const char* name;
        const char* text;
        std::optional<QString> shortcut;
    };
    const Row rows[] = {
        {"EditUndo", "&Undo", QStringLiteral("Cmd+Z")},
        {"EditSeparator1", "-", std::nullopt},
        {"EditCut", "Cu&t", QStringLiteral("Cmd+X")},
        {"EditCopy", "&Copy", QStringLiteral("Cmd+C")},
        {"EditPaste", "&Paste", QStringLiteral("Cmd+V")},
        {"EditClear", "&Delete", QString()},
        {"EditSeparator2", "-", std::nullopt},
        {"EditSelectAll", "Select &All", QStringLiteral("Cmd+A")},
    };
    for (const Row& row : rows) {
        QAction* item = AddItem(new QAction(edit), QString::fromLatin1(row.name),
                                QString::fromUtf8(row.text), row.shortcut);
        edit->addAction(item);
        if (const EditCommand* command = FindEditCommand(item->objectName())) {
            // The focused control handles these keys itself; the items serve the menu.
            item->setShortcutContext(Qt::WidgetShortcut);
            connect(item, &QAction::triggered, this,
                    [this, command] { RunEditCommand(*command, editTarget_); });
        }
    }
    connect(edit, &QMenu::aboutToShow, this, &MainMenuBar::UpdateEditItems);
}

void MainMenuBar::UpdateEditItems() {
    for (QAction* item : findChildren<QAction*>()) {
        if (const EditCommand* command = FindEditCommand(item->objectName()))
            item->setEnabled(CanRunEditCommand(*command, editTarget_));
    }
}
