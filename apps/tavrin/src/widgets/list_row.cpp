/*
 * Builds a pressable row on one horizontal layout: an optional leading widget, a title and
 * subtitle column that takes the spare width, then an optional trailing widget and chevron at the
 * right end. The leading and trailing slots hold one widget each, and setting a new one deletes
 * the previous one. Left-button clicks and Enter, Return or Space emit clicked, and the hover and
 * press state choose a translucent overlay painted over the whole row.
 */
#include "tavrin/widgets/list_row.h"

#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/long_press.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/typo.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

ListRow::ListRow(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(56);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 8, 12, 8);
    m_row->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ElidedLabel(title, this);
    m_title->setObjectName(u"rowTitle"_s);
    Typo::apply(m_title, TypoRole::bodyMedium);
    m_subtitle = new ElidedLabel(subtitle, this);
    m_subtitle->setObjectName(u"rowSubtitle"_s);
    Typo::apply(m_subtitle, TypoRole::bodySmall);
    // A hidden label takes no room in the layout, so a row without a subtitle shows only the
    // title.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // Stretch 1 lets the text column absorb the spare width, pushing trailing widgets to the right
    // edge.
    m_row->addLayout(texts, 1);
}

void ListRow::setTitle(const QString& title) {
    m_title->setText(title);
}

void ListRow::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void ListRow::setLeading(QWidget* widget) {
    // Deleting the old widget also takes it out of the layout; passing null just empties the slot.
    delete m_leading;
    m_leading = widget;
    if (widget) {
        widget->setParent(this);
        m_row->insertWidget(0, widget, 0, Qt::AlignVCenter);
    }
}

void ListRow::setLeadingIcon(const QIcon& icon) {
    auto* label = new QLabel(this);
    label->setObjectName(u"rowIcon"_s);
    label->setPixmap(icon.pixmap(QSize(24, 24), devicePixelRatioF()));
    label->setFixedSize(24, 24);
    setLeading(label);
}

void ListRow::setTrailing(QWidget* widget) {
    delete m_trailing;
    m_trailing = widget;
    if (widget) {
        widget->setParent(this);
        // The trailing widget goes just before the chevron when there is one, so the chevron stays
        // last; otherwise it is appended.
        const int at = m_chevron ? m_row->indexOf(m_chevron) : m_row->count();
        m_row->insertWidget(at, widget, 0, Qt::AlignVCenter);
    }
}

QLabel* ListRow::setTrailingText(const QString& text, const QColor& color) {
    auto* label = new QLabel(this);
    label->setObjectName(u"trailingText"_s);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    Typo::apply(label, TypoRole::bodyMedium);
    if (color.isValid()) {
        // The colour is set by a style sheet on this label only, overriding the theme's text
        // colour for it.
        label->setStyleSheet(u"color: %1;"_s.arg(cssColor(color)));
    }
    setTrailing(label);
    return label;
}

void ListRow::setChevron(bool shown) {
    if (shown && !m_chevron) {
        m_chevron = new QLabel(this);
        m_chevron->setObjectName(u"rowChevron"_s);
        m_chevron->setPixmap(Icons::pixmap(Icons::chevronRight, TavrinColors::of(this).muted, 18, devicePixelRatioF()));
        // Appended last; setTrailing later inserts before it, so the chevron always ends the row.
        m_row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    } else if (!shown && m_chevron) {
        delete m_chevron;
        m_chevron = nullptr;
    }
}

void ListRow::setLongPress(std::function<void()> action) {
    LongPress::install(this, std::move(action));
}

void ListRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    QWidget::mousePressEvent(event);
}

void ListRow::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the press to have started on this row and the release to land inside it;
    // dragging off before releasing cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    update();
    if (click) {
        emit clicked();
    }
}

void ListRow::keyPressEvent(QKeyEvent* event) {
    // Keyboard activation emits clicked without showing the pressed overlay, and the key is
    // consumed.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ListRow::paintEvent(QPaintEvent*) {
    // At rest nothing is painted, so the parent's background shows through.
    if (!m_pressed && !m_hover) {
        return;
    }
    QPainter p(this);
    QColor overlay = TavrinColors::of(this).ink;
    // Pressed uses 10% of the ink colour and hover only 4%, so a press stands out over a hover.
    overlay.setAlphaF(m_pressed ? 0.10f : 0.04f);
    p.fillRect(rect(), overlay);
}

void ListRow::enterEvent(QEnterEvent*) {
    m_hover = true;
    update();
}

void ListRow::leaveEvent(QEvent*) {
    m_hover = false;
    update();
}

} // namespace tavrin
