/*
 * Builds two exports of a ledger. The first is a JSON backup document with a format name, a
 * version and an export time, then arrays of accounts, categories, confirmed and void
 * transactions, recurring entries, budgets and memory entries. The second is a CSV sheet of
 * confirmed transactions only. The CSV first builds lookup tables from account and category ids to
 * names, then passes every cell through csvCell so that formulas and separators survive in a
 * spreadsheet.
 */
#include "ledger_core/ledger_export.h"

#include "ledger_core/budget_store.h"
#include "ledger_core/ledger.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/occurred_at.h"
#include "ledger_core/recurring_store.h"

#include <QHash>
#include <QList>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

std::string key(const QString& k) {
    return toStd(k);
}

// A spreadsheet cell. Text that begins like a formula is kept as text by a leading apostrophe; amounts are left
// as they are. A cell with a quote, a comma or a line break is quoted with its quotes doubled.
QString csvCell(QString value, bool isText = true) {
    if (isText && !value.isEmpty()) {
        const QChar first = value.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r') {
            value.prepend(u'\'');
        }
    }
    if (value.contains(u'"') || value.contains(u',') || value.contains(u'\n') || value.contains(u'\r')) {
        value.replace(u"\""_s, u"\"\""_s);
        return u'"' + value + u'"';
    }
    return value;
}

// Pads to two characters with zeros, so 7 reads 07; a number already two digits wide is left
// unchanged.
QString twoDigits(int n) {
    return QString::number(n).rightJustified(2, u'0');
}

} // namespace

Json exportJson(Ledger& ledger) {
    Json doc = Json::object();
    doc[key(BackupKey::format)] = key(BackupText::formatName);
    doc[key(BackupKey::version)] = kBackupVersion;
    doc[key(BackupKey::exportedAt)] = key(isoUtcMillis(ledger.nowMs()));

    Json accounts = Json::array();
    for (const Account& a : ledger.listAccounts(true)) {
        accounts.push_back(a.toJson());
    }
    doc[key(BackupKey::accounts)] = std::move(accounts);

    Json categories = Json::array();
    for (const Category& c : ledger.listCategories()) {
        categories.push_back(c.toJson());
    }
    doc[key(BackupKey::categories)] = std::move(categories);

    Json transactions = Json::array();
    // Confirmed transactions come before void ones, each group in the order transactionsWithStatus
    // returns it.
    for (const TransactionStatus status : {TransactionStatus::confirmed, TransactionStatus::void_}) {
        for (const Transaction& t : transactionsWithStatus(ledger, status)) {
            transactions.push_back(t.toJson());
        }
    }
    doc[key(BackupKey::transactions)] = std::move(transactions);

    Json recurring = Json::array();
    for (const Recurring& r : ledger.recurring().list(false)) {
        recurring.push_back(r.toJson());
    }
    doc[key(BackupKey::recurring)] = std::move(recurring);

    Json budgets = Json::array();
    for (const Budget& b : ledger.budgets().list(false)) {
        budgets.push_back(BudgetStore::toJson(b));
    }
    doc[key(BackupKey::budgets)] = std::move(budgets);

    Json memory = Json::array();
    for (const MemoryEntry& m : ledger.memory().all(kBackupMemoryLimit)) {
        memory.push_back(m.toJson());
    }
    doc[key(BackupKey::memory)] = std::move(memory);
    return doc;
}

QString exportJsonString(Ledger& ledger) {
    return dumpJson(exportJson(ledger), 2);
}

QString exportCsv(Ledger& ledger) {
    QHash<QString, QString> accountNames;
    for (const Account& a : ledger.listAccounts(true)) {
        accountNames.insert(a.id, a.name);
    }
    QHash<QString, QString> categoryNames;
    for (const Category& c : ledger.listCategories()) {
        categoryNames.insert(c.id, c.name);
    }
    const QList<Transaction> transactions = transactionsWithStatus(ledger, TransactionStatus::confirmed);

    QString out;
    // A byte order mark comes first, so spreadsheet programs read the text as Unicode.
    out += QChar(0xFEFF);
    out += kCsvExportHeader;
    out += u'\n';
    // Walks the list from its end, so rows appear in the reverse of the order
    // transactionsWithStatus returns.
    for (auto it = transactions.crbegin(); it != transactions.crend(); ++it) {
        const Transaction& t = *it;
        // The time column shows the wall-clock hour and minute of the occurrence, for example
        // 09:05; seconds are dropped.
        const QTime wall = t.occurredAt.wall().time();
        const QString account = t.accountId();
        const std::optional<QString> toAccount = t.toAccountId();
        const QStringList cells{
            csvCell(t.id),
            csvCell(t.occurredAt.localDate()),
            csvCell(twoDigits(wall.hour()) + u':' + twoDigits(wall.minute())),
            csvCell(dbName(t.type)),
            csvCell(Money(t.amountMinor(), t.currency).toDecimalString(), false),
            csvCell(t.currency),
            csvCell(t.categoryId ? categoryNames.value(*t.categoryId, *t.categoryId) : QString()),
            csvCell(accountNames.value(account, account)),
            csvCell(toAccount ? accountNames.value(*toAccount, *toAccount) : QString()),
            csvCell(t.merchant.value_or(QString())),
            csvCell(t.description.value_or(QString())),
            csvCell(dbName(t.source)),
            csvCell(dbName(t.status)),
        };
        out += cells.join(u',');
        out += u'\n';
    }
    return out;
}

} // namespace tavrin
