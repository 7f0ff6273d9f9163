#include "platform/HideSelection.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPlainTextEdit>

namespace {
class SelectionHider : public QObject {
public:
    explicit SelectionHider(QPlainTextEdit* area) : QObject(area), area_(area) {
        area->installEventFilter(this);
        Show(area->hasFocus());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn)
            Show(true);
        else if (event->type() == QEvent::FocusOut &&
                 static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            Show(false);
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive};

    // Paints the selection in the area's own colours while hidden; the colours it had come
    // back when it shows again.
    void Show(bool shown) {
        if (shown == shown_)
            return;
        shown_ = shown;
        QPalette p = area_->palette();
        for (size_t i = 0; i < std::size(kGroups); ++i) {
            const QPalette::ColorGroup group = kGroups[i];
            if (!shown) {
                highlight_[i] = p.brush(group, QPalette::Highlight);
                highlightedText_[i] = p.brush(group, QPalette::HighlightedText);
            }
            p.setBrush(group, QPalette::Highlight,
                       shown ? highlight_[i] : p.brush(group, QPalette::Base));
            p.setBrush(group, QPalette::HighlightedText,
                       shown ? highlightedText_[i] : p.brush(group, QPalette::Text));
        }
        area_->setPalette(p);
    }

    QPlainTextEdit* area_;
    bool shown_ = true;
    QBrush highlight_[std::size(kGroups)];
    QBrush highlightedText_[std::size(kGroups)];
};
} // namespace

void HideSelectionWithoutFocus(QPlainTextEdit* area) {
    new SelectionHider(area);
}
