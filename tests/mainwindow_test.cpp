// The main window as a person meets it: its controls and their places, resizing, keyboard
// focus, the menus, the pickers and the link, and the four inputs kept between runs.

#include "PrefCopy.h"
#include "QtPrinters.h"
#include "WindowFixture.h"
#include "app/MainMenuBar.h"
#include "platform/ProgressBar.h"
#include "settings/Pref.h"

#include "BuildSettings.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {
// Fixture built on WindowFixture, which supplies window, ui, configFolder, OpenWindow,
// DestroyWindow and WaitFor as used below.
class MainWindowTest : public WindowFixture {
protected:
    // Opens the window as the active one, as a person finds it.
    void OpenActiveWindow() {
        // Focus and the painting that depends on focus behave as they do for a user only in the
        // active window; ASSERT inside a helper needs ASSERT_NO_FATAL_FAILURE at the call site to
        // stop the test.
        OpenWindow();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Opens the window with `line` in the log, all of it selected from the keyboard.
    void SelectLogLine(const QString& line) {
        ASSERT_NO_FATAL_FAILURE(OpenActiveWindow());
        window->Log()->setPlainText(line);
        window->Log()->setFocus();
        // Ctrl+A is sent to the window, not to the log, so it reaches the log through normal focus
        // routing, as a real key press would.
        QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    }
};

// Expected state of one child widget: object name, exact class name, geometry relative to its
// parent, and text; a null text stands for the link address.
struct ControlRow {
    const char* name;
    const char* className;
    QRect rect;
    const char* text;
};

// Reads the visible text of the four widget kinds in the table; any other class, ProgressBar among
// them, yields an empty string, which matches the empty text expected for bar.
QString TextOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* f = qobject_cast<QLineEdit*>(w))
        return f->text();
    if (auto* a = qobject_cast<QPlainTextEdit*>(w))
        return a->toPlainText();
    return {};
}

TEST_F(MainWindowTest, OpensWithItsControlsAtTheirPlaces) {
    OpenWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Trelvix download"));
    // This size is the base of the resize test: adding 100 by 60 must give 652 by 542.
    EXPECT_EQ(window->centralWidget()->size(), QSize(552, 482));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::white));

    const QString link = QString::fromUtf8(BuildSettings::LinkAddress);
    const ControlRow rows[] = {
        {"StartButton", "QPushButton", {403, 149, 128, 20}, "Start Download"},
        {"Label1", "QLabel", {20, 21, 125, 20}, "Username:"},
        {"iUsername", "QLineEdit", {150, 21, 382, 22}, ""},
        {"Label2", "QLabel", {20, 53, 125, 20}, "Password:"},
        {"iPassword", "QLineEdit", {149, 53, 382, 22}, ""},
        {"Label3", "QLabel", {20, 85, 125, 20}, "ffmpeg Pfad:"},
        {"iToolPath", "QLineEdit", {149, 85, 339, 22}, ""},
        {"PickToolButton", "QPushButton", {498, 85, 34, 20}, "..."},
        {"Log", "QPlainTextEdit", {20, 181, 512, 249}, ""},
        {"Label4", "QLabel", {20, 117, 125, 20}, "Pfad or Dateiname:"},
        {"iSavePath", "QLineEdit", {149, 117, 339, 22}, ""},
        {"SaveToolButton", "QPushButton", {498, 117, 34, 20}, "..."},
        {"bar", "ProgressBar", {20, 462, 512, 20}, ""},
        {"Link", "QLabel", {20, 149, 260, 20}, nullptr},
        {"Info", "QLabel", {20, 442, 512, 20}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        EXPECT_EQ(w->geometry(), row.rect);
        // A null text in the table means the label must show BuildSettings::LinkAddress.
        EXPECT_EQ(TextOf(w), row.text ? QString::fromUtf8(row.text) : link);
        EXPECT_TRUE(w->isEnabled());
    }

    EXPECT_TRUE(window->StartButton()->isEnabled());
    EXPECT_FALSE(window->bar()->isVisible());
    EXPECT_EQ(window->bar()->Maximum(), 1);
    EXPECT_EQ(window->bar()->Value(), 0.0);
    EXPECT_EQ(window->iPassword()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window->iUsername()->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(window->bar()->isTextVisible());
    // The vertical bar is expected even in an empty log, so it must not depend on the content.
    EXPECT_TRUE(window->Log()->verticalScrollBar()->isVisible()); // also while empty
    EXPECT_FALSE(window->Log()->horizontalScrollBar()->isVisible());
    EXPECT_EQ(window->StatusTimer()->interval(), 500);
    EXPECT_FALSE(window->StatusTimer()->isActive());
    // No button may be default or auto-default, so Return in a field presses nothing, as
    // EscapePressesAPickerAndReturnPressesNothing also checks.
    for (QPushButton* b : window->findChildren<QPushButton*>())
        EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();
}

TEST_F(MainWindowTest, AccessorsAnswerTheSameControlsAndTheInstanceIsOne) {
    OpenWindow();
    // Instance must return the window just opened, and each accessor must return the same object
    // on every call.
    EXPECT_EQ(MainWindow::Instance(), window);
    EXPECT_EQ(window->iUsername(), window->iUsername());
    EXPECT_EQ(window->StatusTimer(), window->findChild<QTimer*>("StatusTimer"));
    // Exactly one widget named Log may exist, so findChild by name cannot pick a stray copy.
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("Log")).size(), 1);
}

