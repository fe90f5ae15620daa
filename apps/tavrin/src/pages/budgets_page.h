#pragma once

#include "ledger_core/budget_store.h"
#include "tavrin/widgets/page.h"

#include <QCoro/QCoroTask>

namespace tavrin {

// The budget page ("预算", pushed from the more menu): one bar per active budget with its period's spending, an add
// action ("addBudget") for a new budget and deletion by long press. Writes through the ledger's budget store and
// then announces the change.
class BudgetsPage : public Page {
    Q_OBJECT
public:
    explicit BudgetsPage(AppState& state, QWidget* parent = nullptr);

    // The new-budget dialog and, when confirmed while the page is shown, the budget.
    QCoro::Task<void> add();
    // Asks, then deletes the budget.
    QCoro::Task<void> remove(Budget budget);

protected:
    void refresh() override;

private:
    QVBoxLayout* m_rows;
};

} // namespace tavrin
