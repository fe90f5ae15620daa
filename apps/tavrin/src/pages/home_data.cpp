/*
 * Gathers the home tab's figures from AppState and its Ledger into one HomeData, and formats the
 * short texts of its lines. readMonth reads this month's expense and income totals, the budgets to
 * flag, the first anomalies, the upcoming recurring bills, the latest records and the names. read
 * adds the balance on top of that. The date helpers cut yyyy-MM-dd strings at fixed positions.
 */
#include "tavrin/pages/home_data.h"

#include "common/numbers.h"
#include "ledger_core/ledger.h"
#include "query_dsl/query_engine.h"
#include "tavrin/app_state.h"
#include "tavrin/app_texts.h"
#include "tavrin/notifications/home_summary.h"
#include "tavrin/pages/ledger_page_texts.h"

#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tavrin {

HomeData HomeData::readMonth(AppState& state) {
    Ledger& ledger = state.ledger();
    HomeData data;
    data.today = state.today();
    const DateRange month = QueryEngine::thisMonth(data.today);
    data.spentMinor = monthTotal(state.queryEngine(), month, TransactionType::expense);
    data.incomeMinor = monthTotal(state.queryEngine(), month, TransactionType::income);
    for (const BudgetStatusEntry& entry : ledger.budgets().statusEntries(data.today)) {
        // A budget is kept when it has no status (its period did not read) or its status is past
        // the alert line; budgets still on track are left out.
        if (!entry.status || entry.status->overAlert()) {
            data.budgets.append(entry);
        }
    }
    // mid keeps at most the first kHomeAnomalies entries; a shorter list stays as it is.
    data.anomalies = state.anomaliesThisMonth().mid(0, kHomeAnomalies);
    data.upcoming = ledger.recurring().upcoming(data.today);
    data.latest = ledger.listTransactions(kHomeLatest);
    data.names = NameBook::read(ledger);
    return data;
}

HomeData HomeData::read(AppState& state) {
    HomeData data = readMonth(state);
    data.balanceMinor = cnyBalance(state.ledger());
    return data;
}

QString homeTitle(const QString& today) {
    // Characters 5–6 are the month, and toInt drops the leading zero, so "05" gives 5.
    return QString::number(today.mid(5, 2).toInt()) + HomeText::monthSuffix;
}

QString monthDay(const QString& date) {
    return date.mid(5, 2) + HomeText::monthDaySeparator + date.mid(8, 2);
}

QString ratioText(double ratio) {
    if (std::isnan(ratio)) {
        return HomeTabText::notANumber;
    }
    if (std::isinf(ratio)) {
        return ratio > 0 ? u"Infinity"_s : u"-Infinity"_s;
    }
    // From 1e21 on, fixed notation would print every integer digit, so the shortest general form
    // is used instead. Below that, 3.24 gives "3.2".
    if (std::fabs(ratio) >= 1e21) {
        return QString::number(ratio, 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(ratio, 'f', 1);
}

QString anomalyLead(const Anomaly& anomaly, const NameBook& names) {
    const Transaction& tx = anomaly.transaction;
    // An empty description counts as none and falls back to the category's name.
    const QString what = tx.description && !tx.description->isEmpty() ? *tx.description : names.category(tx.categoryId);
    return what + HomeTabText::separator + monthDay(tx.occurredAt.localDate());
}

QString anomalyTrail(const Anomaly& anomaly) {
    const Transaction& tx = anomaly.transaction;
    return moneyText(amountOf(tx), tx.currency) + HomeTabText::separator + ratioText(anomaly.ratio) +
           HomeTabText::times;
}

QString templateAmountText(const Json& templ) {
    if (!templ.is_object()) {
        return HomeTabText::unreadableAmount;
    }
    const auto amount = templ.find("amount_minor");
    const auto currency = templ.find("currency");
    // A missing or non-integer amount reads as unreadable. A missing or non-string currency falls
    // back to the default currency.
    if (amount == templ.end() || !amount->is_number_integer()) {
        return HomeTabText::unreadableAmount;
    }
    const QString code = currency != templ.end() && currency->is_string() ? fromStd(currency->get<std::string>())
                                                                          : AppText::defaultCurrency;
    // An unsigned value above INT64_MAX is clamped to INT64_MAX instead of being read through
    // get<qint64>.
    const qint64 minor =
        amount->is_number_unsigned() && amount->get<quint64>() > quint64(INT64_MAX) ? INT64_MAX : amount->get<qint64>();
    return moneyText(minor, code);
}

QString upcomingTrail(const Recurring& rule) {
    return monthDay(rule.nextDue) + HomeTabText::separator + templateAmountText(rule.template_);
}

} // namespace tavrin
