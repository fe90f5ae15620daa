#include "ledger_core/ledger.h"

#include "common/numbers.h"
#include "ledger_core/db/db_text.h"
#include "ledger_core/models/occurred_at.h"
#include "ledger_core/models/ulid.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const QString kInsertAudit =
    u"INSERT INTO audit_log(id,at,actor,action,target_type,target_id,before_json,after_json,draft_id,model_used,"
    "interpreter,confirmed_by_user) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"_s;

const QString kSelectAccount = u"SELECT * FROM accounts WHERE id = ?"_s;
const QString kSelectCategory = u"SELECT * FROM categories WHERE id = ?"_s;
// Negative legs first; rowid keeps equal amounts in insertion order.
const QString kPostingOrder = u" ORDER BY leg.amount_minor, leg.rowid"_s;
const QString kListAccounts = u"SELECT * FROM accounts ORDER BY sort_order, created_at, rowid"_s;
const QString kListActiveAccounts =
    u"SELECT * FROM accounts WHERE is_archived = 0 ORDER BY sort_order, created_at, rowid"_s;
const QString kListCategories = u"SELECT * FROM categories ORDER BY sort_order, name, rowid"_s;
const QString kListCategoriesOfKind = u"SELECT * FROM categories WHERE kind = ? ORDER BY sort_order, name, rowid"_s;
// An account's confirmed posting sum: all its postings less those of transactions whose status is another than
// confirmed. Every posting belongs to a transaction (a foreign key), so this is the sum over the confirmed ones
// without looking up the transaction of every posting, which over a large ledger cost more than the sum itself.
// The others (voided ones) are few and found through the status index as the two ranges either side of
// 'confirmed'; the index is named because a file's statistics can show a single status value and send the planner
// over every transaction instead, and the unary + keeps the account index out of that part.
QString confirmedSumOf(const QString& account) {
    return u"((SELECT COALESCE(SUM(amount_minor),0) FROM postings WHERE account_id = "_s + account +
           u") - (SELECT COALESCE(SUM(p.amount_minor),0) FROM transactions t INDEXED BY idx_tx_status "
           "CROSS JOIN postings p ON p.transaction_id = t.id "
           "WHERE (t.status < 'confirmed' OR t.status > 'confirmed') AND +p.account_id = "_s +
           account + u"))"_s;
}
const QString kConfirmedSum = u"SELECT "_s + confirmedSumOf(u"?1"_s) + u" AS s"_s;
// Every non-archived account with its confirmed posting sum, in listAccounts order, in one query.
const QString kActiveAccountsWithSums = u"SELECT a.*, "_s + confirmedSumOf(u"a.id"_s) +
                                        u" AS s FROM accounts a WHERE a.is_archived = 0 "
                                        "ORDER BY a.sort_order, a.created_at, a.rowid"_s;
const QString kAuditLog = u"SELECT * FROM audit_log ORDER BY seq DESC LIMIT ?"_s;

const QString kBalanceOutOfRange = u"balance out of range: "_s;
const QString kInvalidInstant = u"invalid instant: "_s;

DbValue jsonOrNullParam(const std::optional<JsonText>& value) {
    return value ? dbJsonText(*value) : DbValue();
}

qint64 instantMillis(const QDateTime& instant, const QString& name) {
    if (!instant.isValid()) {
        throw ArgumentError(kInvalidInstant + name, name);
    }
    return instant.toMSecsSinceEpoch();
}

} // namespace

QDateTime Ledger::systemNow() {
    // UTC: the same instant as local time, without a time-zone lookup on every write.
    return QDateTime::currentDateTimeUtc();
}

Ledger::Ledger(LedgerDatabase& db, Clock clock) : m_db(db), m_clock(std::move(clock)) {
    const auto* function = m_clock.target<QDateTime (*)()>();
    m_systemClock = function != nullptr && *function == &Ledger::systemNow;
}

Ledger::~Ledger() = default;

qint64 Ledger::nowMs() const {
    // The system clock read directly: a write asks for the time several times, and building a QDateTime for it
    // costs more than the read.
    if (m_systemClock) {
        return QDateTime::currentMSecsSinceEpoch();
    }
    return m_clock().toUTC().toMSecsSinceEpoch();
}

