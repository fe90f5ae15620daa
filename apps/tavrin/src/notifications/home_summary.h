#pragma once

#include "ledger_core/ledger.h"
#include "ledger_core/models/transaction.h"
#include "query_dsl/query_engine.h"
#include "tavrin/platform/platform_seams.h"

#include <QDate>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tavrin {

// Texts of the home-screen summary.
namespace HomeText {
// "最近：午饭 -¥28.00 · 03/12"
inline const QString latestPrefix = QStringLiteral("最近：");
inline const QString latestDateSeparator = QStringLiteral(" · ");
inline const QString monthDaySeparator = QStringLiteral("/");
inline const QString noRecords = QStringLiteral("还没有记录，点「记一笔」开始");
// "3 月"
inline const QString monthSuffix = QStringLiteral(" 月");
// The summary adds up amounts in this currency only.
inline const QString currency = QStringLiteral("CNY");
// Amounts in CNY are shown as this sign and the decimal amount.
inline const QString yuanSign = QStringLiteral("¥");
} // namespace HomeText

// The five texts the home-screen bridge shows, in the order it takes them.
struct HomeSummary {
    QString balance;
    QString monthExpense;
    QString monthIncome;
    QString monthLabel;
    QString latest;

    bool operator==(const HomeSummary&) const = default;
};

// The name shown for a category id (none: uncategorised); the application state's categoryName.
using CategoryNamer = std::function<QString(const std::optional<QString>&)>;

// The CNY total of the month's transactions of one type by the query engine (for expenses the month's refunds count
// against them). StateError when the total does not fit.
qint64 monthTotal(const QueryEngine& engine, const DateRange& month, TransactionType type);
// The sum of the balances of the non-archived CNY accounts: the one figure that reads the whole ledger.
qint64 cnyBalance(Ledger& ledger);

// The summary for the month of today: the CNY balance of the non-archived accounts, the month's CNY expense
// (refunds counted against it) and income by the query engine, the month number, and the newest confirmed
// transaction. Throws what the ledger and the engine throw.
HomeSummary homeSummary(Ledger& ledger, const QueryEngine& engine, const QDate& today,
                        const CategoryNamer& categoryName);

// Pushes a summary to the bridge; without a bridge it does nothing. Every failure, computing the summary or
// pushing it, is swallowed: a summary that cannot be made is simply not pushed.
QCoro::Task<void> pushHomeWidget(HomeWidgetBridge* bridge, std::function<HomeSummary()> summary);

} // namespace tavrin
