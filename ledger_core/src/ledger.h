#pragma once

#include "common/json.h"
#include "ledger_core/audit_actions.h"
#include "ledger_core/change_log.h"
#include "ledger_core/db/ledger_database.h"
#include "ledger_core/ledger_texts.h"
#include "ledger_core/models/account.h"
#include "ledger_core/models/audit_entry.h"
#include "ledger_core/models/category.h"
#include "ledger_core/models/draft.h"
#include "ledger_core/models/enums.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/transaction.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tavrin {

class MemoryStore;
class RecurringStore;
class BudgetStore;
struct ValidatedTransaction;

// A row limit that means "all rows" to the list reads.
inline constexpr qint64 kAllRows = qint64(1) << 30;
// The number of rows auditLog and listDrafts return at most.
inline constexpr qint64 kAuditLogLimit = 200;
inline constexpr qint64 kDraftListLimit = 200;

// The named options of Ledger::audit. after and before are JSON documents (stored as their JSON text), absent as
// null; a text dumped once can be shared with the other rows that store the same document.
struct AuditOptions {
    std::optional<JsonText> after = std::nullopt;
    std::optional<JsonText> before = std::nullopt;
    bool confirmed = false;
    std::optional<QString> draftId = std::nullopt;
    std::optional<QString> interpreter = std::nullopt;
    std::optional<QString> modelUsed = std::nullopt;
};

// The filters of Ledger::listTransactions. from is inclusive, to exclusive; accountId matches either leg.
struct TransactionFilter {
    TransactionStatus status = TransactionStatus::confirmed;
    std::optional<QDateTime> from = std::nullopt;
    std::optional<QDateTime> to = std::nullopt;
    std::optional<TransactionType> type = std::nullopt;
    std::optional<QString> accountId = std::nullopt;
};

// The one facade over the ledger database: reads, account and category edits, drafts and transaction writes,
// and the stores that hang off it. Synchronous; use it from one thread only.
class Ledger {
public:
    using Clock = std::function<QDateTime()>;

    // The platform's current time.
    static QDateTime systemNow();

    explicit Ledger(LedgerDatabase& db, Clock clock = &Ledger::systemNow);
    ~Ledger();
    Ledger(const Ledger&) = delete;
    Ledger& operator=(const Ledger&) = delete;

    LedgerDatabase& db() noexcept { return m_db; }
    const Clock& clock() const noexcept { return m_clock; }
    // The clock's current time in UTC milliseconds since the epoch. Every time the ledger and its stores write
    // comes from here.
    qint64 nowMs() const;

    // The ledger's stores, each made on first use and kept for the ledger's life. memory(), recurring() and
    // budgets() are defined beside their stores.
    ChangeLog& changes();
    MemoryStore& memory();
    RecurringStore& recurring();
    BudgetStore& budgets();

    // Writes one audit_log row at nowMs(). Runs inside the caller's transaction scope.
    void audit(Actor actor, const QString& action, const QString& targetType, const QString& targetId,
               const AuditOptions& options = {});

    // ---- Reads (no transaction scope) ----

    std::optional<Account> account(const QString& id);
    // NotFoundException "account" when missing.
    Account getAccount(const QString& id);
    std::optional<Category> category(const QString& id);
    // The transaction with its postings.
    std::optional<Transaction> transaction(const QString& id);
    // A transaction's postings, negative legs first.
    QList<Posting> postingsOf(const QString& transactionId);
    // Ordered by sort order, then creation time, then insertion.
    QList<Account> listAccounts(bool includeArchived = false);
    // Ordered by sort order, then name, then insertion.
    QList<Category> listCategories(std::optional<CategoryKind> kind = std::nullopt);
    // Newest event first; for equal event times the later recorded first. kAllRows for everything.
    QList<Transaction> listTransactions(qint64 limit, const TransactionFilter& filter = {});
    // How many transactions have the status, in one COUNT query (no rows are read).
    qint64 countTransactions(TransactionStatus status = TransactionStatus::confirmed);
    // Initial balance plus the confirmed postings; NotFoundException "account" when missing.
    Money balance(const QString& accountId);
    // The balance of every non-archived account, in listAccounts order.
    QList<std::pair<QString, Money>> balances();
    // The newest kAuditLogLimit rows, newest first.
    QList<AuditEntry> auditLog();
    // What confirmed refunds of the expense have already refunded, leaving out the transaction excludingId.
    qint64 refundedMinorRaw(const QString& expenseId, const std::optional<QString>& excludingId = std::nullopt);

