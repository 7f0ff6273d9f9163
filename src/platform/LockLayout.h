#pragma once

#include <QLayout>
#include <QRect>
#include <vector>

// Places each widget at a fixed rectangle of a design size and keeps, for each locked edge,
// its distance to the same edge of the parent: locked left and right it stretches, locked
// right only it moves with the right edge, locked left only (or neither) it stays.
class LockLayout : public QLayout {
public:
    enum Lock { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    explicit LockLayout(QSize designSize, QWidget* parent = nullptr);
    ~LockLayout() override;

    void Add(QWidget* widget, QRect designRect, int locks);

    void addItem(QLayoutItem* item) override;
    QSize sizeHint() const override { return design_; }
    QSize minimumSize() const override { return {0, 0}; }
    int count() const override { return static_cast<int>(entries_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        QRect rect;
        int locks;
    };
    QSize design_;
    std::vector<Entry> entries_;
};
