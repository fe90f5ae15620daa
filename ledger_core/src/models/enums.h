#pragma once

#include "common/errors.h"

#include <QList>
#include <QString>

namespace tavrin {

// Every enumeration keeps the order of its list; rows and JSON hold the stored name (dbName).
enum class AccountType { cash, bank, creditCard, eWallet, receivable, payable, investment };
enum class TransactionType { expense, income, transfer, refund, adjustment };
enum class TransactionStatus { confirmed, void_ };
enum class CategoryKind { expense, income };
enum class DraftKind { create, update, void_ };
enum class DraftStatus { pending, committed, dismissed };
enum class Source { manual, chat, notification, share, screenshot, import_, recurring, mcp };
enum class Actor { user, interpreter, automation, mcp };
enum class Frequency { daily, weekly, monthly, yearly };
enum class BudgetPeriod { weekly, monthly, quarterly, yearly };

// Stored names: "credit_card", "e_wallet", "void", "import"; otherwise the value's own name.
QString dbName(AccountType v);
QString dbName(TransactionType v);
QString dbName(TransactionStatus v);
QString dbName(CategoryKind v);
QString dbName(DraftKind v);
QString dbName(DraftStatus v);
QString dbName(Source v);
QString dbName(Actor v);
QString dbName(Frequency v);
QString dbName(BudgetPeriod v);

// The values of an enumeration in list order, and its name ("AccountType").
template <typename E> const QList<E>& enumValues();
template <typename E> QString enumName();

template <> const QList<AccountType>& enumValues<AccountType>();
template <> const QList<TransactionType>& enumValues<TransactionType>();
template <> const QList<TransactionStatus>& enumValues<TransactionStatus>();
template <> const QList<CategoryKind>& enumValues<CategoryKind>();
template <> const QList<DraftKind>& enumValues<DraftKind>();
template <> const QList<DraftStatus>& enumValues<DraftStatus>();
template <> const QList<Source>& enumValues<Source>();
template <> const QList<Actor>& enumValues<Actor>();
template <> const QList<Frequency>& enumValues<Frequency>();
template <> const QList<BudgetPeriod>& enumValues<BudgetPeriod>();

template <> QString enumName<AccountType>();
template <> QString enumName<TransactionType>();
template <> QString enumName<TransactionStatus>();
template <> QString enumName<CategoryKind>();
template <> QString enumName<DraftKind>();
template <> QString enumName<DraftStatus>();
template <> QString enumName<Source>();
template <> QString enumName<Actor>();
template <> QString enumName<Frequency>();
template <> QString enumName<BudgetPeriod>();

// The first value whose stored name equals the text exactly; ArgumentError "unknown <Enum>: <text>" otherwise.
template <typename E> E enumFromDb(const QString& text) {
    for (E v : enumValues<E>()) {
        if (dbName(v) == text) {
            return v;
        }
    }
    throw ArgumentError(QStringLiteral("unknown ") + enumName<E>() + QStringLiteral(": ") + text);
}

} // namespace tavrin
