#pragma once

#include "query_dsl/anomalies.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavrin {

class Ledger;

// What a built-in answer needs besides the ledger: today's local date ("yyyy-MM-dd") and the name shown for a
// category id (AppState::categoryName).
struct BuiltinAnswerContext {
    QString today;
    std::function<QString(const std::optional<QString>&)> categoryName;
};

// The questions the conversation answers at once from the ledger, without interpretation. Each gives its answer
// text, or none when the sentence is not that question.
std::optional<QString> fixedBillsAnswer(const QString& text, Ledger& ledger);
std::optional<QString> savingsAnswer(const QString& text);
std::optional<QString> anomaliesAnswer(const QString& text, Ledger& ledger, const BuiltinAnswerContext& context);
std::optional<QString> budgetAnswer(const QString& text, Ledger& ledger, const BuiltinAnswerContext& context);

// The first of the four that answers, none when the sentence is none of them.
std::optional<QString> builtinAnswer(const QString& text, Ledger& ledger, const BuiltinAnswerContext& context);

// The anomalies from the first day of today's month to today, highest ratio first.
QList<Anomaly> anomaliesOfMonth(Ledger& ledger, const QString& today);

} // namespace tavrin
