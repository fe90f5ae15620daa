/*
 * Turns budget statuses and recurring rules into the fractions, tones and texts the planning pages
 * show, with amounts written by moneyText in the budget's own currency. The period and frequency
 * switches end on the yearly label, so every enum value gets a text. recurringSubtitle reads the
 * ids inside a rule's JSON template through templateId and lets NameBook turn them into names.
 */
#include "tavrin/pages/planning_view.h"

#include "common/json.h"
#include "tavrin/pages/ledger_page_texts.h"

#include <QDate>

#include <algorithm>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// A template's id field: none when absent or null, the text, or the JSON of another value.
std::optional<QString> templateId(const Json& templ, const char* key) {
    // A template that is not an object, such as null or an array, has no fields and so no id.
    if (!templ.is_object()) {
        return std::nullopt;
    }
    const auto it = templ.find(key);
    if (it == templ.end() || it->is_null()) {
        return std::nullopt;
    }
    // A non-text id, such as the number 7, comes back as its JSON text, so it still shows as the
    // id itself.
    return it->is_string() ? fromStd(it->get<std::string>()) : dumpJson(*it);
}

} // namespace

double budgetFraction(const BudgetStatus& status) {
    const qint64 limit = status.budget.amountMinor;
    // Guards the division: a zero limit would give infinity or NaN.
    if (limit == 0) {
        return 0.0;
    }
    // Example: 250 spent of 1000 gives 0.25, 1200 of 1000 clamps to 1, and a negative spend clamps
    // to 0.
    return std::clamp(double(status.spentMinor) / double(limit), 0.0, 1.0);
}

BudgetBarTone budgetTone(const BudgetStatus& status) {
    // Strictly above: spending exactly the limit is not danger and falls through to the alert
    // check.
    if (status.spentMinor > status.budget.amountMinor) {
        return BudgetBarTone::danger;
    }
    return status.overAlert() ? BudgetBarTone::warning : BudgetBarTone::primary;
}

QString budgetAmounts(const BudgetStatus& status) {
    const Budget& b = status.budget;
    return moneyText(status.spentMinor, b.currency) + BudgetPageText::of + moneyText(b.amountMinor, b.currency);
}

QString budgetPeriodLine(const BudgetStatus& status) {
    const Budget& b = status.budget;
    // A restored row may hold amounts whose difference does not fit; such a line shows the nearest it can.
    const auto difference = [](qint64 a, qint64 c) {
        qint64 out = 0;
        // __builtin_sub_overflow returns true when the true difference does not fit; the sign of
        // the comparison then picks the end to saturate to, e.g. INT64_MAX minus -1 gives
        // INT64_MAX.
        return __builtin_sub_overflow(a, c, &out) ? (a > c ? INT64_MAX : INT64_MIN) : out;
    };
    // Over the limit shows the excess; otherwise the remainder, which is zero when spent equals
    // the limit.
    const QString rest =
        status.spentMinor > b.amountMinor
            ? BudgetPageText::over + moneyText(difference(status.spentMinor, b.amountMinor), b.currency)
            : BudgetPageText::left + moneyText(difference(b.amountMinor, status.spentMinor), b.currency);
    return status.from + BudgetPageText::until + status.to + BudgetPageText::separator + rest;
}

QString unreadableBudgetLine(const BudgetStatusEntry& entry) {
    return BudgetPageText::unreadableOpen + entry.budget.name + BudgetPageText::unreadableClose +
           BudgetPageText::unreadable + entry.failure;
}

QString periodLabel(BudgetPeriod period) {
    switch (period) {
    case BudgetPeriod::weekly:
        return BudgetPageText::weekly;
    case BudgetPeriod::monthly:
        return BudgetPageText::monthly;
    case BudgetPeriod::quarterly:
        return BudgetPageText::quarterly;
    case BudgetPeriod::yearly:
        // Yearly, and any value outside the enum, both reach the final return.
        break;
    }
    return BudgetPageText::yearly;
}

QString frequencyLabel(Frequency frequency) {
    switch (frequency) {
    case Frequency::daily:
        return RecurringPageText::daily;
    case Frequency::weekly:
        return RecurringPageText::weekly;
    case Frequency::monthly:
        return RecurringPageText::monthly;
    case Frequency::yearly:
        break;
    }
    return RecurringPageText::yearly;
}

QString budgetStartDate(BudgetPeriod period, const QString& today) {
    // left(8) keeps the "yyyy-MM-" part of a "yyyy-MM-dd" text, so "2024-05-17" gives
    // "2024-05-01"; today must be in that form.
    return period == BudgetPeriod::weekly ? today : today.left(8) + u"01"_s;
}

QString recurringSubtitle(const Recurring& rule, const NameBook& names) {
    QString text = frequencyLabel(rule.frequency);
    // An interval of 1 or less shows the frequency alone.
    if (rule.interval > 1) {
        text += RecurringPageText::times + QString::number(rule.interval);
    }
    return text + RecurringPageText::next + rule.nextDue + RecurringPageText::separator +
           names.category(templateId(rule.template_, "category_id")) + RecurringPageText::separator +
           names.account(templateId(rule.template_, "account_id"));
}

QString dueDateText(const QDate& date) {
    return date.toString(u"yyyy-MM-dd"_s);
}

} // namespace tavrin
