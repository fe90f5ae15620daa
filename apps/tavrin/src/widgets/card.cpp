/*
 * Paints a theme card and a hairline divider. Both look up their colours at paint time, so a theme
 * change shows on the next repaint. Card takes its border from the theme scope when there is one,
 * and otherwise uses cardBorder at width 0.6.
 */
#include "tavrin/widgets/card.h"

#include "tavrin/widgets/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

namespace tavrin {

Card::Card(QWidget* parent, QMargins padding) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(padding);
    m_column->setSpacing(8);
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeScope* scope = ThemeScope::of(this);
    const TavrinColors colors = TavrinColors::of(this);
    const BorderSide side = scope ? scope->theme().cardSide : BorderSide{colors.cardBorder, 0.6};
    // The border lies inside the card's edge.
    const double inset = side.width / 2;
    // The pen is centred on the path, so insetting by half its width keeps the whole stroke inside
    // the widget.
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The radius shrinks by the same inset so the outer edge of the stroke keeps the theme radius.
    // Example: width 2 and radius 20 give inset 1 and path radius 19.
    const double radius = std::max(0.0, colors.radius - inset);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, colors.cardFill);
    // A zero-width side only fills the card.
    if (side.width > 0) {
        p.setPen(QPen(side.color, side.width));
        p.drawPath(path);
    }
}

Divider::Divider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(TavrinColors::of(this).hairline, 0.6));
    // At y 0.5 the line is centred on the single pixel row of the one-pixel-high widget.
    p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}

} // namespace tavrin
