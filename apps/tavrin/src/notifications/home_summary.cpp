/*
 * Builds the five home-screen texts from the ledger and the query engine, and sends them to a
 * home-screen bridge. homeSummary sums the CNY account balances and runs monthTotal twice, once
 * for expenses and once for income, over the month that contains today. It also formats the first
 * listed transaction as the "latest" line. Every amount goes through yuan. Every sum goes through
 * addChecked, so an overflowing total throws StateError. pushHomeWidget takes the summary as a
 * callable so that computing it also happens inside its try.
 */
#include "tavrin/notifications/home_summary.h"

#include "common/dates.h"
#include "common/errors.h"
#include "common/numbers.h"
#include "ledger_core/models/money.h"

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The display form of a CNY amount: the yuan sign and the decimal amount (-285 gives ¥-2.85).
QString yuan(qint64 minor) {
    return HomeText::yuanSign + Money(minor, HomeText::currency).toDecimalString();
}

// A transaction's amount with the sign of its type, in its own currency.
QString signedAmount(const Transaction& tx) {
    const Money money(tx.amountMinor(), tx.currency);
    // A CNY amount gets the yuan sign in front of it. Any other currency is written as the decimal
    // amount followed by a space and the currency code.
    const QString text =
        tx.currency == HomeText::currency ? yuan(money.amountMinor()) : money.toDecimalString() + u" "_s + tx.currency;
    switch (tx.type) {
    case TransactionType::expense:
        return u"-"_s + text;
    case TransactionType::income:
    case TransactionType::refund:
        return u"+"_s + text;
    // Transfers and adjustments have no direction, so they keep the bare amount with no sign.
    case TransactionType::transfer:
    case TransactionType::adjustment:
        break;
    }
    return text;
}

// checkedAdd yields an empty optional when the sum would leave the qint64 range. That case is
// turned into StateError, so the summary fails instead of showing a wrapped total.
qint64 addChecked(qint64 total, qint64 value) {
    const std::optional<qint64> sum = checkedAdd(total, value);
    if (!sum) {
        throw StateError(u"home summary total out of range"_s);
    }
    return *sum;
}

} // namespace

qint64 monthTotal(const QueryEngine& engine, const DateRange& month, TransactionType type) {
    QueryDsl query;
    query.metric = Metric::sum;
    query.type = {type};
    query.timeRange = month;
    query.groupBy = GroupBy::none;
    query.limit = QueryDsl::kDefaultLimit;
    query.desc = true;
    qint64 total = 0;
    // The query asks for one summed figure per type with no grouping. Rows in other currencies are
    // skipped, so foreign spending never enters the CNY total.
    for (const QueryRow& row : engine.run(query).rows) {
        if (row.currency == HomeText::currency) {
            total = addChecked(total, row.valueMinor);
        }
    }
    return total;
}

qint64 cnyBalance(Ledger& ledger) {
    qint64 balance = 0;
    // Each entry pairs an account id with its balance. Only CNY balances are added, and any other
    // currency is ignored.
    for (const auto& [accountId, money] : ledger.balances()) {
        if (money.currency() == HomeText::currency) {
            balance = addChecked(balance, money.amountMinor());
        }
    }
    return balance;
}

HomeSummary homeSummary(Ledger& ledger, const QueryEngine& engine, const QDate& today,
                        const CategoryNamer& categoryName) {
    // The month is derived from the ISO form of today, so a caller passing a different date gets
    // that date's month.
    const DateRange month = QueryEngine::thisMonth(isoDate(today));

    const qint64 balance = cnyBalance(ledger);

    QString latest = HomeText::noRecords;
    // At most one transaction is read. An empty list keeps the noRecords text.
    const QList<Transaction> newest = ledger.listTransactions(1);
    if (!newest.isEmpty()) {
        const Transaction& tx = newest.first();
        // A description wins when present. Otherwise the namer receives the optional category id,
        // which may be empty for an uncategorised transaction.
        const QString what = tx.description ? *tx.description : categoryName(tx.categoryId);
        const QString date = tx.occurredAt.localDate();
        // The slicing assumes localDate is YYYY-MM-DD. Characters 5-6 give the month and 8-9 give
        // the day, so the line ends in the form MM/DD.
        latest = HomeText::latestPrefix + what + u" "_s + signedAmount(tx) + HomeText::latestDateSeparator +
                 date.mid(5, 2) + HomeText::monthDaySeparator + date.mid(8, 2);
    }

    HomeSummary summary;
    summary.balance = yuan(balance);
    summary.monthExpense = yuan(monthTotal(engine, month, TransactionType::expense));
    summary.monthIncome = yuan(monthTotal(engine, month, TransactionType::income));
    // The month number is not zero-padded, so March gives "3" followed by the suffix.
    summary.monthLabel = QString::number(today.month()) + HomeText::monthSuffix;
    summary.latest = latest;
    return summary;
}

QCoro::Task<void> pushHomeWidget(HomeWidgetBridge* bridge, std::function<HomeSummary()> summary) {
    if (!bridge) {
        co_return;
    }
    try {
        // Calling summary() inside the try means a ledger or engine failure while computing it is
        // swallowed like a failed push.
        HomeSummary texts = summary();
        auto updating =
            bridge->update(std::move(texts.balance), std::move(texts.monthExpense), std::move(texts.monthIncome),
                           std::move(texts.monthLabel), std::move(texts.latest));
        // The update is awaited within the try, so an asynchronous failure of the bridge also
        // lands in the catch.
        co_await updating;
    } catch (...) {
        // Not pushed this time; the next announcement tries again.
    }
}

} // namespace tavrin
