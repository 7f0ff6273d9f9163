// MainWindow: the window's stored layout and its sixteen controls.

#include "mainwindow/MainWindow.h"

#include "app/MainMenuBar.h"
#include "platform/HideSelection.h"
#include "platform/LockLayout.h"
#include "platform/ProgressBar.h"

#include "BuildSettings.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <limits>

namespace {
// The area the stored rectangles are measured in. The window starts at this size plus the menu
// bar's height.
constexpr QSize kContentSize(552, 482);
constexpr QColor kWhite(0xFF, 0xFF, 0xFF);
constexpr QColor kBlack(0x00, 0x00, 0x00);
constexpr QColor kLinkBlue(0x00, 0x00, 0xFE);

// Short names for the LockLayout edge flags, or-ed together as each control's locks argument.
constexpr int L = LockLayout::Left;
constexpr int T = LockLayout::Top;
constexpr int R = LockLayout::Right;
constexpr int B = LockLayout::Bottom;

// Setting both WindowText and Text lets one call serve labels, which paint with the former, and
// edit fields, which paint with the latter. The base colour changes only when one is given.
void SetColors(QWidget* w, const QColor& text, const std::optional<QColor>& base = {}) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    if (base)
        p.setColor(QPalette::Base, *base);
    w->setPalette(p);
}
} // namespace

