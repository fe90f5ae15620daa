/*
 * Answers a few fixed kinds of question straight from the ledger, without an interpreter.
 * builtinAnswer tries the savings plan, fixed bills, anomaly and budget answers in turn and
 * returns the first text one of them gives. Each answer first checks the sentence against its
 * patterns and gives none on a miss. It then reads the ledger's recurring rules, this month's
 * anomalies or the budget statuses and joins one line per item with the list separator. Amounts go
 * through moneyText, which falls back to raw minor units for a currency the Money table does not
 * know.
 */
#include "tavrin/builtin_answers.h"

#include "common/json.h"
#include "common/regex.h"
#include "ledger_core/budget_store.h"
#include "ledger_core/ledger.h"
#include "ledger_core/models/money.h"
#include "ledger_core/recurring_store.h"
#include "tavrin/app_texts.h"
#include "tavrin/savings_plan.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// The most anomalies the answer lists.
constexpr qsizetype kAnomalyLines = 5;

// Fixed bills and budgets need both a topic pattern and a question pattern to match; anomalies
// need only their topic.
TAVRIN_PATTERN(fixedBillsTopic, u"固定账单|周期账单|订阅|每个月.*(要交|要付|固定)")
TAVRIN_PATTERN(fixedBillsQuestion, u"哪些|多少|什么|有没有")
TAVRIN_PATTERN(anomalyTopic, u"异常|不正常|反常|比平时|花得多|花多了|大额")
TAVRIN_PATTERN(budgetTopic, u"预算")
TAVRIN_PATTERN(budgetQuestion, u"还剩|剩多少|超了|怎么样|多少")

bool matches(const QRegularExpression& re, const QString& text) {
    return re.match(text).hasMatch();
}

// A known currency formats through Money, so Money is only built for codes it knows; any other
// code gives the raw minor units and the code, e.g. 12345 in an unknown XYZ reads "12345 XYZ".
QString moneyText(qint64 minor, const QString& currency) {
    if (Currency::isKnown(currency)) {
        return Money(minor, currency).toString();
    }
    return QString::number(minor) + u" "_s + currency; // a code from elsewhere that the table lacks
}

// The money of a stored template: its amount_minor in its currency, as far as they read.
QString templateMoneyText(const Json& templ) {
    // An absent currency falls back to the default one; an amount that is missing, is not an
    // integer, or sits in a template that is not an object shows as "? " followed by the code.
    const QString code = jsonTextOrNone(templ, "currency").value_or(kDefaultCurrency);
    const auto amount = templ.is_object() ? templ.find("amount_minor") : templ.end();
    if (amount != templ.end() && amount->is_number_integer()) {
        return moneyText(amount->get<qint64>(), code);
    }
    return u"? "_s + code;
}

} // namespace

QList<Anomaly> anomaliesOfMonth(Ledger& ledger, const QString& today) {
    // The first eight characters of a yyyy-MM-dd date are the year, the month and their dashes, so
    // appending 01 starts the range on the first day of today's month.
    return detectAnomalies(ledger, today.left(8) + u"01"_s, today);
}

std::optional<QString> fixedBillsAnswer(const QString& text, Ledger& ledger) {
    if (!matches(fixedBillsTopic(), text) || !matches(fixedBillsQuestion(), text)) {
        return std::nullopt;
    }
    const QList<Recurring> rules = ledger.recurring().list(true);
    if (rules.isEmpty()) {
        return AppText::noFixedBills;
    }
    QStringList lines;
    for (const Recurring& rule : rules) {
        // Every rule is listed, and its next due date is shown as stored.
        lines.append(rule.name + u" "_s + templateMoneyText(rule.template_) + AppText::fixedBillsNext + rule.nextDue);
    }
    return AppText::fixedBillsPrefix + QString::number(rules.size()) + AppText::fixedBillsCount +
           lines.join(AppText::listSeparator);
}

