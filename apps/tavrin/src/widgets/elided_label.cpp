/*
 * Paints a single line of text, cut with a right-hand ellipsis to the widget's current width;
 * newlines become spaces before cutting. setText also puts the full text in the tooltip.
 */
#include "tavrin/widgets/elided_label.h"

#include "tavrin/widgets/theme.h"

#include <QPainter>

namespace tavrin {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    // Ignored lets layouts give it any width, even below its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text) {
    m_text = text;
    setToolTip(text);
    updateGeometry();
    update();
}

QString ElidedLabel::elidedText() const {
    QString single = m_text;
    single.replace(u'\n', u' ');
    // Recomputed on every paint from the current width.
    return fontMetrics().elidedText(single, Qt::ElideRight, width());
}

void ElidedLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QSize ElidedLabel::sizeHint() const {
    // Reports the full width of the text as its size hint.
    return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // An invalid colour, the default, falls back to the palette's WindowText.
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    p.drawText(rect(), int(m_alignment), elidedText());
}

} // namespace tavrin
