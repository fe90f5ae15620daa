/*
 * Paints a thin progress bar as a rounded track with a rounded fill over it, the fill's width
 * following the fraction. Colours come from the values set, or else from the enclosing theme. Each
 * setter stores its value and calls update(), so painting always reads the current state, and the
 * thickness also fixes the widget's height.
 */
#include "tavrin/widgets/linear_bar.h"

#include "tavrin/widgets/theme_scope.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavrin {

LinearBar::LinearBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(m_thickness);
}

void LinearBar::setFraction(double fraction) {
    m_fraction = fraction;
    update();
}

void LinearBar::setColor(const QColor& color) {
    m_color = color;
    update();
}

QColor LinearBar::color() const {
    if (m_color.isValid()) {
        return m_color;
    }
    const ThemeScope* scope = ThemeScope::of(this);
    // With no ThemeScope above the widget, a fixed fallback colour is used.
    return scope ? scope->theme().scheme.primary : QColor(0x1B, 0x6B, 0xC7);
}

void LinearBar::setTrackColor(const QColor& color) {
    m_track = color;
    update();
}

QColor LinearBar::trackColor() const {
    if (m_track.isValid()) {
        return m_track;
    }
    // The default track is the bar colour at 16% opacity, so it follows a set colour or the theme.
    QColor c = color();
    c.setAlphaF(0.16f);
    return c;
}

void LinearBar::setThickness(int pixels) {
    // At least 1 pixel; the fixed height keeps layouts from stretching the bar vertically.
    m_thickness = std::max(1, pixels);
    setFixedHeight(m_thickness);
}

QSize LinearBar::sizeHint() const {
    return {120, m_thickness};
}

void LinearBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r(rect());
    const double radius = r.height() / 2;
    p.setBrush(trackColor());
    p.drawRoundedRect(r, radius, radius);
    // std::clamp would pass NaN through unchanged, so NaN is drawn as empty; 1.7 draws full and
    // -0.2 draws nothing.
    const double f = std::isnan(m_fraction) ? 0.0 : std::clamp(m_fraction, 0.0, 1.0);
    if (f > 0) {
        p.setBrush(color());
        // The fill is never narrower than it is tall, so a tiny fraction shows as a round dot: a
        // 200×6 bar at 0.01 gets max(6, 2) = 6 pixels.
        p.drawRoundedRect(QRectF(r.left(), r.top(), std::max(r.height(), r.width() * f), r.height()), radius, radius);
    }
}

} // namespace tavrin