std::optional<QString> savingsAnswer(const QString& text) {
    const auto plan = savingsPlanOf(text);
    if (!plan) {
        return std::nullopt;
    }
    return AppText::savingsMonthly + Money(plan->monthlyMinor, kDefaultCurrency).toDecimalString() +
           AppText::savingsTarget + Money(plan->targetMinor, kDefaultCurrency).toDecimalString() +
           AppText::savingsNeeds + QString::number(plan->months) + AppText::savingsMonths + plan->yearsText() +
           AppText::savingsYears;
}

std::optional<QString> anomaliesAnswer(const QString& text, Ledger& ledger, const BuiltinAnswerContext& context) {
    if (!matches(anomalyTopic(), text)) {
        return std::nullopt;
    }
    const QList<Anomaly> anomalies = anomaliesOfMonth(ledger, context.today);
    if (anomalies.isEmpty()) {
        return AppText::noAnomalies;
    }
    QStringList lines;
    // The count in the answer is every anomaly found, but only the first five are listed: with 8
    // found it says 8 and shows 5.
    for (const Anomaly& anomaly : anomalies.first(std::min(kAnomalyLines, anomalies.size()))) {
        const Transaction& tx = anomaly.transaction;
        // A non-empty description names the spending; otherwise the category name from the context
        // does.
        const QString what =
            tx.description && !tx.description->isEmpty() ? *tx.description : context.categoryName(tx.categoryId);
        // mid(5) drops the first five characters, the year and its dash in a yyyy-MM-dd date,
        // leaving month and day; the ratio prints with one decimal, so 4.04 reads 4.0.
        lines.append(what + u" "_s + moneyText(tx.amountMinor(), tx.currency) + AppText::anomalyOpen +
                     tx.occurredAt.localDate().mid(5) + AppText::anomalyIs +
                     (anomaly.basis == kAnomalyBasisCategory ? AppText::anomalySameCategory : AppText::anomalyUsual) +
                     AppText::anomalyMedian + QString::number(anomaly.ratio, 'f', 1) + AppText::anomalyTimes);
    }
    return AppText::anomaliesPrefix + QString::number(anomalies.size()) + AppText::anomaliesCount +
           lines.join(AppText::listSeparator);
}

std::optional<QString> budgetAnswer(const QString& text, Ledger& ledger, const BuiltinAnswerContext& context) {
    if (!matches(budgetTopic(), text) || !matches(budgetQuestion(), text)) {
        return std::nullopt;
    }
    const QList<BudgetStatus> statuses = ledger.budgets().statuses(context.today);
    if (statuses.isEmpty()) {
        return AppText::noBudgets;
    }
    QStringList lines;
    for (const BudgetStatus& status : statuses) {
        const Budget& budget = status.budget;
        // Over is flagged only when spending strictly exceeds the budget, so spending exactly the
        // amount shows no mark; unlike the other answers, no count prefix precedes the lines.
        lines.append(budget.name + AppText::budgetUsed + moneyText(status.spentMinor, budget.currency) +
                     AppText::budgetOf + moneyText(budget.amountMinor, budget.currency) +
                     (status.spentMinor > budget.amountMinor ? AppText::budgetOver : QString()));
    }
    return lines.join(AppText::listSeparator);
}

std::optional<QString> builtinAnswer(const QString& text, Ledger& ledger, const BuiltinAnswerContext& context) {
    // A savings plan is tried before the fixed bills: 「每个月固定存3000，攒到10万要多少个月」 names "每个月…固定"
    // and "多少" as well, yet asks for the plan.
    if (auto answer = savingsAnswer(text)) {
        return answer;
    }
    if (auto answer = fixedBillsAnswer(text, ledger)) {
        return answer;
    }
    if (auto answer = anomaliesAnswer(text, ledger, context)) {
        return answer;
    }
    return budgetAnswer(text, ledger, context);
}

} // namespace tavrin
