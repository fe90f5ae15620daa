/*
 * Builds the widgets for chat messages: the user's bubble, the result card of a query, and a tap
 * area that reports a click or key as one signal. ChatBubble lays out its own label instead of
 * using a layout: bubbleRect is the one calculation behind heightForWidth, sizeHint, resizeEvent
 * and paintEvent, so the painted background and the text always agree. The bubble is
 * right-aligned, at most 80% of the row wide, and tinted with the primary color of the enclosing
 * theme scope, or with the accent color outside one. QueryCard stacks a range line, the rows or a
 * no-rows line, an optional comparison section after a divider, and an evidence line in a card at
 * most 560 pixels wide, with the meta line beneath the card.
 */
#include "tavrin/pages/chat_views.h"

#include "tavrin/chat/chat_texts.h"
#include "tavrin/pages/chat_reply.h"
#include "tavrin/widgets/card.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tavrin {

namespace {

// The width share covers the padding too: at 400 pixels the bubble may take 320, leaving 292 for
// text.
constexpr double kBubbleWidthShare = 0.8;
constexpr int kBubblePadX = 14;
constexpr int kBubblePadY = 9;
constexpr int kBubbleRadius = 16;
constexpr int kBubbleFillAlpha = 40;
constexpr int kQueryCardMaxWidth = 560;
constexpr int kRowGap = 6;
constexpr int kSectionGap = 8;

// A ThemeScope above the widget supplies the scheme's primary color; without one the app palette's
// accent is used.
QColor primaryColor(const QWidget* widget) {
    if (const ThemeScope* scope = ThemeScope::of(widget)) {
        return scope->theme().scheme.primary;
    }
    return TavrinColors::of(widget).accent;
}

// One row of the card: label at the start taking the free width, the value, and the count when asked.
QWidget* resultRow(const QueryResult& result, const QueryRow& row, bool withCount) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("queryRow"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Stretch 1 lets the label take all free width, pushing the value and count to the end of the
    // row.
    QLabel* label = Typo::label(row.label, TypoRole::bodyMedium, line, true);
    label->setObjectName(QStringLiteral("queryRowLabel"));
    layout->addWidget(label, 1);
    QLabel* value = Typo::label(queryValueText(result, row), TypoRole::titleMedium, line);
    value->setObjectName(QStringLiteral("queryRowValue"));
    layout->addWidget(value, 0, Qt::AlignVCenter);
    // The caller asks for the count except for count and balance metrics, where a count beside the
    // value would add nothing.
    if (withCount) {
        QLabel* count = Typo::label(ChatText::countGap + QString::number(row.count) + ChatText::countSuffix,
                                    TypoRole::bodySmall, line);
        count->setObjectName(QStringLiteral("queryRowCount"));
        layout->addWidget(count, 0, Qt::AlignVCenter);
    }
    return line;
}

} // namespace

// Text is selectable by mouse so the user can copy it; small switches to the bodySmall role.
QLabel* messageLabel(const QString& text, const char* objectName, bool small, QWidget* parent) {
    QLabel* label = Typo::label(text, small ? TypoRole::bodySmall : TypoRole::bodyMedium, parent, true);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

ChatBubble::ChatBubble(const QString& text, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("userBubble"));
    m_label = messageLabel(text, "userBubbleText", false, this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width lets the list ask how tall the bubble is at a given width, since wrapping
    // depends on it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect ChatBubble::bubbleRect(int width) const {
    // max(1, ...) keeps the text width positive on very narrow rows; the 1<<20 tall box means
    // height never limits the measurement.
    const int widest = std::max(1, static_cast<int>(width * kBubbleWidthShare) - 2 * kBubblePadX);
    const QFontMetrics metrics(m_label->font());
    const QRect natural =
        metrics.boundingRect(QRect(0, 0, widest, 1 << 20), Qt::TextWordWrap | Qt::TextWrapAnywhere, m_label->text());
    // Two pixels over the measured width, capped at the widest. At width 400 a short word
    // measuring 30 gives textWidth 32, w 60 and x 340, so the bubble hugs the right edge.
    const int textWidth = std::min(widest, natural.width() + 2);
    const int textHeight = m_label->heightForWidth(textWidth);
    const int w = textWidth + 2 * kBubblePadX;
    // The height is at least one line of the font even for empty text, plus 18 pixels of vertical
    // padding.
    return {width - w, 0, w, std::max(textHeight, metrics.height()) + 2 * kBubblePadY};
}

int ChatBubble::heightForWidth(int width) const {
    return bubbleRect(width).height();
}

QSize ChatBubble::sizeHint() const {
    // Before the first resize the width is 0 or 1, so 320 stands in to give a usable hint.
    const int width = this->width() > 1 ? this->width() : 320;
    return {width, heightForWidth(width)};
}

void ChatBubble::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect bubble = bubbleRect(width());
    // The label is placed only here, inset by the padding inside the bubble, so it follows every
    // resize.
    m_label->setGeometry(bubble.adjusted(kBubblePadX, kBubblePadY, -kBubblePadX, -kBubblePadY));
}

void ChatBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = primaryColor(this);
    // Alpha 40 of 255 gives a faint tint of the primary color rather than a solid fill.
    fill.setAlpha(kBubbleFillAlpha);
    QPainterPath path;
    path.addRoundedRect(QRectF(bubbleRect(width())), kBubbleRadius, kBubbleRadius);
    painter.fillPath(path, fill);
}

QueryCard::QueryCard(const QueryResult& result, const QString& meta, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("queryCard"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    outer->addLayout(column, 1);
    outer->addStretch(0);

    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("queryCardBody"));
    card->setMaximumWidth(kQueryCardMaxWidth);
    QVBoxLayout* body = card->column();
    body->setSpacing(0);
    const QueryDsl& query = result.query;
    bool first = true;
    // Each line after the first is preceded by its own gap, so the card never starts with space;
    // the range line passes 0 since it can only be first.
    auto addLine = [&](QWidget* widget, int gap) {
        if (!first) {
            body->addSpacing(gap);
        }
        body->addWidget(widget);
        first = false;
    };
    if (query.timeRange) {
        QLabel* range =
            Typo::label(query.timeRange->from + ChatText::rangeTo + query.timeRange->to, TypoRole::bodySmall, card);
        range->setObjectName(QStringLiteral("queryRange"));
        addLine(range, 0);
    }
    // Without rows a no-rows line stands in and the loop below adds nothing.
    if (result.rows.isEmpty()) {
        QLabel* none = Typo::label(ChatText::noRows, TypoRole::bodyMedium, card);
        none->setObjectName(QStringLiteral("queryNoRows"));
        addLine(none, kRowGap);
    }
    const bool withCount = query.metric != Metric::count && query.metric != Metric::balance;
    for (const QueryRow& row : result.rows) {
        addLine(resultRow(result, row, withCount), kRowGap);
    }
    if (result.compareRows) {
        body->addSpacing(kSectionGap);
        body->addWidget(new Divider(card));
        body->addSpacing(kSectionGap);
        // A comparison without a compareTo range still shows, with empty endpoints around the
        // range text.
        const QString from = query.compareTo ? query.compareTo->from : QString();
        const QString to = query.compareTo ? query.compareTo->to : QString();
        QLabel* compare =
            Typo::label(ChatText::comparePrefix + from + ChatText::rangeTo + to, TypoRole::bodySmall, card);
        compare->setObjectName(QStringLiteral("queryCompare"));
        body->addWidget(compare);
        for (const QueryRow& row : *result.compareRows) {
            body->addSpacing(kRowGap);
            QWidget* line = resultRow(result, row, false);
            line->setObjectName(QStringLiteral("queryCompareRow"));
            body->addWidget(line);
        }
        first = false;
    }
    // The evidence line always closes the card with result.matchedCount, after a section gap.
    QLabel* evidence =
        Typo::label(ChatText::evidencePrefix + QString::number(result.matchedCount) + ChatText::evidenceSuffix,
                    TypoRole::bodySmall, card);
    evidence->setObjectName(QStringLiteral("queryEvidence"));
    addLine(evidence, kSectionGap);
    column->addWidget(card);

    QLabel* metaLine = messageLabel(meta, "msgMeta", true, this);
    // Four pixels at the left and top set the meta line slightly in from the card and below it.
    metaLine->setContentsMargins(4, 4, 0, 0);
    column->addWidget(metaLine);
}

} // namespace tavrin

#include <QKeyEvent>
#include <QMouseEvent>

namespace tavrin {

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    // The tap fires on release and only inside the widget, so a press dragged off it does nothing;
    // other buttons go to QWidget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TapArea::keyPressEvent(QKeyEvent* event) {
    // Space, Return and Enter tap the focused area like a click; other keys go to QWidget.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavrin
