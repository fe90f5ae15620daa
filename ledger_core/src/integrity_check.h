#pragma once

#include "ledger_core/models/enums.h"
#include "ledger_core/models/transaction.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace tavrin {

class Ledger;
class LedgerDatabase;

// The issues the integrity check reports, each after the transaction's id.
namespace IntegrityText {
inline const QString separator = QStringLiteral(": ");
// "<id>: expense posting invalid", and likewise for income, refund and adjustment with their stored names.
inline const QString postingInvalid = QStringLiteral(" posting invalid");
inline const QString transferPostingsInvalid = QStringLiteral(": transfer postings invalid");
inline const QString accountMissing = QStringLiteral(": posting account missing");
inline const QString currencyMismatch = QStringLiteral(": posting currency mismatch");
} // namespace IntegrityText

// The issues of the confirmed transactions' postings, newest transaction first; empty when all is well.
QStringList integrityCheck(Ledger& ledger);

// Reads a whole ledger database back the way the ledger, its exports and its screens read it (accounts,
// categories, transactions of both statuses, rules, budgets, memory, pending drafts, the audit log, balances),
// checks its foreign keys and runs the integrity check. Throws FormatError prefix + what failed when anything
// does not read or does not hold; writes nothing.
void checkLedgerContent(LedgerDatabase& database, const QString& prefix);

// The integrity issues of the given confirmed transactions against the accounts' currencies (account id to code).
QStringList integrityIssues(const QList<Transaction>& transactions, const QHash<QString, QString>& accountCurrency);
// The currency of every account by id, archived accounts included.
QHash<QString, QString> accountCurrencies(Ledger& ledger);
// Every transaction with the status, newest first, with its postings.
QList<Transaction> transactionsWithStatus(Ledger& ledger, TransactionStatus status);

} // namespace tavrin