ChangeLog& Ledger::changes() {
    if (!m_changes) {
        m_changes = std::make_shared<ChangeLog>(m_db, [this] { return nowMs(); });
    }
    return *m_changes;
}

void Ledger::audit(Actor actor, const QString& action, const QString& targetType, const QString& targetId,
                   const AuditOptions& options) {
    m_db.execute(kInsertAudit,
                 {Ulid::next(), nowMs(), dbName(actor), action, targetType, targetId, jsonOrNullParam(options.before),
                  jsonOrNullParam(options.after), dbOpt(options.draftId), dbOpt(options.modelUsed),
                  dbOpt(options.interpreter), qint64(options.confirmed ? 1 : 0)});
}

std::optional<Account> Ledger::account(const QString& id) {
    if (m_batchReads) {
        if (const auto found = m_batchReads->accounts.constFind(id); found != m_batchReads->accounts.constEnd()) {
            return *found;
        }
    }
    const QList<DbRow> rows = m_db.select(kSelectAccount, {id});
    std::optional<Account> found = rows.isEmpty() ? std::nullopt : std::optional(Account::fromRow(rows.first()));
    if (m_batchReads) {
        m_batchReads->accounts.insert(id, found);
    }
    return found;
}

Account Ledger::getAccount(const QString& id) {
    auto found = account(id);
    if (!found) {
        throw NotFoundException(LedgerText::account, id);
    }
    return std::move(*found);
}

std::optional<Category> Ledger::category(const QString& id) {
    if (m_batchReads) {
        if (const auto found = m_batchReads->categories.constFind(id); found != m_batchReads->categories.constEnd()) {
            return *found;
        }
    }
    const QList<DbRow> rows = m_db.select(kSelectCategory, {id});
    std::optional<Category> found = rows.isEmpty() ? std::nullopt : std::optional(Category::fromRow(rows.first()));
    if (m_batchReads) {
        m_batchReads->categories.insert(id, found);
    }
    return found;
}

std::optional<Transaction> Ledger::transaction(const QString& id) {
    static const QString kSelectTransaction =
        u"SELECT "_s + Transaction::selectColumns() + u" FROM transactions t WHERE t.id = ?"_s;
    std::optional<Transaction> found;
    m_db.forEachRow(kSelectTransaction, {id}, [&found](const DbCursor& row) { found = Transaction::fromCursor(row); });
    if (found) {
        found->postings = postingsOf(id);
    }
    return found;
}

QList<Posting> Ledger::postingsOf(const QString& transactionId) {
    static const QString kSelectPostings =
        u"SELECT "_s + Posting::selectColumns() + u" FROM postings leg WHERE leg.transaction_id = ?"_s + kPostingOrder;
    QList<Posting> postings;
    m_db.forEachRow(kSelectPostings, {transactionId},
                    [&postings](const DbCursor& row) { postings.append(Posting::fromCursor(row)); });
    return postings;
}

QList<Account> Ledger::listAccounts(bool includeArchived) {
    QList<Account> accounts;
    for (const DbRow& row : m_db.select(includeArchived ? kListAccounts : kListActiveAccounts)) {
        accounts.append(Account::fromRow(row));
    }
    return accounts;
}

QList<Category> Ledger::listCategories(std::optional<CategoryKind> kind) {
    const QList<DbRow> rows = kind ? m_db.select(kListCategoriesOfKind, {dbName(*kind)}) : m_db.select(kListCategories);
    QList<Category> categories;
    for (const DbRow& row : rows) {
        categories.append(Category::fromRow(row));
    }
    return categories;
}

