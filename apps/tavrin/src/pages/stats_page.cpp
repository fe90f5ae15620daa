/*
 * Builds the monthly expense statistics page. monthRange turns any date into its month's first and
 * last day, and monthQuery wraps that range in an expense query summed by category. monthFigures
 * runs the query, drops non-positive rows and works out each line's percentage share and bar fill.
 * StatsPage keeps the shown month as its first day, and the header chevrons move it through
 * stepMonth. refresh rebuilds the title, total and lines from fresh figures each time and caches
 * them in m_figures.
 */
#include "tavrin/pages/stats_page.h"

#include "query_dsl/query_engine.h"
#include "query_dsl/query_result.h"
#include "tavrin/widgets/display.h"
#include "tavrin/widgets/header_bar.h"
#include "tavrin/widgets/icons.h"
#include "tavrin/widgets/linear_bar.h"
#include "tavrin/widgets/theme_scope.h"
#include "tavrin/widgets/typo.h"

#include <QHBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Material Icons' chevron_left and chevron_right.
constexpr char16_t kChevronLeft = 0xe5cb;
constexpr char16_t kChevronRight = 0xe5cc;

// Pads month and day with zeros but not the year, so 5 February 2024 gives "2024-02-05".
QString dayText(QDate day) {
    return QString::number(day.year()) + u"-"_s + QString::number(day.month()).rightJustified(2, u'0') + u"-"_s +
           QString::number(day.day()).rightJustified(2, u'0');
}

} // namespace

QString monthTitle(QDate month) {
    return QString::number(month.year()) + StatsText::year + QString::number(month.month()) + StatsText::month;
}

DateRange monthRange(QDate month) {
    // Rebuilding from day 1 lets any day of the month be passed in. Adding a month and stepping
    // back a day lands on the last day, so February 2024 gives "2024-02-01" to "2024-02-29".
    const QDate first(month.year(), month.month(), 1);
    return {dayText(first), dayText(first.addMonths(1).addDays(-1))};
}

QueryDsl monthQuery(QDate month) {
    QueryDsl query;
    query.metric = Metric::sum;
    query.type = {TransactionType::expense};
    query.timeRange = monthRange(month);
    query.groupBy = GroupBy::category;
    query.limit = kStatsRowLimit;
    query.desc = true;
    return query;
}

MonthFigures monthFigures(const QueryEngine& engine, QDate month) {
    MonthFigures figures;
    const QueryDsl query = monthQuery(month);
    figures.range = *query.timeRange;
    QList<QueryRow> kept;
    for (const QueryRow& row : engine.run(query).rows) {
        // Rows with a zero or negative sum are left out of both the lines and the total, so shares
        // are taken over positive sums only.
        if (row.valueMinor > 0) {
            kept.append(row);
            figures.totalMinor += row.valueMinor;
        }
    }
    // The bar scale is the first kept row's value. With the descending order the query asks for,
    // that row is the largest, so fills run from 1.0 down. The 1.0 used on empty input is never
    // divided by, since no lines follow.
    const double scale = kept.isEmpty() ? 1.0 : double(kept.first().valueMinor);
    for (const QueryRow& row : kept) {
        // Percent of the total, rounded half away from zero by llround: 300 of 800 minor units is
        // 37.5, shown as "38". If 800 is the first row, this line's fill is 300 / 800 = 0.375.
        const double share = double(row.valueMinor) * 100.0 / double(figures.totalMinor);
        figures.lines.append({row.label, row.valueMinor, row.currency, QString::number(std::llround(share)),
                              double(row.valueMinor) / scale});
    }
    return figures;
}

