/*
 * Paints a checkable QAbstractButton as a pill-shaped track with a round knob. Colours come from
 * the theme scope, or from fixed fallbacks outside one, and are faded while the switch is
 * disabled.
 */
#include "tavrin/widgets/switch_button.h"

#include "tavrin/widgets/theme_scope.h"

#include <QPainter>

namespace tavrin {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize Switch::sizeHint() const {
    return {52, 32};
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeScope* scope = ThemeScope::of(this);
    const QColor seed = scope ? scope->theme().scheme.primary : QColor(0x1B, 0x6B, 0xC7);
    const QColor outline = scope ? scope->theme().scheme.outline : QColor(Qt::gray);
    QColor track = isChecked() ? seed : (scope ? scope->theme().scheme.surfaceVariant : QColor(Qt::lightGray));
    QColor knob = isChecked() ? QColor(Qt::white) : outline;
    if (!isEnabled()) {
        track.setAlphaF(0.38f);
        knob.setAlphaF(0.6f);
    }
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(isChecked() ? Qt::NoPen : QPen(outline, 1.5));
    p.setBrush(track);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // Checked, the knob is larger and sits 4 px from the right end; unchecked, it is smaller and 7
    // px from the left. With the inner rect (1, 1, 50×30), that gives 22 px centred at x 36 versus
    // 16 px centred at x 16.
    const double d = isChecked() ? r.height() - 8 : r.height() - 14;
    const double cx = isChecked() ? r.right() - 4 - d / 2 : r.left() + 7 + d / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(knob);
    p.drawEllipse(QPointF(cx, r.center().y()), d / 2, d / 2);
}

} // namespace tavrin