TEST_F(MainWindowTest, LabelsNameTheirFields) {
    OpenWindow();
    // Each label's buddy is the field in the same row of the table above.
    EXPECT_EQ(window->Label1()->buddy(), window->iUsername());
    EXPECT_EQ(window->Label2()->buddy(), window->iPassword());
    EXPECT_EQ(window->Label3()->buddy(), window->iToolPath());
    EXPECT_EQ(window->Label4()->buddy(), window->iSavePath());
}

TEST_F(MainWindowTest, ControlsFollowTheirLockedEdgesOnResize) {
    OpenWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QSize extra(100, 60);
    window->resize(window->size() + extra);
    // WaitFor polls because the layout reaches its new size only after the resize has been
    // processed: 552+100 by 482+60 gives 652 by 542.
    ASSERT_TRUE(WaitFor([&] { return window->centralWidget()->size() == QSize(652, 542); }));

    // Each rectangle follows from the anchors: StartButton x 403+100=503, iUsername width
    // 382+100=482, Log height 249+60=309, bar y 462+60=522, Info y 442+60=502.
    const std::pair<const char*, QRect> moved[] = {
        {"StartButton", {503, 149, 128, 20}},  // moves with the right edge
        {"Label1", {20, 21, 125, 20}},         // stays
        {"iUsername", {150, 21, 482, 22}},     // stretches
        {"iToolPath", {149, 85, 439, 22}},     // stretches
        {"PickToolButton", {598, 85, 34, 20}}, // moves
        {"Log", {20, 181, 612, 309}},          // grows both ways
        {"bar", {20, 522, 612, 20}},           // wider, moves down
        {"Link", {20, 149, 360, 20}},          // wider
        {"Info", {20, 502, 612, 20}},          // wider, moves down
    };
    for (const auto& [name, rect] : moved)
        EXPECT_EQ(window->findChild<QWidget*>(QString::fromLatin1(name))->geometry(), rect) << name;

    EXPECT_EQ(window->centralWidget()->minimumSize(), QSize(64, 64));
    EXPECT_EQ(window->centralWidget()->maximumSize(), QSize(32000, 32000));
    // What the window manager is told: the content below the menu bar stops at 32000 x 32000.
    const int menuHeight = window->menuWidget()->height();
    // The handle's limit covers the whole window, so the menu bar's height is added to the height
    // only.
    EXPECT_EQ(window->windowHandle()->maximumSize(), QSize(32000, 32000 + menuHeight));
}

// Whether a rendering of the log shows any pixel of one of `colours`.
bool LogPaintsAny(QPlainTextEdit* log, const QList<QRgb>& colours) {
    // Only the viewport is grabbed, so the frame and scroll bars are ignored; RGB32 makes pixel()
    // return values that compare directly with QRgb.
    const QImage shown = log->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (colours.contains(shown.pixel(x, y)))
                return true;
    // The scan stops at the first matching pixel, so false means no pixel of any listed colour was
    // painted.
    return false;
}

// Both the active and the inactive highlight are listed, so a check that the selection is hidden
// fails if either one is painted.
QList<QRgb> Highlights(const QPalette& p) {
    return {p.color(QPalette::Active, QPalette::Highlight).rgb(),
            p.color(QPalette::Inactive, QPalette::Highlight).rgb()};
}

