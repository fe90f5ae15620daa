/*
 * Lays out plain text itself with QTextLayout so each wrapped line gets a fixed height. The same
 * layOut pass both measures (heightForWidth, sizeHint) and paints, so the measured height matches
 * the drawn lines. Spinner is a separate arc indicator driven by a QObject timer that runs only
 * between show and hide.
 */
#include "tavrin/widgets/spaced_text.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimerEvent>

#include <cmath>

namespace tavrin {

SpacedText::SpacedText(const QString& text, double lineHeight, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_text(text), m_lineHeight(lineHeight), m_alignment(alignment) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets layouts give the widget the height its wrapped text needs at the width
    // they assign.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SpacedText::setText(const QString& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    updateGeometry();
    update();
}

void SpacedText::setTextColor(const QColor& color) {
    m_color = color;
    update();
}

int SpacedText::layOut(int width, const std::function<void(const QString&, int, int)>& visit) const {
    const QFontMetricsF metrics(font());
    // With a pixel-sized font the line is the pixel size times the factor, so 14 px at 1.8 gives
    // ceil(25.2) = 26. Otherwise the metric height times the factor is divided by 1.2.
    const int lineHeight = static_cast<int>(
        std::ceil(font().pixelSize() > 0 ? font().pixelSize() * m_lineHeight : metrics.height() * m_lineHeight / 1.2));
    // A width of zero or less still lays out at 1 px instead of failing.
    const int available = std::max(1, width);
    int y = 0;
    // Each paragraph (line of the text) wraps on its own; an empty one is a blank line.
    const QStringList paragraphs = m_text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        if (paragraph.isEmpty()) {
            if (visit) {
                visit(QString(), y, lineHeight);
            }
            y += lineHeight;
            continue;
        }
        QTextLayout layout(paragraph, font());
        QTextOption option;
        // Anywhere-wrapping breaks a word longer than the width instead of letting it overflow.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(available);
            if (visit) {
                visit(paragraph.mid(line.textStart(), line.textLength()), y, lineHeight);
            }
            y += lineHeight;
        }
        layout.endLayout();
    }
    return y;
}

int SpacedText::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return layOut(width - m.left() - m.right(), {}) + m.top() + m.bottom();
}

QSize SpacedText::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const QMargins m = contentsMargins();
    // The unwrapped width of the widest paragraph plus the margins and 2 px, so the preferred size
    // keeps each paragraph on one line.
    const int width = widest + m.left() + m.right() + 2;
    return {width, heightForWidth(width)};
}

QSize SpacedText::minimumSizeHint() const {
    // A minimum width of zero lets the text be squeezed; the minimum height is the wrapped height
    // at the current width.
    return {0, heightForWidth(std::max(1, width()))};
}

void SpacedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    layOut(area.width(), [&](const QString& line, int y, int lineHeight) {
        const QRect box(area.left(), area.top() + y, area.width(), lineHeight);
        // Only the horizontal part of the alignment is kept; each line is centred vertically in
        // its own line-height box, which is what spaces the lines apart.
        painter.drawText(box, static_cast<int>((m_alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), line);
    });
}

void SpacedText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Font or style changes alter the line height and wrapping, so the layout is asked to take
        // the new sizes.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

namespace {
constexpr int kSpinnerStepMs = 40;
constexpr int kSpinnerStepDegrees = 12;
constexpr int kSpinnerSweepDegrees = 270;
} // namespace

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize Spinner::sizeHint() const {
    return {m_diameter, m_diameter};
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the diameter but never drops below 2 px: 18 gives 2 and 36 gives 4.
    const double stroke = std::max(2.0, m_diameter / 9.0);
    QPen pen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText), stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    painter.drawArc(box, -m_angle * 16, kSpinnerSweepDegrees * 16);
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer) {
        m_angle = (m_angle + kSpinnerStepDegrees) % 360;
        update();
    }
}

void Spinner::showEvent(QShowEvent* event) {
    // The timer id is kept so a second show starts no second timer and hide kills exactly this
    // one; 0 means none is running.
    if (!m_timer) {
        m_timer = startTimer(kSpinnerStepMs);
    }
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent* event) {
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
    QWidget::hideEvent(event);
}

} // namespace tavrin
