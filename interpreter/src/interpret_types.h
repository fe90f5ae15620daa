#pragma once

#include "common/json.h"
#include "ledger_core/models/money.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// Name of the rule interpreter in results.
inline const QString kRuleInterpreterName = QStringLiteral("rule");

// Category kinds as the interpreters name them (the database names of CategoryKind).
inline const QString kTypeExpense = QStringLiteral("expense");
inline const QString kTypeIncome = QStringLiteral("income");

// Ids and names that mark the "other" category of a kind.
inline const QString kOtherExpenseCategoryId = QStringLiteral("other_expense");
inline const QString kOtherIncomeCategoryId = QStringLiteral("other_income");
inline const QString kOtherCategoryName = QStringLiteral("其他");
inline const QString kOtherCategoryNameLatin = QStringLiteral("other");

// An account as the interpreters see it.
struct AccountRef {
    QString id;
    QString name;
    QString currency;
    QStringList aliases; // further words that name the account
};

// A category as the interpreters see it.
struct CategoryRef {
    QString id;
    QString name;
    QString type;                    // "expense" or "income"
    std::optional<QString> parentId; // nullopt for a top-level category
    QStringList aliases;
};

// A recent confirmed transaction as the interpreters see it.
struct RecentTransaction {
    QString id;
    qint64 amountMinor = 0; // non-negative magnitude: the largest absolute posting amount
    QString currency;
    QString localDate; // "yyyy-MM-dd"
    std::optional<QString> categoryId;
    std::optional<QString> description;
};

// One learned merchant or keyword with its category and account. The context holds these in insertion order,
// strongest first; keys are unique.
struct MemoryHint {
    QString key;
    std::optional<QString> accountId;
    std::optional<QString> categoryId;
};

// What an interpreter is told about the ledger for one interpretation.
struct InterpretContext {
    QDateTime now;           // the local time when the context was built
    int tzOffsetMinutes = 0; // east positive (+480 for China)
    QString defaultCurrency = kDefaultCurrency;
    std::optional<QString> defaultAccountId;
    QList<AccountRef> accounts;
    QList<CategoryRef> categories;
    QList<MemoryHint> memory;
    QList<RecentTransaction> recent; // newest first

    // `now` moved to UTC and forward by tzOffsetMinutes, flagged UTC: its calendar fields are the local wall clock.
    QDateTime wallNow() const;

    // The "other" category of a type ("expense" or "income"), or nullopt.
    std::optional<QString> fallbackCategoryId(const QString& type) const;
};

enum class Intent { proposeTransactions, query, proposeUpdate, proposeVoid, chat };

// "proposeTransactions", ... (the JSON form).
QString intentName(Intent intent);
// "Intent.proposeTransactions", ...
QString intentToString(Intent intent);

// One proposed payload.
struct DraftCandidate {
    Json payload = Json::object();
    double confidence = 0.0;
    QStringList missing; // payload keys that stayed unfilled
    QStringList notes;

    // {"payload", "confidence", "missing", "notes"}, all always present.
    Json toJson() const;
};

// Which existing transaction an update or void means.
struct TargetHint {
    std::optional<QString> transactionId;
    std::optional<qint64> amountMinor;
    std::optional<QString> localDate; // "yyyy-MM-dd"
    bool mostRecent = false;

    // {"transaction_id", "amount_minor", "local_date", "most_recent"}, nulls as JSON null.
    Json toJson() const;
};

// What an interpreter hands back.
struct InterpretResult {
    Intent intent = Intent::chat;
    QList<DraftCandidate> drafts;
    std::optional<Json> query; // QueryDsl JSON form, for Intent::query
    std::optional<TargetHint> target;
    std::optional<Json> patch;
    QString interpreter = kRuleInterpreterName;
    std::optional<QString> modelUsed;
    bool degraded = false;
    QStringList notes;

    // False for query and chat, true for the three proposal intents.
    bool requiresConfirmation() const;

    // "intent", "drafts", "query"?, "target"?, "patch"?, "interpreter", "model_used", "degraded",
    // "requires_confirmation", "notes"? (present only when not empty).
    Json toJson() const;

    // The shared empty chat result: chat, nothing proposed, interpreter "rule", no model, not degraded, no notes.
    static const InterpretResult& emptyChat();
};

} // namespace tavrin