TEST_F(MainWindowTest, LogShowsItsSelectionOnlyWithTheFocus) {
    ASSERT_NO_FATAL_FAILURE(SelectLogLine(QStringLiteral("Stream #0:0: Video: h264, 1280x720")));
    QPlainTextEdit* log = window->Log();
    const QList<QRgb> highlights = Highlights(QApplication::palette());
    auto selectionShows = [&] { return LogPaintsAny(log, highlights); };
    EXPECT_TRUE(selectionShows());

    // Tab from the log goes to iSavePath, as in the tab order tested below; the selection stops
    // painting but stays in the cursor.
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window->iSavePath());
    EXPECT_FALSE(selectionShows());
    EXPECT_TRUE(log->textCursor().hasSelection()); // hidden, not lost

    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), log);
    EXPECT_TRUE(selectionShows());

    // A tap of Alt takes the focus to the menu bar; Escape gives it back.
    QTest::keyPress(window->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(window->windowHandle(), Qt::Key_Alt, Qt::AltModifier);
    // A bare Alt press and release moves the focus to the menu bar, which counts as leaving the
    // log for painting.
    ASSERT_EQ(QApplication::focusWidget(), window->menuWidget());
    EXPECT_FALSE(selectionShows());
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    ASSERT_EQ(QApplication::focusWidget(), log);
    EXPECT_TRUE(selectionShows());
}

// A theme switch: the application's palette changes while the log shows its selection, or
// while it hides it.
struct ThemeSwitch {
    const char* name;
    bool whileHidden;
};

void PrintTo(const ThemeSwitch& t, std::ostream* os) {
    *os << t.name;
}

class LogThemeTest : public MainWindowTest, public ::testing::WithParamInterface<ThemeSwitch> {
protected:
    // The original palette is restored before the base teardown; sendPostedEvents delivers the
    // resulting change events, so the next test starts from the original colours.
    void TearDown() override {
        QApplication::setPalette(before_);
        QCoreApplication::sendPostedEvents();
        MainWindowTest::TearDown();
    }

    // Captured when the fixture is built, which is before the test changes the application
    // palette.
    const QPalette before_ = QApplication::palette();
};

TEST_P(LogThemeTest, LogSelectionTakesTheNewHighlight) {
    ASSERT_NO_FATAL_FAILURE(SelectLogLine(QStringLiteral("Stream #0:0: Video: h264, 1280x720")));
    QPlainTextEdit* log = window->Log();
    // A highlight colour chosen to differ from the default, so pixels of it can only come from the
    // switched palette.
    const QColor themeHighlight(0x12, 0x9A, 0x34);
    QPalette theme = QApplication::palette();
    theme.setColor(QPalette::Highlight, themeHighlight);
    // Old and new highlights in both states, so neither a stale nor a new highlight may show while
    // the selection is hidden.
    const QList<QRgb> everyHighlight = Highlights(theme) + Highlights(QApplication::palette());
    auto switchTheme = [&] {
        QApplication::setPalette(theme);
        // The palette change is delivered through posted events, which must be processed before
        // any pixels are checked.
        QCoreApplication::sendPostedEvents();
    };

    // WhileShown switches while the log has focus and checks the new colour at once; WhileHidden
    // switches only after focus has moved away.
    if (!GetParam().whileHidden) {
        switchTheme();
        EXPECT_TRUE(LogPaintsAny(log, {themeHighlight.rgb()}));
    }
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window->iSavePath());
    if (GetParam().whileHidden)
        switchTheme();
    EXPECT_FALSE(LogPaintsAny(log, everyHighlight));

    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), log);
    // Whenever the switch happened, returning focus must paint the new highlight, not a colour
    // kept from before.
    EXPECT_TRUE(LogPaintsAny(log, {themeHighlight.rgb()}));
    EXPECT_TRUE(log->textCursor().hasSelection());
}

INSTANTIATE_TEST_SUITE_P(Moments, LogThemeTest,
                         ::testing::Values(ThemeSwitch{"WhileShown", false},
                                           ThemeSwitch{"WhileHidden", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, HiddenLogSelectionTakesTheLogsNewColours) {
    ASSERT_NO_FATAL_FAILURE(SelectLogLine(QStringLiteral("Stream #0:0: Video: h264, 1280x720")));
    QPlainTextEdit* log = window->Log();
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window->iSavePath());

    // The log's own background changes while its selection is hidden: no band of the old
    // background stays over the selected text.
    const QColor oldBase = log->palette().color(QPalette::Base);
    QPalette cream = log->palette();
    cream.setColor(QPalette::Base, QColor(0xFF, 0xF4, 0xD6));
    // Only the log's own palette changes; the application palette still holds the highlights
    // checked on the next lines.
    log->setPalette(cream);
    EXPECT_FALSE(LogPaintsAny(log, {oldBase.rgb()}));
    EXPECT_FALSE(LogPaintsAny(log, Highlights(QApplication::palette())));

    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), log);
    EXPECT_TRUE(LogPaintsAny(log, Highlights(QApplication::palette())));
    // Giving focus back must not undo the log's custom Base colour.
    EXPECT_EQ(log->palette().color(QPalette::Base), QColor(0xFF, 0xF4, 0xD6));
}

