#pragma once

#include "ledger_core/budget_store.h"
#include "tavrin/widgets/linear_bar.h"

#include <QLabel>
#include <QWidget>

#include <functional>

namespace tavrin {

// One budget's status ("budgetBar"): its name with spent / limit, a bar of spent over limit in the primary, warning
// or danger colour, and the period with what is left or over. A long press runs the action, when there is one.
class BudgetBar : public QWidget {
    Q_OBJECT
public:
    BudgetBar(const BudgetStatus& status, std::function<void()> onLongPress = {}, QWidget* parent = nullptr);

    const BudgetStatus& status() const noexcept { return m_status; }
    LinearBar* bar() const noexcept { return m_bar; }
    QLabel* periodLabel() const noexcept { return m_period; }
    QLabel* amountsLabel() const noexcept { return m_amounts; }

private:
    void paintTone();
    void changeEvent(QEvent* event) override;

    BudgetStatus m_status;
    LinearBar* m_bar;
    QLabel* m_amounts;
    QLabel* m_period;
};

} // namespace tavrin
