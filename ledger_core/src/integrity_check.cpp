/*
 * Checks a ledger's content in two ways. integrityIssues tests the posting shape, account and
 * currency of each transaction it is given. checkLedgerContent runs SQL checks for broken foreign
 * keys, amounts beyond kMaxAmountMinor and unknown currency codes. It then reads every list the
 * exports and screens read, so any row they could not parse shows up as an error, and it ends with
 * integrityIssues. checkLedgerContent stops at the first problem as a FormatError, while
 * integrityCheck returns every issue for the confirmed transactions.
 */
#include "ledger_core/integrity_check.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "ledger_core/budget_store.h"
#include "ledger_core/ledger.h"
#include "ledger_core/ledger_export.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/money.h"
#include "ledger_core/recurring_store.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Gives one row per violating row, and its "table" column names the table that holds it.
const QString kForeignKeyCheck = u"PRAGMA foreign_key_check"_s;
const QString kForeignKeyBroken = u"foreign key broken in "_s;
// The single bound value ?1 serves all six comparisons. With a limit of 1000, a posting of -1500
// matches through amount_minor < -1000. LIMIT 1 applies to the whole UNION ALL, so the search
// stops at the first hit.
const QString kAmountsBeyondLimit =
    u"SELECT 1 AS one FROM postings WHERE amount_minor > ?1 OR amount_minor < -?1 UNION ALL "
    "SELECT 1 FROM accounts WHERE initial_balance_minor > ?1 OR initial_balance_minor < -?1 UNION ALL "
    "SELECT 1 FROM budgets WHERE amount_minor > ?1 OR amount_minor < -?1 LIMIT 1"_s;
const QString kAmountBeyondLimit = u"an amount beyond "_s;
// UNION drops duplicates, so each code is tested once however many rows use it.
const QString kCurrenciesInUse = u"SELECT currency FROM accounts UNION SELECT currency FROM transactions UNION "
                                 "SELECT currency FROM budgets"_s;
const QString kCurrencyNotKnown = u"unknown currency "_s;

} // namespace

// The rules by type: an expense has one negative posting, an income or refund one positive
// posting, and an adjustment one nonzero posting. A transfer has two postings on different
// accounts that sum exactly to zero. A transaction can add several issues: one for its shape, then
// one per posting whose account is missing or has another currency.
QStringList integrityIssues(const QList<Transaction>& transactions, const QHash<QString, QString>& accountCurrency) {
    QStringList issues;
    for (const Transaction& t : transactions) {
        const QList<Posting>& p = t.postings;
        switch (t.type) {
        case TransactionType::expense:
            if (p.size() != 1 || p[0].amountMinor >= 0) {
                issues.append(t.id + IntegrityText::separator + dbName(t.type) + IntegrityText::postingInvalid);
            }
            break;
        case TransactionType::income:
        case TransactionType::refund:
            if (p.size() != 1 || p[0].amountMinor <= 0) {
                issues.append(t.id + IntegrityText::separator + dbName(t.type) + IntegrityText::postingInvalid);
            }
            break;
        case TransactionType::adjustment:
            if (p.size() != 1 || p[0].amountMinor == 0) {
                issues.append(t.id + IntegrityText::separator + dbName(t.type) + IntegrityText::postingInvalid);
            }
            break;
        case TransactionType::transfer: {
            const bool balanced =
                p.size() == 2 && checkedAdd(p[0].amountMinor, p[1].amountMinor) == std::optional<qint64>(0);
            // The || stops when balanced is false, so p[0] and p[1] are only read when there are
            // exactly two postings.
            if (!balanced || p[0].accountId == p[1].accountId) {
                issues.append(t.id + IntegrityText::transferPostingsInvalid);
            }
            break;
        }
        }
        for (const Posting& posting : p) {
            const auto it = accountCurrency.constFind(posting.accountId);
            if (it == accountCurrency.constEnd()) {
                issues.append(t.id + IntegrityText::accountMissing);
            } else if (*it != t.currency) {
                issues.append(t.id + IntegrityText::currencyMismatch);
            }
        }
    }
    return issues;
}

// Maps account id to currency code for the posting checks in integrityIssues.
QHash<QString, QString> accountCurrencies(Ledger& ledger) {
    QHash<QString, QString> currencies;
    for (const Account& a : ledger.listAccounts(true)) {
        currencies.insert(a.id, a.currency);
    }
    return currencies;
}

// kAllRows reads every matching transaction, not one page.
QList<Transaction> transactionsWithStatus(Ledger& ledger, TransactionStatus status) {
    TransactionFilter filter;
    filter.status = status;
    return ledger.listTransactions(kAllRows, filter);
}

// The SQL checks run first because they need no parsing. Each FormatError thrown inside the try is
// caught below and gets the prefix once. Exceptions that are not Error pass through unchanged.
void checkLedgerContent(LedgerDatabase& database, const QString& prefix) {
    Ledger ledger(database);
    try {
        const QList<DbRow> broken = database.select(kForeignKeyCheck);
        if (!broken.isEmpty()) {
            throw FormatError(kForeignKeyBroken + broken.first().value(u"table"_s).toString());
        }
        if (!database.select(kAmountsBeyondLimit, {kMaxAmountMinor}).isEmpty()) {
            throw FormatError(kAmountBeyondLimit + QString::number(kMaxAmountMinor));
        }
        // Every code the exports write money in must be one the ledger knows.
        for (const DbRow& row : database.select(kCurrenciesInUse)) {
            const QString code = row.value(u"currency"_s).toString();
            if (!Currency::isKnown(code)) {
                throw FormatError(kCurrencyNotKnown + code);
            }
        }
        // The readers of the export and the screens, each list read once.
        const QList<Transaction> confirmed = transactionsWithStatus(ledger, TransactionStatus::confirmed);
        // These results are thrown away. What matters is that each list can be read without
        // throwing.
        transactionsWithStatus(ledger, TransactionStatus::void_);
        ledger.listCategories();
        ledger.recurring().list(false);
        ledger.budgets().list(false);
        ledger.memory().all(kBackupMemoryLimit);
        ledger.listDrafts(DraftStatus::pending);
        ledger.auditLog();
        ledger.balances(); // the accounts, with their balances
        // Only confirmed transactions are shape-checked. Voided ones are read above but not tested
        // here.
        const QStringList issues = integrityIssues(confirmed, accountCurrencies(ledger));
        if (!issues.isEmpty()) {
            throw FormatError(issues.first());
        }
    } catch (const Error& e) {
        throw FormatError(prefix + e.message());
    }
}

// Unlike checkLedgerContent, this reports every issue and throws none for bad shapes.
QStringList integrityCheck(Ledger& ledger) {
    return integrityIssues(transactionsWithStatus(ledger, TransactionStatus::confirmed), accountCurrencies(ledger));
}

} // namespace tavrin
