#pragma once

#include "ledger_core/models/enums.h"
#include "ledger_core/models/transaction.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace tavrin {

class Ledger;

// The names of every account (archived ones included) and every category, read with one query each, so that a list
// of hundreds of lines asks the ledger twice rather than twice a line. The names read as AppState's do: "—" for no
// account, "未分类" for no category, the id itself for a record that does not exist.
class NameBook {
public:
    NameBook() = default;
    static NameBook read(Ledger& ledger);

    QString account(const std::optional<QString>& id) const;
    QString category(const std::optional<QString>& id) const;

private:
    QHash<QString, QString> m_accounts;
    QHash<QString, QString> m_categories;
};

// An amount as the screens show it (¥28.50, 2.85 USD); a currency outside the table, which a synced or restored
// ledger can hold, shows its minor units and code (2850 XYZ) instead of failing the page.
QString moneyText(qint64 minor, const QString& currency);
// The transaction's amount with the sign of its type (-¥28.50, +¥12.00, ¥500.00), as lenient as moneyText. A
// transaction without postings shows zero.
QString signedAmountText(const Transaction& tx);

// The source account of a transaction, none when it has no postings (a damaged or synced row).
std::optional<QString> sourceAccountOf(const Transaction& tx);
// The target account of a transfer, none for other types or when the transfer has no positive leg.
std::optional<QString> targetAccountOf(const Transaction& tx);
// The largest absolute posting amount, 0 when that does not fit (a posting of the most negative amount).
qint64 amountOf(const Transaction& tx);

// The label of a transaction's source in the records list and the detail sheet.
QString sourceLabel(Source source);

// The transaction line: the title is the description when present and not empty, else 转账 for a transfer and the
// category's name otherwise; the subtitle is "<from> → <to>" for a transfer and "<category> · <account>" for the
// rest, with " · <source>" unless the source is manual.
QString tileTitle(const Transaction& tx, const NameBook& names);
QString tileSubtitle(const Transaction& tx, const NameBook& names);

// The day total of the records list: expenses less refunds, "支出 ¥20.00", or an empty text when they are equal.
// Minor units of every currency are added and shown in the currency of the day's first transaction.
QString daySum(const QList<Transaction>& day);

// The time row of the detail sheet: the wall clock at the transaction's own offset, "yyyy-MM-dd HH:mm".
QString detailTime(const Transaction& tx);

// The transactions grouped by the local date of their occurrence at their own offset: days in the order met,
// transactions within a day in the order given.
QList<std::pair<QString, QList<Transaction>>> groupByDay(const QList<Transaction>& transactions);

} // namespace tavrin
