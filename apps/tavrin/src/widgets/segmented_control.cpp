/*
 * Builds a row of exclusive checkable push buttons keyed by integer ids through a QButtonGroup.
 * Every button is restyled with a stylesheet whenever the checked one changes or the theme
 * settles. Only the outer corners of the first and last buttons are rounded, and each button after
 * the first drops its left border, so neighbours share one hairline. A user click restyles before
 * idClicked is emitted; setCurrentId restyles without emitting.
 */
#include "tavrin/widgets/segmented_control.h"

#include "tavrin/widgets/theme_scope.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace tavrin {

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent), m_group(this) {
    m_group.setExclusive(true);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(1, 1, 1, 1);
    m_row->setSpacing(0);
    connect(&m_group, &QButtonGroup::idClicked, this, [this](int id) {
        restyle();
        emit idClicked(id);
    });
    // The scope is looked up once, here; when none is found, later theme changes do not restyle
    // the buttons.
    if (ThemeScope* scope = ThemeScope::of(this)) {
        connect(scope, &ThemeScope::themeSettled, this, &SegmentedControl::restyle);
    }
}

QPushButton* SegmentedControl::addSegment(int id, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(u"segment%1"_s.arg(id));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    m_group.addButton(button, id);
    m_row->addWidget(button, 1);
    // The first segment added is checked, so the control does not start with no choice.
    if (m_group.checkedId() == -1) {
        button->setChecked(true);
    }
    restyle();
    return button;
}

void SegmentedControl::setCurrentId(int id) {
    if (QAbstractButton* button = m_group.button(id)) {
        button->setChecked(true);
        restyle();
    }
}

int SegmentedControl::currentId() const {
    return m_group.checkedId();
}

QPushButton* SegmentedControl::segment(int id) const {
    return qobject_cast<QPushButton*>(m_group.button(id));
}

void SegmentedControl::restyle() {
    const ThemeScope* scope = ThemeScope::of(this);
    const BuiltTheme* t = scope ? &scope->theme() : nullptr;
    const QString ink = t ? cssColor(t->colors.ink) : u"black"_s;
    const QString selected = t ? cssColor(t->scheme.secondaryContainer) : u"lightgray"_s;
    const QString onSelected = t ? cssColor(t->scheme.onSecondaryContainer) : u"black"_s;
    const QString hairline = t ? cssColor(t->colors.cardBorder) : u"gray"_s;
    const int radius = t ? int(t->controlRadius) : 14;
    // With three segments, only the first gets the radius on its left corners and only the last on
    // its right; a single segment is both first and last and is rounded on all four.
    const auto buttons = m_group.buttons();
    for (int i = 0; i < buttons.size(); ++i) {
        QAbstractButton* b = buttons[i];
        const bool first = i == 0;
        const bool last = i == buttons.size() - 1;
        const QString corners =
            u"border-top-left-radius: %1px; border-bottom-left-radius: %1px;"
            " border-top-right-radius: %2px; border-bottom-right-radius: %2px;"_s.arg(first ? radius : 0)
                .arg(last ? radius : 0);
        b->setStyleSheet(u"QPushButton { background: %1; color: %2; border: 1px solid %3; %4 padding: 8px 10px;"
                         " font-weight: 500; }"_s.arg(b->isChecked() ? selected : u"transparent"_s,
                                                      b->isChecked() ? onSelected : ink, hairline, corners) +
                         (first ? QString() : u" QPushButton { border-left: none; }"_s));
    }
}

// The buttons' stylesheets draw the whole control; the widget paints nothing of its own.
void SegmentedControl::paintEvent(QPaintEvent*) {}

} // namespace tavrin
