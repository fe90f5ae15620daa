#pragma once

#include "ledger_core/models/transaction.h"
#include "tavrin/pages/transaction_view.h"
#include "tavrin/widgets/list_row.h"

#include <QCoro/QCoroTask>

namespace tavrin {

// One transaction as a list line (title, subtitle, signed amount in its type's colour); a tap opens its detail
// sheet. The home tab's short list uses it; the records tab paints the same line through its delegate.
class TransactionTile : public ListRow {
    Q_OBJECT
public:
    TransactionTile(const Transaction& transaction, const NameBook& names, QWidget* parent = nullptr);

    const Transaction& transaction() const noexcept { return m_transaction; }
    QLabel* amountLabel() const noexcept { return m_amount; }

private:
    Transaction m_transaction;
    QLabel* m_amount;
};

// The detail sheet of a transaction as it was when tapped ("detailSheet"): its amount, its rows and the buttons
// 编辑 ("detailEdit") and 作废 ("detailVoid"). Parented to the context's window; completes when the sheet closes.
QCoro::Task<void> showTransactionDetail(QWidget* context, Transaction transaction);

} // namespace tavrin
