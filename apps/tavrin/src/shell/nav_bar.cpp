/*
 * Draws the bottom navigation row and turns clicks into tab choices. NavBar builds one NavButton
 * per tabPages() entry, puts them in an exclusive QButtonGroup keyed by the tab number, and
 * forwards the group's idClicked as tabChosen. Each NavButton paints itself instead of using the
 * style: an indicator pill when checked, an icon chosen by its index and checked state, its label
 * and, for a count above zero, a badge. NavBar::setBadge and button() look buttons up by list
 * position, while the group uses tab numbers, so the two numberings must agree.
 */
#include "tavrin/shell/nav_bar.h"

#include "tavrin/pages/page_registry.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/theme_scope.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Outlined and selected icons of the five destinations (the dots are the same either way).
Icons::Name iconOf(int index, bool selected) {
    // Index 4 and any other index get the same more icon, selected or not.
    switch (index) {
    case 0:
        return selected ? Icons::homeFilled : Icons::home;
    case 1:
        return selected ? Icons::inboxFilled : Icons::inbox;
    case 2:
        return selected ? Icons::chatFilled : Icons::chat;
    case 3:
        return selected ? Icons::receiptFilled : Icons::receipt;
    default:
        return Icons::more;
    }
}

} // namespace

// The expanding size policy lets the row spread the buttons across the whole bar.
NavButton::NavButton(int index, const QString& label, QWidget* parent) : QToolButton(parent), m_index(index) {
    setObjectName(u"navButton%1"_s.arg(index));
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void NavButton::setBadge(int count) {
    // Repaints only on a change, so setting the same count again does not trigger a repaint.
    if (count != m_badge) {
        m_badge = count;
        update();
    }
}

QString NavButton::badgeText() const {
    // Zero and negative counts give the empty text, matching paintEvent, which draws the badge
    // only above zero.
    return m_badge > 0 ? QString::number(m_badge) : QString();
}

QSize NavButton::sizeHint() const {
    return {72, NavBar::kHeight};
}

// Replaces QToolButton's own drawing entirely, so the checked state shows only through the pill,
// the filled icon, the ink colour and the heavier label.
void NavButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeScope* scope = ThemeScope::of(this);
    const TavrinColors colors = TavrinColors::of(this);
    const bool selected = isChecked();
    // Without a ThemeScope above the button, the indicator falls back to a fixed translucent
    // colour.
    const QColor indicator = scope ? scope->theme().navIndicator : QColor(27, 107, 199, 36);
    const QColor iconColor = selected ? colors.ink : colors.muted;
    // The 56 by 30 pill is centred horizontally, 6 pixels from the top. The icon is centred in it,
    // and the label starts 2 pixels below it. At width 72 the pill spans x 8 to 64 and the icon x
    // 24 to 48.
    const QRectF pill(width() / 2.0 - 28, 6, 56, 30);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(indicator);
        p.drawRoundedRect(pill, 15, 15);
    }
    const QPixmap icon = Icons::pixmap(iconOf(m_index, selected), iconColor, 24, devicePixelRatioF());
    p.drawPixmap(QPointF(width() / 2.0 - 12, pill.center().y() - 12), icon);
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    p.setPen(iconColor);
    p.drawText(QRectF(0, pill.bottom() + 2, width(), 18), Qt::AlignHCenter | Qt::AlignTop, text());
    if (m_badge > 0) {
        QFont small = this->font();
        small.setPixelSize(10);
        small.setWeight(QFont::DemiBold);
        p.setFont(small);
        const QString label = badgeText();
        // At least 16 wide, otherwise the text width plus 4 pixels on each side. The badge starts
        // 4 pixels right of the centre and 2 above the pill, so it overlaps the pill's upper
        // right.
        const double w = std::max(16.0, QFontMetricsF(small).horizontalAdvance(label) + 8);
        const QRectF badge(width() / 2.0 + 4, pill.top() - 2, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(colors.danger);
        p.drawRoundedRect(badge, 8, 8);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, label);
    }
}

NavBar::NavBar(QWidget* parent) : QWidget(parent), m_group(this) {
    setObjectName(u"navBar"_s);
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    // Each button's index and group id are its tab number, while m_buttons is filled in the order
    // tabPages() lists the entries.
    for (const TabPageEntry& entry : tabPages()) {
        auto* button = new NavButton(int(entry.tab), entry.label, this);
        m_group.addButton(button, int(entry.tab));
        m_buttons.append(button);
        row->addWidget(button);
    }
    m_group.setExclusive(true);
    // Starts with the first button checked, matching Shell's initial current tab of 0.
    if (!m_buttons.isEmpty()) {
        m_buttons.first()->setChecked(true);
    }
    // idClicked fires only on clicks, not on setChecked, so setCurrent never emits tabChosen
    // again.
    connect(&m_group, &QButtonGroup::idClicked, this, &NavBar::tabChosen);
    // The theme-change repaint is connected only if a ThemeScope is found above the bar at
    // construction.
    if (ThemeScope* scope = ThemeScope::of(this)) {
        connect(scope, &ThemeScope::themeChanged, this, qOverload<>(&QWidget::update));
    }
}

void NavBar::setCurrent(int index) {
    // An unknown id is ignored. Checking one button unchecks the others through the exclusive
    // group.
    if (QAbstractButton* b = m_group.button(index)) {
        b->setChecked(true);
    }
}

int NavBar::current() const {
    // QButtonGroup gives -1 when no button is checked.
    return m_group.checkedId();
}

void NavBar::setBadge(int count) {
    if (NavButton* inbox = button(int(Tab::inbox))) {
        inbox->setBadge(count);
    }
}

NavButton* NavBar::button(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

// Fills the bar and draws a 0.6-wide hairline along its top edge; the buttons paint over this.
void NavBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TavrinColors colors = TavrinColors::of(this);
    p.fillRect(rect(), colors.barFill);
    p.setPen(QPen(colors.hairline, 0.6));
    p.drawLine(QPointF(0, 0.3), QPointF(width(), 0.3));
}

} // namespace tavrin
