/*
 * Draws a 270-degree arc that a QTimer advances 12 degrees every 40 ms while the widget is shown,
 * so a full turn takes 30 ticks, or 1.2 s. A colour set with setColor wins; otherwise the arc uses
 * the theme's primary colour, or the palette highlight outside a theme scope.
 */
#include "tavrin/widgets/progress_ring.h"

#include "tavrin/widgets/theme_scope.h"

#include <QPainter>

namespace tavrin {

ProgressRing::ProgressRing(int size, double stroke, QWidget* parent) : QWidget(parent), m_size(size), m_stroke(stroke) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void ProgressRing::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize ProgressRing::sizeHint() const {
    return {m_size, m_size};
}

void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start();
}

void ProgressRing::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QWidget::hideEvent(event);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QColor color = m_color;
    if (!color.isValid()) {
        const ThemeScope* scope = ThemeScope::of(this);
        color = scope ? scope->theme().scheme.primary : palette().color(QPalette::Highlight);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the stroke plus half a pixel keeps the round-capped pen inside the widget: with stroke
    // 2 the arc box is inset by 1.5 px on each side.
    const double inset = m_stroke / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt angles are in 1/16 degree, counter-clockwise; a 270° arc turning clockwise.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}

} // namespace tavrin