TEST_F(MainWindowTest, TabVisitsTheControlsInTheirOrder) {
    OpenWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->StartButton()->setFocus();
    // Starting at StartButton, eight Tabs make one full round of the eight focusable controls and
    // arrive back at it.
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited,
              QStringList({"StartButton", "iUsername", "iPassword", "iToolPath", "PickToolButton",
                           "Log", "iSavePath", "SaveToolButton", "StartButton"}));
    // Tab moved focus out of the log instead of being typed into it.
    EXPECT_EQ(window->Log()->toPlainText(), QString()); // Tab inserted nothing
}

TEST_F(MainWindowTest, EscapePressesAPickerAndReturnPressesNothing) {
    OpenWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->iUsername()->setFocus();
    QTest::keyClick(window->iUsername(), Qt::Key_Return);
    // ui records the dialogs and messages the window requested; no entries mean Return started
    // nothing.
    EXPECT_TRUE(ui.messages.isEmpty()); // the start button was not pressed
    EXPECT_TRUE(ui.openFilters.isEmpty());

    QTest::keyClick(window->iUsername(), Qt::Key_Escape);
    // Escape must open exactly one picker, either the open or the save dialog; the sum accepts
    // either one.
    EXPECT_EQ(ui.openFilters.size() + static_cast<qsizetype>(ui.saveRequests.size()), 1);
    EXPECT_TRUE(ui.messages.isEmpty());
}

TEST_F(MainWindowTest, ButtonFollowsTheFieldsWhileIdle) {
    OpenWindow();
    QLineEdit* fields[] = {window->iPassword(), window->iUsername(), window->iToolPath(),
                           window->iSavePath()};
    for (QLineEdit* f : fields)
        f->setText(QStringLiteral(" "));
    EXPECT_TRUE(window->StartButton()->isEnabled()); // blanks count as filled
    // Each field is emptied in turn while the other three hold text, so that field alone must
    // disable the button, and refilling it must enable the button again.
    for (QLineEdit* emptied : fields) {
        emptied->clear();
        EXPECT_FALSE(window->StartButton()->isEnabled()) << emptied->objectName().toStdString();
        emptied->setText(QStringLiteral("x"));
        EXPECT_TRUE(window->StartButton()->isEnabled());
    }
}

TEST_F(MainWindowTest, PickersFillTheirFieldsOrLeaveThemOnCancel) {
    OpenWindow();
    window->iToolPath()->setText(QStringLiteral("before"));
    // One answer is used per click: a cancelled dialog (nullopt) leaves the field as it was, and
    // the next click fills it with the chosen path.
    ui.openAnswers = {std::nullopt, QStringLiteral("/usr/bin/ffmpeg")};
    QTest::mouseClick(window->PickToolButton(), Qt::LeftButton);
    EXPECT_EQ(window->iToolPath()->text(), QStringLiteral("before"));
    QTest::mouseClick(window->PickToolButton(), Qt::LeftButton);
    EXPECT_EQ(window->iToolPath()->text(), QStringLiteral("/usr/bin/ffmpeg"));
    // Both open requests passed an empty filter.
    EXPECT_EQ(ui.openFilters, QStringList({QString(), QString()}));

    window->iSavePath()->setText(QStringLiteral("other.mp4"));
    ui.saveAnswers = {std::nullopt, QStringLiteral("/tmp/film.mp4")};
    QTest::mouseClick(window->SaveToolButton(), Qt::LeftButton);
    EXPECT_EQ(window->iSavePath()->text(), QStringLiteral("other.mp4"));
    QTest::mouseClick(window->SaveToolButton(), Qt::LeftButton);
    EXPECT_EQ(window->iSavePath()->text(), QStringLiteral("/tmp/film.mp4"));
    ASSERT_EQ(ui.saveRequests.size(), 2u);
    // Each save dialog is offered the same proposed name, whatever the field held before.
    for (const auto& request : ui.saveRequests)
        EXPECT_EQ(request.proposedName, QStringLiteral("trelvix.mp4"));

    // The pick re-evaluated the start button through the field's change.
    window->iPassword()->setText(QStringLiteral("p"));
    window->iUsername()->clear();
    EXPECT_FALSE(window->StartButton()->isEnabled());
    window->iUsername()->setText(QStringLiteral("u"));
    ui.openAnswers = {QStringLiteral("/usr/bin/ffprobe")};
    // All four fields are filled at this point; disabling the button by hand means only a re-check
    // triggered by the pick can enable it again.
    window->StartButton()->setEnabled(false);
    QTest::mouseClick(window->PickToolButton(), Qt::LeftButton);
    EXPECT_TRUE(window->StartButton()->isEnabled());
}

