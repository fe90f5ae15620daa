#pragma once

#include "query_dsl/date_range.h"
#include "query_dsl/query_dsl.h"
#include "tavrin/widgets/page.h"

#include <QDate>
#include <QList>
#include <QString>

namespace tavrin {

class QueryEngine;

namespace StatsText {
inline const QString expense = QStringLiteral("支出");
inline const QString empty = QStringLiteral("这个月还没有支出");
inline const QString year = QStringLiteral(" 年 ");
inline const QString month = QStringLiteral(" 月");
inline const QString shareGap = QStringLiteral("  ");
inline const QString percent = QStringLiteral("%");
inline const QString totalCurrency = QStringLiteral("CNY");
inline const QString previousMonth = QStringLiteral("上个月");
inline const QString nextMonth = QStringLiteral("下个月");
} // namespace StatsText

// How many categories the month's figures cover at most.
inline constexpr int kStatsRowLimit = 50;

// One category line of the month: its label, its sum in its own currency, its share of the total ("38" for
// 37.5 %) and its bar's fill (its value over the first line's value).
struct StatsLine {
    QString label;
    qint64 valueMinor = 0;
    QString currency;
    QString share;
    double fraction = 0;
};

// A month's expenses by category, largest first. The total adds the lines' minor units whatever their currencies
// and is shown as CNY.
struct MonthFigures {
    DateRange range;
    qint64 totalMinor = 0;
    QList<StatsLine> lines;
};

// "2024 年 2 月".
QString monthTitle(QDate month);
// The first and last day of the month of the date, as "yyyy-MM-dd".
DateRange monthRange(QDate month);
// The query for the month: the sum of expenses by category, 50 rows, largest first.
QueryDsl monthQuery(QDate month);
// Runs the month's query and works out the total, shares and bar fills.
MonthFigures monthFigures(const QueryEngine& engine, QDate month);

// The monthly statistics: the month in the title with the chevrons "prevMonth" and "nextMonth" (never disabled),
// the total ("statsTotal"), and one line per category ("statsLine:<n>" with its bar "statsBar:<n>"), or "statsEmpty".
class StatsPage : public Page {
    Q_OBJECT
public:
    explicit StatsPage(AppState& state, QWidget* parent = nullptr);

    // The first day of the month shown.
    QDate month() const noexcept { return m_month; }
    void stepMonth(int months);
    // The figures last drawn (tests read them).
    const MonthFigures& figures() const noexcept { return m_figures; }

protected:
    void refresh() override;

private:
    QDate m_month;
    MonthFigures m_figures;
    QVBoxLayout* m_rows;
};

} // namespace tavrin
