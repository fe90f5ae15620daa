#pragma once

#include "ledger_core/recurring_store.h"
#include "tavrin/widgets/page.h"

#include <QCoro/QCoroTask>

namespace tavrin {

// The recurring-bill page ("周期账单", pushed from the more menu): every rule with its frequency, next due date,
// category and account, its amount and an active switch; an add action ("addRecurring") for a new bill and
// deletion by long press. Writes through the ledger's recurring store and then announces the change.
class RecurringPage : public Page {
    Q_OBJECT
public:
    explicit RecurringPage(AppState& state, QWidget* parent = nullptr);

    // The new-bill dialog and, when confirmed while the page is shown, the rule and its drafts now due.
    QCoro::Task<void> add();
    QCoro::Task<void> remove(Recurring rule);
    void setActive(const QString& id, bool active);

protected:
    void refresh() override;

private:
    QVBoxLayout* m_rows;
};

} // namespace tavrin
