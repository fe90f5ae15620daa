#pragma once

#include "ledger_core/models/money.h"
#include "query_dsl/date_range.h"
#include "query_dsl/query_dsl.h"
#include "query_dsl/query_result.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavrin {

class Ledger;

// Row keys and labels of the answers.
inline const QString kRowKeyAll = QStringLiteral("all");
inline const QString kLabelTotal = QStringLiteral("合计");
inline const QString kLabelUncategorized = QStringLiteral("未分类");
inline const QString kLabelNone = QStringLiteral("(无)");

// The five rows of a forecast: keys, and labels ("已支出（12 天）", "预计到期末（还有 19 天）").
inline const QString kForecastSpentKey = QStringLiteral("spent");
inline const QString kForecastDailyAvgKey = QStringLiteral("daily_avg");
inline const QString kForecastProjectedKey = QStringLiteral("projected");
inline const QString kForecastIncomeKey = QStringLiteral("income");
inline const QString kForecastProjectedBalanceKey = QStringLiteral("projected_balance");
inline const QString kForecastSpentLabel = QStringLiteral("已支出（");
inline const QString kForecastDaysSuffix = QStringLiteral(" 天）");
inline const QString kForecastDailyAvgLabel = QStringLiteral("日均");
inline const QString kForecastProjectedLabel = QStringLiteral("预计到期末（还有 ");
inline const QString kForecastIncomeLabel = QStringLiteral("期内收入");
inline const QString kForecastProjectedBalanceLabel = QStringLiteral("预计结余");

// The StateError of a group total that does not fit a qint64.
inline const QString kSumOutOfRange = QStringLiteral("sum out of range: ");

// Answers a QueryDsl from the ledger's confirmed transactions: sums, counts, averages and maxima per group and
// currency, the comparison range the same way, and the evidence (the first 200 matching ids, newest first, and how
// many matched); the metric balance gives one row per account and forecast projects a range's spending to its end.
//
// Only reads. The selection and the totals are computed by the database in one pass per range (the filters, the
// exact local-date test and the grouping all in one query), plus one short read of the evidence ids; a merchant-text
// or tag filter is tested on the records of the range themselves (one more read). Nothing is read per transaction
// or per row: labels and the category tree come from one read each. Every failure of a read passes to the caller
// unchanged; a range whose day does not exist (2025-02-30) is read as the day it runs on to (2025-03-02), and a range
// text of the wrong shape fails with the query language's FormatError.
class QueryEngine {
public:
    explicit QueryEngine(Ledger& ledger);

    Ledger& ledger() const noexcept { return m_ledger; }

    QueryResult run(const QueryDsl& query) const;

    // The first and last day of the month of a "yyyy-MM-dd" date.
    static DateRange thisMonth(const QString& date);

private:
    struct Selection;
    struct Names;

    // The matching transactions of a range (or of all time), grouped by the query's grouping and currency;
    // categories is the expanded category filter.
    Selection select(const QueryDsl& query, const std::optional<DateRange>& range,
                     const std::optional<QSet<QString>>& categories) const;
    // The rows of a selection: value per metric, sorted by value, at most limit of them.
    QList<QueryRow> aggregate(const QueryDsl& query, const Selection& selection, const Names& names) const;
    // The given ids and all their descendants; nullopt for an empty list.
    std::optional<QSet<QString>> expandCategories(const QStringList& ids) const;
    QueryResult balances(const QueryDsl& query) const;
    QueryResult forecast(const QueryDsl& query) const;
    // The ledger clock's local date, "yyyy-MM-dd".
    QString today() const;

    Ledger& m_ledger;
};

} // namespace tavrin