StatsPage::StatsPage(AppState& state, QWidget* parent) : Page(state, parent) {
    setObjectName(u"statsPage"_s);
    const QDate today = QDate::fromString(state.today(), u"yyyy-MM-dd"_s);
    // Keeping m_month on day 1 means addMonths in stepMonth never has to clamp a day such as the
    // 31st.
    m_month = QDate(today.year(), today.month(), 1);
    HeaderBar* header = addHeader(monthTitle(m_month));
    const QColor ink = colors().ink;
    QToolButton* previous =
        header->addAction(u"prevMonth"_s, Icons::material(kChevronLeft, ink), StatsText::previousMonth);
    QToolButton* next = header->addAction(u"nextMonth"_s, Icons::material(kChevronRight, ink), StatsText::nextMonth);
    connect(previous, &QToolButton::clicked, this, [this] { stepMonth(-1); });
    connect(next, &QToolButton::clicked, this, [this] { stepMonth(1); });
    m_rows = addScrollBody(10, QMargins(20, 12, 20, 24));
}

void StatsPage::stepMonth(int months) {
    // Only the month moves here; the title and rows change when the scheduled refresh runs.
    m_month = m_month.addMonths(months);
    scheduleRefresh();
}

void StatsPage::refresh() {
    // The header is looked up rather than stored, and the first HeaderBar child found gets the new
    // title.
    if (auto* header = findChild<HeaderBar*>()) {
        header->setTitle(monthTitle(m_month));
    }
    // The previous month's rows are cleared first so lines do not pile up across refreshes.
    clearRows(m_rows);
    m_figures = monthFigures(state().queryEngine(), m_month);

    QLabel* heading = Typo::label(StatsText::expense, TypoRole::bodySmall);
    m_rows->addWidget(heading);
    QLabel* total = Typo::label(fmtMoney(m_figures.totalMinor, StatsText::totalCurrency), TypoRole::headlineLarge);
    total->setObjectName(u"statsTotal"_s);
    m_rows->addWidget(total);
    if (m_figures.lines.isEmpty()) {
        QLabel* empty = Typo::label(StatsText::empty, TypoRole::bodySmall);
        empty->setObjectName(u"statsEmpty"_s);
        m_rows->addWidget(empty);
    }
    QColor track = colors().ink;
    // The bar track is the ink colour unless the theme scope supplies a valid outlineVariant, and
    // it is drawn at half its alpha either way.
    if (const ThemeScope* scope = ThemeScope::of(this); scope && scope->theme().scheme.outlineVariant.isValid()) {
        track = scope->theme().scheme.outlineVariant;
    }
    track.setAlphaF(track.alphaF() * 0.5f);
    for (qsizetype i = 0; i < m_figures.lines.size(); ++i) {
        const StatsLine& line = m_figures.lines[i];
        auto* lineWidget = new QWidget;
        lineWidget->setObjectName(u"statsLine:"_s + QString::number(i));
        auto* column = new QVBoxLayout(lineWidget);
        column->setContentsMargins(0, 6, 0, 0);
        column->setSpacing(6);
        auto* texts = new QHBoxLayout;
        texts->setSpacing(0);
        QLabel* label = Typo::label(line.label, TypoRole::bodyMedium);
        label->setObjectName(u"statsLabel"_s);
        texts->addWidget(label, 1);
        QString amount;
        // If fmtMoney throws, the line falls back to the raw minor units and the currency code, so
        // 1250 and "XYZ" give "1250 XYZ".
        try {
            amount = fmtMoney(line.valueMinor, line.currency);
        } catch (const Error&) {
            amount = QString::number(line.valueMinor) + u" "_s + line.currency; // a currency this build does not know
        }
        QLabel* value = Typo::label(amount, TypoRole::titleMedium);
        value->setObjectName(u"statsAmount"_s);
        texts->addWidget(value);
        QLabel* share = Typo::label(StatsText::shareGap + line.share + StatsText::percent, TypoRole::bodySmall);
        share->setObjectName(u"statsShare"_s);
        texts->addWidget(share);
        column->addLayout(texts);
        auto* bar = new LinearBar;
        bar->setObjectName(u"statsBar:"_s + QString::number(i));
        bar->setFraction(line.fraction);
        bar->setTrackColor(track);
        column->addWidget(bar);
        m_rows->addWidget(lineWidget);
    }
    // The stretch keeps the lines packed at the top of the scroll body.
    m_rows->addStretch(1);
}

} // namespace tavrin
