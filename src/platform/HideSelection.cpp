#include "platform/HideSelection.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <optional>
#include <utility>

namespace {
// The bit that marks `role` in `group` as set on a palette itself rather than inherited.
QPalette::ResolveMask OwnBit(QPalette::ColorGroup group, QPalette::ColorRole role) {
    QPalette probe;
    probe.setBrush(group, role, probe.brush(group, role));
    return probe.resolveMask();
}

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
        else if (event->type() == QEvent::PaletteChange && !shown_ && !applying_)
            Apply(); // the hidden selection takes the area's new colours
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive};
    // The selection's roles, and the role each is painted in while hidden.
    static constexpr std::pair<QPalette::ColorRole, QPalette::ColorRole> kRoles[] = {
        {QPalette::Highlight, QPalette::Base}, {QPalette::HighlightedText, QPalette::Text}};

    // Paints the selection in the area's own colours while hidden. Shown, it has the colours
    // the area had set itself, or else those it inherits, and follows them when they change.
    void Show(bool shown) {
        if (shown == shown_)
            return;
        shown_ = shown;
        if (!shown) {
            const QPalette p = area_->palette();
            for (size_t g = 0; g < std::size(kGroups); ++g)
                for (size_t r = 0; r < std::size(kRoles); ++r)
                    own_[g][r] = p.isBrushSet(kGroups[g], kRoles[r].first)
                                     ? std::optional(p.brush(kGroups[g], kRoles[r].first))
                                     : std::nullopt;
        }
        Apply();
    }

    void Apply() {
        QPalette p = area_->palette();
        for (size_t g = 0; g < std::size(kGroups); ++g) {
            for (size_t r = 0; r < std::size(kRoles); ++r) {
                const auto [role, hiddenAs] = kRoles[r];
                if (!shown_)
                    p.setBrush(kGroups[g], role, p.brush(kGroups[g], hiddenAs));
                else if (own_[g][r])
                    p.setBrush(kGroups[g], role, *own_[g][r]);
                else
                    p.setResolveMask(p.resolveMask() & ~OwnBit(kGroups[g], role));
            }
        }
        applying_ = true;
        area_->setPalette(p);
        applying_ = false;
    }

    QPlainTextEdit* area_;
    bool shown_ = true;
    bool applying_ = false;
    // What the area had set itself for the selection's roles before they were hidden.
    std::optional<QBrush> own_[std::size(kGroups)][std::size(kRoles)];
};
} // namespace

void HideSelectionWithoutFocus(QPlainTextEdit* area) {
    new SelectionHider(area);
}
