/*
 * Draws one budget's status as a line with its name and amounts, a progress bar and a period line,
 * all computed from a copy of the BudgetStatus taken at construction. paintTone picks the bar and
 * track colours from the status's tone and from the theme scope found for the widget. It runs once
 * at construction and again whenever the widget changes parent.
 */
#include "tavrin/pages/budget_bar.h"

#include "tavrin/pages/planning_view.h"
#include "tavrin/widgets/elided_label.h"
#include "tavrin/widgets/long_press.h"
#include "tavrin/widgets/theme.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tavrin {

BudgetBar::BudgetBar(const BudgetStatus& status, std::function<void()> onLongPress, QWidget* parent)
    : QWidget(parent), m_status(status) {
    setObjectName(u"budgetBar"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* name = new ElidedLabel(status.budget.name, this);
    name->setObjectName(u"budgetName"_s);
    Typo::apply(name, TypoRole::titleMedium);
    m_amounts = Typo::label(budgetAmounts(status), TypoRole::bodyMedium, this);
    m_amounts->setObjectName(u"budgetAmounts"_s);
    top->addWidget(name, 1);
    top->addWidget(m_amounts);
    column->addLayout(top);
    m_bar = new LinearBar(this);
    m_bar->setObjectName(u"budgetProgress"_s);
    m_bar->setFraction(budgetFraction(status));
    column->addWidget(m_bar);
    m_period = Typo::label(budgetPeriodLine(status), TypoRole::bodySmall, this);
    m_period->setObjectName(u"budgetPeriod"_s);
    column->addWidget(m_period);
    paintTone();
    // With no action, no long-press handler is installed at all.
    if (onLongPress) {
        LongPress::install(this, std::move(onLongPress));
    }
}

void BudgetBar::paintTone() {
    const TavrinColors colors = TavrinColors::of(this);
    const ThemeScope* scope = ThemeScope::of(this);
    // Danger and warning use fixed palette colours. Primary follows the theme scope and falls back
    // to an invalid QColor when no scope is found.
    switch (budgetTone(m_status)) {
    case BudgetBarTone::danger:
        m_bar->setColor(colors.danger);
        break;
    case BudgetBarTone::warning:
        m_bar->setColor(colors.warning);
        break;
    case BudgetBarTone::primary:
        m_bar->setColor(scope ? scope->theme().scheme.primary : QColor());
        break;
    }
    // The track is the scope's outline variant at half opacity; with no scope, the track colour is
    // left unchanged.
    if (scope) {
        QColor track = scope->theme().scheme.outlineVariant;
        track.setAlphaF(0.5);
        m_bar->setTrackColor(track);
    }
}

void BudgetBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        paintTone(); // the theme in force is the one of the page the bar landed in
    }
}

} // namespace tavrin