    // ---- Accounts and categories (checks first, then one transaction scope with audit and change rows) ----

    Account createAccount(const QString& currency, const QString& name, AccountType type,
                          const std::optional<QString>& id = std::nullopt, qint64 initialBalanceMinor = 0);
    // Currency, institution, icon and sort order are kept.
    Account updateAccount(const QString& id, qint64 initialBalanceMinor, const QString& name, AccountType type);
    void archiveAccount(const QString& id);
    void unarchiveAccount(const QString& id);
    Category createCategory(CategoryKind kind, const QString& name, const std::optional<QString>& parentId);
    // The parent: none when clearParent is set, else parentId when given, else the current one.
    Category updateCategory(const QString& id, bool clearParent, const QString& name,
                            const std::optional<QString>& parentId);
    void deleteCategory(const QString& id);
    // Inserts the missing built-in categories, leaving existing rows as they are. Writes no audit or change row.
    void seedDefaultCategories();

    // ---- Drafts and transaction writes (ledger_drafts.cpp) ----

    // Stores the inputs as pending drafts of one new group, in input order, leaving out dropped duplicates.
    QList<Draft> propose(const QList<DraftInput>& inputs, Source source, Actor actor = Actor::interpreter,
                         const std::optional<QString>& interpreter = std::nullopt,
                         const std::optional<QString>& modelUsed = std::nullopt);
    // Commits one draft with the edits laid over its payload; the transaction made, changed or voided.
    Transaction commit(const QString& draftId, const std::optional<Json>& edits = std::nullopt);
    // Commits every draft of the group that is not dismissed, oldest first; all or nothing.
    QList<Transaction> commitGroup(const QString& groupId);
    void dismiss(const QString& draftId);
    // The kDraftListLimit newest drafts matching the given filters.
    QList<Draft> listDrafts(std::optional<DraftStatus> status = std::nullopt,
                            const std::optional<QString>& groupId = std::nullopt);
    // NotFoundException "draft" when missing.
    Draft getDraft(const QString& id);
    // NotFoundException "transaction" when missing.
    Transaction getTransaction(const QString& id);

private:
    // Steps of the draft operations (ledger_drafts.cpp).
    // The id of a confirmed transaction or of a pending or committed draft with this fingerprint.
    std::optional<QString> findByFingerprint(const QString& fingerprint);
    // The fields of an input that still need the user's attention.
    QStringList draftProblems(const DraftInput& input);
    // Commits a draft read inside the caller's transaction scope.
    Transaction commitDraft(const Draft& draft, const std::optional<Json>& edits);
    Transaction createTransaction(const Json& payload, const Draft& draft);
    Transaction updateTransaction(const QString& transactionId, const Json& patch, const Draft& draft);
    Transaction voidTransaction(const QString& transactionId, const QString& reason, const Draft& draft);
    // The postings written, in the order they read back.
    QList<Posting> insertPostings(const QString& transactionId, const ValidatedTransaction& validated);

    // Gives each transaction its postings, read by a query whose columns are the transaction id and then
    // Posting::selectColumns().
    void addPostings(QList<Transaction>& rows, const QString& postingsSql, const DbParams& params);

    LedgerDatabase& m_db;
    Clock m_clock;
    bool m_systemClock = false; // m_clock is systemNow
    std::shared_ptr<ChangeLog> m_changes;
    std::shared_ptr<MemoryStore> m_memory;
    std::shared_ptr<RecurringStore> m_recurring;
    std::shared_ptr<BudgetStore> m_budgets;

    // The accounts and categories read during one propose or commitGroup call, which writes neither: a large group
    // reads each of them once. Set only while such a call runs.
    struct BatchReads {
        QHash<QString, std::optional<Account>> accounts;
        QHash<QString, std::optional<Category>> categories;
    };
    std::optional<BatchReads> m_batchReads;
    // Keeps m_batchReads for the call that set it up; a nested call shares it.
    auto batchReadsScope();
};

} // namespace tavrin