TEST_F(MainWindowTest, LinkShowsAPointingHandAndOpensItsAddressOnRelease) {
    OpenWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* link = window->findChild<QLabel*>("Link");
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xFE));

    // The enter event is sent straight to the label, since no real pointer movement is simulated;
    // entering must switch the cursor shape.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(5, 5));
    // A press alone opens nothing; opening waits for the release.
    EXPECT_TRUE(ui.shownURLs.isEmpty());
    // Released outside the label: the address opens all the same.
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(400, 300));
    // A release far outside the label's 260 by 20 area still opens the address once.
    EXPECT_EQ(ui.shownURLs, QStringList({QString::fromUtf8(BuildSettings::LinkAddress)}));
}

TEST_F(MainWindowTest, EveryClickOfADoubleClickOpensTheLink) {
    OpenWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* link = window->findChild<QLabel*>("Link");
    // The point is the label's centre in window coordinates, because the double click is sent to
    // the window handle.
    const QPoint at = link->mapTo(window, link->rect().center());
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
    const QString address = QString::fromUtf8(BuildSettings::LinkAddress);
    // A double click holds two releases, and each one opens the address, so it is recorded twice.
    EXPECT_EQ(ui.shownURLs, QStringList({address, address}));
}

TEST_F(MainWindowTest, MenuBarIsSharedAndHoldsFileAndEdit) {
    OpenWindow();
    MainMenuBar* shared = MainMenuBar::Instance();
    EXPECT_EQ(MainMenuBar::Instance(), shared);
    EXPECT_EQ(window->menuWidget(), shared);

    const QList<QAction*> top = shared->actions();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text(), QStringLiteral("&File"));
    EXPECT_EQ(top[1]->text(), QStringLiteral("&Edit"));
    // The top-level File action carries no shortcut of its own.
    EXPECT_TRUE(top[0]->shortcut().isEmpty());

    const QList<QAction*> file = top[0]->menu()->actions();
    ASSERT_EQ(file.size(), 1);
    EXPECT_EQ(file[0], window->FileQuit());
    EXPECT_EQ(file[0]->text(), QStringLiteral("&Quit"));
    EXPECT_EQ(file[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    struct Item {
        const char* name;
        const char* text;
        QKeySequence shortcut;
    };
    // A text of "-" marks a separator row, which has no shortcut.
    const Item edit[] = {
        {"EditUndo", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
        {"EditSeparator1", "-", {}},
        {"EditCut", "Cu&t", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"EditCopy", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"EditPaste", "&Paste", QKeySequence(Qt::CTRL | Qt::Key_V)},
        {"EditClear", "&Delete", {}},
        {"EditSeparator2", "-", {}},
        {"EditSelectAll", "Select &All", QKeySequence(Qt::CTRL | Qt::Key_A)},
    };
    const QList<QAction*> items = top[1]->menu()->actions();
    ASSERT_EQ(items.size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(edit[i].name);
        EXPECT_EQ(items[i]->objectName(), QString::fromLatin1(edit[i].name));
        EXPECT_EQ(items[i]->text(), QString::fromUtf8(edit[i].text));
        EXPECT_EQ(items[i]->shortcut(), edit[i].shortcut);
        // The leading '-' doubles as the separator flag, so the table needs no extra column for
        // it.
        EXPECT_EQ(items[i]->isSeparator(), edit[i].text[0] == '-');
    }
    EXPECT_EQ(window->EditSeparator1(), items[1]);
    EXPECT_EQ(window->EditClear()->text(), QStringLiteral("&Delete"));
    // EditMenu and FileMenu return the menu bar's top-level actions, not the QMenu objects.
    EXPECT_EQ(window->EditMenu(), top[1]);
    EXPECT_EQ(window->FileMenu(), top[0]);
}

TEST_F(MainWindowTest, EditItemsActOnTheFocusedControl) {
    OpenWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QLineEdit* user = window->iUsername();
    user->setFocus();
    QTest::keyClicks(user, QStringLiteral("alice"));

    window->EditSelectAll()->trigger();
    EXPECT_EQ(user->selectedText(), QStringLiteral("alice"));
    window->EditCut()->trigger();
    EXPECT_EQ(user->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alice"));
    window->EditUndo()->trigger();
    EXPECT_EQ(user->text(), QStringLiteral("alice"));

    window->iToolPath()->setFocus();
    window->EditPaste()->trigger();
    EXPECT_EQ(window->iToolPath()->text(), QStringLiteral("alice"));
    window->EditSelectAll()->trigger();
    window->EditClear()->trigger();
    EXPECT_EQ(window->iToolPath()->text(), QString());

    QPlainTextEdit* log = window->Log();
    log->setPlainText(QStringLiteral("line one\nline two"));
    log->setFocus();
    window->EditSelectAll()->trigger();
    window->EditCopy()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line one\nline two"));

    // The menu offers only what can act now.
    log->moveCursor(QTextCursor::End);
    auto* editMenu = window->EditMenu()->menu();
    // Emitting aboutToShow runs the menu's enable check without opening it; with the log's cursor
    // moved to End there is no selection, so Cut is off while Paste and Select All stay on.
    Q_EMIT editMenu->aboutToShow();
    EXPECT_FALSE(window->EditCut()->isEnabled());
    EXPECT_TRUE(window->EditPaste()->isEnabled());
    EXPECT_TRUE(window->EditSelectAll()->isEnabled());
}

// The two ways into the Edit menu from the keyboard that take the focus to the menu bar: a
// menu's access key, then Escape back to the bar, then Down; or a tap of Alt, then the arrow
// keys. Keys go to the window as the platform delivers them, so a menu that opens gets them.
struct KeyboardRoute {
    const char* name;
    // Both steps act on the window handle, so keys reach whatever currently holds focus or is
    // open, including a popup menu.
    void (*toMenuBar)(QWindow*);
    void (*menuBarToEdit)(QWindow*);
};

void PrintTo(const KeyboardRoute& r, std::ostream* os) {
    *os << r.name;
}

const KeyboardRoute kKeyboardRoutes[] = {
    {"AltEThenEscapeThenDown",
     [](QWindow* w) {
         // Alt+E opens the Edit menu directly; the Escape that follows closes it and leaves the
         // focus on the menu bar.
         QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
         QTest::keyClick(w, Qt::Key_Escape);
     },
     [](QWindow* w) { QTest::keyClick(w, Qt::Key_Down); }},
    {"AltTapThenArrows",
     [](QWindow* w) {
         QTest::keyPress(w, Qt::Key_Alt, Qt::AltModifier);
         QTest::keyRelease(w, Qt::Key_Alt, Qt::AltModifier);
     },
     [](QWindow* w) {
         QTest::keyClick(w, Qt::Key_Right);
         QTest::keyClick(w, Qt::Key_Down);
     }},
};

class KeyboardMenuTest : public MainWindowTest,
                         public ::testing::WithParamInterface<KeyboardRoute> {
protected:
    // Opens the Edit menu by the route under test and answers it once it shows.
    QMenu* OpenEditMenu() {
        QMenu* edit = window->EditMenu()->menu();
        GetParam().toMenuBar(window->windowHandle());
        GetParam().menuBarToEdit(window->windowHandle());
        // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function
        // that returns a value; the 5000 ms wait allows for a popup that shows asynchronously.
        EXPECT_TRUE(WaitFor([&] { return edit->isVisible(); }, 5000));
        return edit;
    }
    // Chooses an item of the open menu by its access key.
    void Choose(QMenu* menu, Qt::Key accessKey) {
        // The access key goes to the window and from there to the open menu; the menu closing is
        // taken as the sign that the item ran.
        QTest::keyClick(window->windowHandle(), accessKey);
        EXPECT_TRUE(WaitFor([&] { return !menu->isVisible(); }, 5000));
    }
    // Opens the window and types `text` into the user name field from the keyboard.
    void TypeUserName(const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(OpenActiveWindow());
        window->iUsername()->setFocus();
        for (char c : text)
            QTest::keyClick(window->windowHandle(), c);
    }
};

TEST_P(KeyboardMenuTest, EditItemsActOnTheFieldThatHadTheFocus) {
    ASSERT_NO_FATAL_FAILURE(TypeUserName("alice"));
    QLineEdit* user = window->iUsername();
    QTest::keyClick(window->windowHandle(), Qt::Key_Home, Qt::ShiftModifier);
    ASSERT_EQ(user->selectedText(), QStringLiteral("alice"));
    // Clearing first means a later clipboard match can only come from Cut.
    QApplication::clipboard()->clear();

    QMenu* edit = OpenEditMenu();
    // These items must be enabled while the menu, not the field, is in front, so the window acts
    // on the field that had the focus.
    for (QAction* item : {window->EditUndo(), window->EditCut(), window->EditCopy(),
                          window->EditClear(), window->EditSelectAll()})
        EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    Choose(edit, Qt::Key_T); // Cu&t

    EXPECT_EQ(user->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alice"));
    // After the menu closes, focus returns to the field it came from.
    EXPECT_EQ(QApplication::focusWidget(), user);
}

TEST_P(KeyboardMenuTest, EditItemsActOnTheLogThatHadTheFocus) {
    ASSERT_NO_FATAL_FAILURE(SelectLogLine(QStringLiteral("Duration: 00:01:00.00")));
    QPlainTextEdit* log = window->Log();
    QApplication::clipboard()->clear();

    QMenu* edit = OpenEditMenu();
    EXPECT_TRUE(window->EditCopy()->isEnabled());
    EXPECT_TRUE(window->EditCut()->isEnabled());
    Choose(edit, Qt::Key_C); // &Copy

    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Duration: 00:01:00.00"));
    EXPECT_EQ(QApplication::focusWidget(), log);
}

TEST_P(KeyboardMenuTest, FieldLeftFromTheMenuBarDropsItsSelection) {
    ASSERT_NO_FATAL_FAILURE(TypeUserName("alice"));
    QLineEdit* user = window->iUsername();
    // Two Shift+Left presses from the end select the last two of the five typed characters, "ce".
    QTest::keyClick(window->windowHandle(), Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_Left, Qt::ShiftModifier);
    ASSERT_EQ(user->selectedText(), QStringLiteral("ce"));
    // Counts editingFinished so that leaving by way of the menu bar can be compared with leaving
    // straight for another control.
    QSignalSpy finished(user, &QLineEdit::editingFinished);

    GetParam().toMenuBar(window->windowHandle());
    ASSERT_EQ(QApplication::focusWidget(), window->menuWidget());
    EXPECT_EQ(user->selectedText(), QStringLiteral("ce")); // for Cut and Copy

    // On to the ffmpeg field with the mouse, and back with Shift+Tab.
    QLineEdit* toolPath = window->iToolPath();
    // The click on iToolPath leaves the menu bar; two Shift+Tabs then step back through iPassword
    // to iUsername.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      toolPath->mapTo(window, toolPath->rect().center()));
    ASSERT_EQ(QApplication::focusWidget(), toolPath);
    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), user);
    QTest::keyClick(window->windowHandle(), 'X');

    // X replacing the whole text shows that returning by Shift+Tab selected everything, and that
    // the earlier "ce" selection was dropped.
    EXPECT_EQ(user->text(), QStringLiteral("X"));
    EXPECT_EQ(finished.count(), 1); // as when the field is left for another control directly
}

INSTANTIATE_TEST_SUITE_P(Routes, KeyboardMenuTest, ::testing::ValuesIn(kKeyboardRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, FieldsComeBackFromTheSettingsAndAreSavedOnClose) {
    // The blanks before and after the password must survive loading.
    Pref::SetValue(QStringLiteral("Password"), QStringLiteral(" secret "));
    Pref::SetValue(QStringLiteral("Username"), QStringLiteral("Jörg"));
    Pref::SetValue(QStringLiteral("ToolPath"), QStringLiteral("/usr/bin/ffmpeg"));
    Pref::SetValue(QStringLiteral("SavePath"), QString());
    OpenWindow();
    EXPECT_EQ(window->iPassword()->text(), QStringLiteral(" secret "));
    EXPECT_EQ(window->iUsername()->text(), QStringLiteral("Jörg"));
    EXPECT_EQ(window->iToolPath()->text(), QStringLiteral("/usr/bin/ffmpeg"));
    EXPECT_EQ(window->iSavePath()->text(), QString());
    // The empty SavePath disables the button from the start, unlike
    // FirstStartWithoutSettingsOpensEmpty, where nothing was loaded.
    EXPECT_FALSE(window->StartButton()->isEnabled()); // one value is empty

    window->iSavePath()->setText(QStringLiteral("film.mp4"));
    window->iPassword()->clear();
    window->close();
    // Closing stores the current field values, and a cleared password is stored as an empty
    // string.
    EXPECT_EQ(Pref::Value(QStringLiteral("SavePath")), QStringLiteral("film.mp4"));
    EXPECT_EQ(Pref::Value(QStringLiteral("Password")), QString());

    // A new process reads the file again.
    DestroyWindow();
    // The window and Pref's in-memory state are dropped, so Init reads the settings file as a new
    // process would.
    Pref::ResetForTesting();
    Pref::Init();
    OpenWindow();
    EXPECT_EQ(window->iSavePath()->text(), QStringLiteral("film.mp4"));
    EXPECT_EQ(window->iUsername()->text(), QStringLiteral("Jörg"));
    EXPECT_EQ(window->iPassword()->text(), QString());
}

// Another program holds the settings file's write lock for long: closing the window waits for it
// once, a few seconds, and not once for every field.
TEST_F(MainWindowTest, ClosingWhileAnotherProgramHoldsTheSettingsWaitsOnlyOnce) {
    Pref::SetValue(QStringLiteral("Username"), QStringLiteral("Jörg"));
    OpenWindow();
    window->iUsername()->setText(QStringLiteral("Anna"));
    // A second process is asked to hold the settings file in the same folder the window uses; the
    // test waits until that process reports "locked".
    PrefCopy other({QStringLiteral("hold"),
                    QDir(configFolder).filePath(QStringLiteral("TrelVix Downloader.pref")),
                    QString::fromUtf8(BuildSettings::SettingsKey), QStringLiteral("60000")});
    ASSERT_TRUE(other.WaitFor(QStringLiteral("locked")));
    QElapsedTimer closing;
    closing.start();
    window->close();
    // Closing must finish within 5000 ms although the lock is held far longer, so the four fields
    // cannot each wait for it in turn.
    EXPECT_LT(closing.elapsed(), 5000);
    // The new name was not written while the lock was held.
    EXPECT_EQ(Pref::Value(QStringLiteral("Username")), QStringLiteral("Jörg"));
}

TEST_F(MainWindowTest, LongValuesAreKeptWhole) {
    struct Row {
        const char* key;
        // A pointer to a member accessor lets one table row drive both the settings key and the
        // field it fills.
        QLineEdit* (MainWindow::*field)() const;
    };
    const Row rows[] = {{"Password", &MainWindow::iPassword},
                        {"Username", &MainWindow::iUsername},
                        {"ToolPath", &MainWindow::iToolPath},
                        {"SavePath", &MainWindow::iSavePath}};
    // Each value is its key repeated 10000 times plus "|end"; all four keys have 8 letters, so
    // every value has 80004 characters, and a cut anywhere is caught.
    auto longValue = [](const char* key) {
        return QString::fromLatin1(key).repeated(10000) + QStringLiteral("|end");
    };
    for (const Row& row : rows)
        Pref::SetValue(QString::fromLatin1(row.key), longValue(row.key));

    OpenWindow();
    // Compared whole, but not printed whole when they differ.
    auto same = [](const QString& shown, const QString& value) {
        return shown == value ? ::testing::AssertionSuccess()
                              : ::testing::AssertionFailure()
                                    << shown.size() << " characters of " << value.size();
    };
    for (const Row& row : rows)
        EXPECT_TRUE(same((window->*row.field)()->text(), longValue(row.key))) << row.key;

    // Pasted text is not cut either.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // 6000 copies of the 7-character "/media/" plus "film.mp4" give 42008 characters, more than
    // QLineEdit's default maxLength of 32767.
    const QString pasted = QStringLiteral("/media/").repeated(6000) + QStringLiteral("film.mp4");
    QApplication::clipboard()->setText(pasted);
    window->iSavePath()->setFocus();
    // Ctrl+A then Ctrl+V replaces whatever the field held with the clipboard text.
    QTest::keyClick(window->windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->windowHandle(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(same(window->iSavePath()->text(), pasted));

    window->close();
    // Pref::Value returns an optional, so value_or compares a missing value as an empty string.
    EXPECT_TRUE(
        same(Pref::Value(QStringLiteral("Username")).value_or(QString()), longValue("Username")));
    EXPECT_TRUE(same(Pref::Value(QStringLiteral("SavePath")).value_or(QString()), pasted));
}

TEST_F(MainWindowTest, FirstStartWithoutSettingsOpensEmpty) {
    OpenWindow();
    for (QLineEdit* f :
         {window->iPassword(), window->iUsername(), window->iToolPath(), window->iSavePath()})
        EXPECT_EQ(f->text(), QString());
    // Nothing was loaded and no field changed, so the button keeps its initial enabled state even
    // though all four fields are empty.
    EXPECT_TRUE(window->StartButton()->isEnabled()); // no field changed
}
} // namespace
