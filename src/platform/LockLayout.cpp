/*
 * LockLayout keeps, for each item, its rectangle at the design size and its lock flags, and
 * setGeometry recomputes every place from how far the given size differs from the design size. Add
 * is the way to place a widget; an item arriving through addItem gets an empty rectangle locked
 * top left.
 */
#include "platform/LockLayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

LockLayout::LockLayout(QSize designSize, QWidget* parent) : QLayout(parent), design_(designSize) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns the items it still holds; those taken through takeAt belong to the caller.
LockLayout::~LockLayout() {
    for (auto& e : entries_)
        delete e.item;
}

void LockLayout::Add(QWidget* widget, QRect designRect, int locks) {
    addChildWidget(widget);
    entries_.push_back({new QWidgetItem(widget), designRect, locks});
    invalidate();
}

void LockLayout::addItem(QLayoutItem* item) {
    entries_.push_back({item, QRect(), Left | Top});
}

QLayoutItem* LockLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? entries_[index].item : nullptr;
}

QLayoutItem* LockLayout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = entries_[index].item;
    entries_.erase(entries_.begin() + index);
    return item;
}

void LockLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // A design width of 400 laid out at 500 gives dx 100: a widget at x 300 locked right only
    // moves to x 400, one locked left and right grows by 100.
    const int dx = rect.width() - design_.width();
    const int dy = rect.height() - design_.height();
    for (const auto& e : entries_) {
        QRect r = e.rect;
        if ((e.locks & Left) && (e.locks & Right))
            r.setWidth(r.width() + dx);
        else if (e.locks & Right)
            r.translate(dx, 0);
        if ((e.locks & Top) && (e.locks & Bottom))
            r.setHeight(r.height() + dy);
        else if (e.locks & Bottom)
            r.translate(0, dy);
        r.setWidth(std::max(0, r.width()));
        r.setHeight(std::max(0, r.height()));
        // Hidden widgets keep their places too, ready for when they are shown.
        if (QWidget* w = e.item->widget())
            w->setGeometry(r.translated(rect.topLeft()));
        else
            e.item->setGeometry(r.translated(rect.topLeft()));
    }
}
