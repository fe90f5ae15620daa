#pragma once

#include "ledger_core/budget_store.h"
#include "ledger_core/models/enums.h"
#include "ledger_core/recurring_store.h"
#include "tavrin/pages/transaction_view.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavrin {

// What colour a budget's bar is drawn in.
enum class BudgetBarTone { primary, warning, danger };

// Spent divided by the limit, clamped to 0..1; 0 for a limit of 0.
double budgetFraction(const BudgetStatus& status);
// Danger when spent is above the limit, warning when the alert line is reached, primary otherwise.
BudgetBarTone budgetTone(const BudgetStatus& status);
// The top line's end: "¥250.00 / ¥1000.00".
QString budgetAmounts(const BudgetStatus& status);
// The last line: "2024-05-01 至 2024-05-31 · 还剩 ¥750.00", or "… · 已超 ¥50.00".
QString budgetPeriodLine(const BudgetStatus& status);
// The line standing for a budget whose period does not read: 「吃饭」 的周期读不出：FormatException: ….
QString unreadableBudgetLine(const BudgetStatusEntry& entry);

// The labels of the choices, in the dialogs' order.
QString periodLabel(BudgetPeriod period);
QString frequencyLabel(Frequency frequency);
inline constexpr BudgetPeriod kBudgetPeriods[] = {BudgetPeriod::weekly, BudgetPeriod::monthly, BudgetPeriod::quarterly,
                                                  BudgetPeriod::yearly};
inline constexpr Frequency kFrequencies[] = {Frequency::daily, Frequency::weekly, Frequency::monthly,
                                             Frequency::yearly};

// The start date a new budget gets: today for a weekly one, the first of the current month for the others.
QString budgetStartDate(BudgetPeriod period, const QString& today);

// A rule's subtitle: "每月 ×2 · 下次 2024-06-01 · 住房 · 微信". The template's category and account read as names,
// "未分类" and "—" for none, the id itself for one that does not exist (or is not a text).
QString recurringSubtitle(const Recurring& rule, const NameBook& names);

// The "yyyy-MM-dd" text of a picked date.
QString dueDateText(const QDate& date);

} // namespace tavrin