// setAutoFillBackground makes the white Window colour of the palette actually fill the window.
void MainWindow::Layout() {
    setMenuBar(MainMenuBar::Instance());

    setWindowTitle(QStringLiteral("Trelvix download"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    QPalette p = palette();
    p.setColor(QPalette::Window, kWhite);
    setPalette(p);
    setAutoFillBackground(true);
}

void MainWindow::CreateControls() {
    CreateControls0();
}

void MainWindow::CreateControls0() {
    // The content area below the menu bar holds the controls at their stored places; its
    // size limits are the window's.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("Content"));
    content->setMinimumSize(64, 64);
    content->setMaximumSize(32000, 32000);
    // Each control hands its rectangle and locks flags to this layout. The log box is the only
    // control given all four edges.
    auto* layout = new LockLayout(kContentSize, content);
    setCentralWidget(content);

    auto place = [layout](QWidget* w, int left, int top, int width, int height, int locks) {
        layout->Add(w, QRect(left, top, width, height), locks);
    };
    // Every label is 20 high, drawn in black and takes no text interaction. Clicks on the Link
    // label reach eventFilter instead.
    auto label = [&](const char* name, const QString& text, int left, int top, int width,
                     int locks) {
        auto* l = new QLabel(text, content);
        l->setObjectName(QString::fromLatin1(name));
        l->setTextInteractionFlags(Qt::NoTextInteraction);
        SetColors(l, kBlack);
        place(l, left, top, width, 20, locks);
        return l;
    };
    // Every field is 22 high, locked left, top and right, and becomes the buddy of the label
    // passed in.
    auto field = [&](const char* name, int left, int top, int width, QLabel* buddy) {
        auto* f = new QLineEdit(content);
        f->setObjectName(QString::fromLatin1(name));
        // Without this, QLineEdit cuts text at its default of 32767 characters.
        f->setMaxLength(std::numeric_limits<int>::max()); // no length limit
        SetColors(f, kBlack, kWhite);
        place(f, left, top, width, 22, L | T | R);
        buddy->setBuddy(f);
        return f;
    };
    // No button is default or auto-default. Every button is 20 high and locked to the top and
    // right.
    auto button = [&](const char* name, const QString& caption, int left, int top, int width) {
        auto* b = new QPushButton(caption, content);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setDefault(false);
        place(b, left, top, width, 20, T | R);
        return b;
    };

    // 1
    QPushButton* start = button("StartButton", QStringLiteral("Start Download"), 403, 149, 128);
    // Each handler receives its sending control; StartButton_Action uses it to disable the button
    // during a run.
    connect(start, &QPushButton::clicked, this, [this, start] { StartButton_Action(start); });
    // 2, 3
    QLabel* label1 = label("Label1", QStringLiteral("Username:"), 20, 21, 125, L | T);
    QLineEdit* user = field("iUsername", 150, 21, 382, label1);
    connect(user, &QLineEdit::textChanged, this, [this, user] { iUsername_TextChange(user); });
    // 4, 5
    QLabel* label2 = label("Label2", QStringLiteral("Password:"), 20, 53, 125, L | T);
    QLineEdit* password = field("iPassword", 149, 53, 382, label2);
    password->setEchoMode(QLineEdit::Password);
    connect(password, &QLineEdit::textChanged, this,
            [this, password] { iPassword_TextChange(password); });
    // 6, 7
    QLabel* label3 = label("Label3", QStringLiteral("ffmpeg Pfad:"), 20, 85, 125, L | T);
    QLineEdit* toolPath = field("iToolPath", 149, 85, 339, label3);
    connect(toolPath, &QLineEdit::textChanged, this,
            [this, toolPath] { iToolPath_TextChange(toolPath); });
    // 8
    QPushButton* pickTool = button("PickToolButton", QStringLiteral("..."), 498, 85, 34);
    connect(pickTool, &QPushButton::clicked, this,
            [this, pickTool] { PickToolButton_Action(pickTool); });
    // 9
    auto* log = new QPlainTextEdit(content);
    log->setObjectName(QStringLiteral("Log"));
    // Tab moves focus to the next control instead of being typed into the log, so the tab order
    // below reaches past it.
    log->setTabChangesFocus(true);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    SetColors(log, kBlack, kWhite);
    HideSelectionWithoutFocus(log);
    place(log, 20, 181, 512, 249, L | T | R | B);
    // 10, 11
    QLabel* label4 = label("Label4", QStringLiteral("Pfad or Dateiname:"), 20, 117, 125, L | T);
    QLineEdit* savePath = field("iSavePath", 149, 117, 339, label4);
    connect(savePath, &QLineEdit::textChanged, this,
            [this, savePath] { iSavePath_TextChange(savePath); });
    // 12
    QPushButton* saveTool = button("SaveToolButton", QStringLiteral("..."), 498, 117, 34);
    connect(saveTool, &QPushButton::clicked, this,
            [this, saveTool] { SaveToolButton_Action(saveTool); });
    // 13
    auto* progress = new ProgressBar(content);
    progress->setObjectName(QStringLiteral("bar"));
    // The bar stays hidden and empty until a run. StartButton_Action shows it with maximum 100,
    // and StatusTimer_Action switches it to 500 steps once the duration is known.
    progress->SetMaximum(1);
    progress->SetValue(0.0);
    progress->setVisible(false);
    progress->setTextVisible(false);
    place(progress, 20, 462, 512, 20, L | R | B);
    // 14
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("StatusTimer"));
    // Ticks every 500 ms after a successful Start. The tick that finds the converter stopped also
    // stops the timer.
    timer->setInterval(500);
    connect(timer, &QTimer::timeout, this, [this, timer] { StatusTimer_Action(timer); });
    // 15
    QLabel* link =
        label("Link", QString::fromUtf8(BuildSettings::LinkAddress), 20, 149, 260, L | T | R);
    // Drawn like a link. WA_Hover and the event filter turn enter, press and release on it into
    // the Link_ handlers.
    QFont underlined = link->font();
    underlined.setUnderline(true);
    link->setFont(underlined);
    SetColors(link, kLinkBlue);
    link->setAttribute(Qt::WA_Hover);
    link->installEventFilter(this);
    // 16
    label("Info", QString(), 20, 442, 512, L | R | B);

    // Keyboard focus in the stored order; the labels and the bar take none.
    QWidget* focusOrder[] = {start, user, password, toolPath, pickTool, log, savePath, saveTool};
    // Eight controls give seven setTabOrder calls, each chaining a control to the one after it.
    for (size_t i = 1; i < std::size(focusOrder); ++i)
        setTabOrder(focusOrder[i - 1], focusOrder[i]);

    // The "..." buttons are cancel buttons: the cancel key presses the first of them.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(cancel, &QShortcut::activated, pickTool, &QPushButton::click);

    // The maximum is the content's 32000 square plus the menu height, and the first size is 552 by
    // 482 plus that height, so the content area starts at exactly kContentSize.
    const QSize menu(0, menuBar()->sizeHint().height());
    setMaximumSize(content->maximumSize() + menu);
    resize(kContentSize + menu);
}
