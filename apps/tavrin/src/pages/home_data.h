#pragma once

#include "ledger_core/budget_store.h"
#include "ledger_core/models/transaction.h"
#include "ledger_core/recurring_store.h"
#include "query_dsl/anomalies.h"
#include "tavrin/pages/transaction_view.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace tavrin {

class AppState;
class Ledger;

// How many lines the home tab shows of the anomalies and of the latest records.
inline constexpr qsizetype kHomeAnomalies = 3;
inline constexpr qsizetype kHomeLatest = 5;

// Everything the home tab shows, read in one go. Only CNY counts in the figures.
struct HomeData {
    QString today; // yyyy-MM-dd
    qint64 balanceMinor = 0;
    qint64 spentMinor = 0;
    qint64 incomeMinor = 0;
    // The budgets past their alert line, and the budgets whose period does not read (shown as a line saying so).
    QList<BudgetStatusEntry> budgets;
    QList<Anomaly> anomalies; // the highest three
    QList<Recurring> upcoming;
    QList<Transaction> latest;
    NameBook names;

    qint64 netMinor() const noexcept { return incomeMinor - spentMinor; }

    // Everything but the balance (cnyBalance, the one read that walks the whole ledger): only reads bounded by the
    // current month (and the anomalies' 90-day baselines), the five latest records and the budgets and bills.
    static HomeData readMonth(AppState& state);
    static HomeData read(AppState& state);
};

// The app bar title: the month's number without a leading zero, a blank and 月 ("5 月").
QString homeTitle(const QString& today);
// "03/05" of a "yyyy-MM-dd" day.
QString monthDay(const QString& date);
// The ratio with one decimal ("3.2"), "NaN", and the shortest general form from a magnitude of 1e21 on.
QString ratioText(double ratio);
// The start of an anomaly line: the description when it has one, else the category's name; " · " and its day.
QString anomalyLead(const Anomaly& anomaly, const NameBook& names);
// Its end: "¥280.00 · 3.2×".
QString anomalyTrail(const Anomaly& anomaly);
// The end of an upcoming bill's line: "06/01 · ¥3000.00".
QString upcomingTrail(const Recurring& rule);
// The amount of a rule's template, amount_minor in its currency (CNY when absent), or "—" when it does not read.
QString templateAmountText(const Json& templ);

} // namespace tavrin