QList<Transaction> Ledger::listTransactions(qint64 limit, const TransactionFilter& filter) {
    // Confirmed records are most of the table: the unary + keeps the planner off idx_tx_status, which without
    // statistics it would take for a narrow read, and on the time index. The status index stays open to the rare
    // voided ones.
    QStringList conditions{filter.status == TransactionStatus::confirmed ? u"+t.status = ?"_s : u"t.status = ?"_s};
    DbParams params{dbName(filter.status)};
    if (filter.from) {
        conditions.append(u"t.occurred_at_ms >= ?"_s);
        params.append(instantMillis(*filter.from, u"from"_s));
    }
    if (filter.to) {
        conditions.append(u"t.occurred_at_ms < ?"_s);
        params.append(instantMillis(*filter.to, u"to"_s));
    }
    if (filter.type) {
        conditions.append(u"t.type = ?"_s);
        params.append(dbName(*filter.type));
    }
    if (filter.accountId) {
        conditions.append(u"EXISTS (SELECT 1 FROM postings p WHERE p.transaction_id = t.id AND p.account_id = ?)"_s);
        params.append(*filter.accountId);
    }
    params.append(std::max<qint64>(limit, 0)); // SQLite reads a negative limit as "no limit"

    // Newest event first; for equal event times the later recorded first, and among rows recorded in the same
    // millisecond the later inserted first.
    const QString where = conditions.join(u" AND "_s);
    const QString page = u"SELECT "_s + Transaction::selectColumns() + u" FROM transactions t WHERE "_s + where +
                         u" ORDER BY t.occurred_at_ms DESC, t.created_at DESC, t.rowid DESC LIMIT ?"_s;
    QList<Transaction> rows;
    m_db.forEachRow(page, params, [&rows](const DbCursor& row) { rows.append(Transaction::fromCursor(row)); });
    if (rows.isEmpty()) {
        return rows;
    }
    const QString postingColumns = u"SELECT leg.transaction_id, "_s + Posting::selectColumns();
    if (rows.size() < std::max<qint64>(limit, 0)) {
        // The page holds every matching transaction: their postings are those of the same conditions, read in one
        // join rather than by running the page and its sort again.
        DbParams conditionParams = params;
        conditionParams.removeLast();
        addPostings(rows,
                    postingColumns + u" FROM postings leg JOIN transactions t ON t.id = leg.transaction_id WHERE "_s +
                        where + kPostingOrder,
                    conditionParams);
    } else {
        addPostings(rows,
                    postingColumns + u" FROM postings leg WHERE leg.transaction_id IN (SELECT t.id FROM ("_s + page +
                        u") t)"_s + kPostingOrder,
                    params);
    }
    return rows;
}

qint64 Ledger::countTransactions(TransactionStatus status) {
    static const QString kCount = u"SELECT COUNT(*) AS n FROM transactions WHERE status = ?"_s;
    return rowInt(m_db.select(kCount, {dbName(status)}).first(), u"n"_s);
}

void Ledger::addPostings(QList<Transaction>& rows, const QString& postingsSql, const DbParams& params) {
    QHash<QString, QList<Posting>> byTransaction;
    byTransaction.reserve(rows.size());
    m_db.forEachRow(postingsSql, params, [&byTransaction](const DbCursor& row) {
        byTransaction[row.text(0)].append(Posting::fromCursor(row, 1));
    });
    for (Transaction& t : rows) {
        t.postings = byTransaction.value(t.id);
    }
}

Money Ledger::balance(const QString& accountId) {
    const Account a = getAccount(accountId);
    const qint64 sum = rowInt(m_db.select(kConfirmedSum, {accountId}).first(), u"s"_s);
    const auto total = checkedAdd(a.initialBalanceMinor, sum);
    if (!total) {
        throw StateError(kBalanceOutOfRange + accountId);
    }
    return Money(*total, a.currency);
}

QList<std::pair<QString, Money>> Ledger::balances() {
    QList<std::pair<QString, Money>> result;
    for (const DbRow& row : m_db.select(kActiveAccountsWithSums)) {
        const Account a = Account::fromRow(row);
        const auto total = checkedAdd(a.initialBalanceMinor, rowInt(row, u"s"_s));
        if (!total) {
            throw StateError(kBalanceOutOfRange + a.id);
        }
        result.append({a.id, Money(*total, a.currency)});
    }
    return result;
}

QList<AuditEntry> Ledger::auditLog() {
    QList<AuditEntry> entries;
    for (const DbRow& row : m_db.select(kAuditLog, {kAuditLogLimit})) {
        entries.append(AuditEntry::fromRow(row));
    }
    return entries;
}

} // namespace tavrin
