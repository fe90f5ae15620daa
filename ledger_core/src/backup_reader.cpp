#include "ledger_core/backup_reader.h"

#include "common/errors.h"
#include "common/numbers.h"
#include "ledger_core/audit_actions.h"
#include "ledger_core/budget_store.h"
#include "ledger_core/change_log.h"
#include "ledger_core/create_payload.h"
#include "ledger_core/integrity_check.h"
#include "ledger_core/ledger.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/ledger_exception.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/occurred_at.h"
#include "ledger_core/models/ulid.h"
#include "ledger_core/recurring_store.h"

#include <QHash>
#include <QList>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Emptied by a restore, in this order; audit_log, sync_state and schema_migrations stay.
const QStringList kRestoredTables{u"postings"_s, u"transactions"_s, u"drafts"_s,     u"events"_s,   u"memory_map"_s,
                                  u"budgets"_s,  u"recurring"_s,    u"categories"_s, u"accounts"_s, u"changes"_s};
const QString kDeleteFrom = u"DELETE FROM "_s;
// Deleting a transaction makes SQLite look for transactions whose refund_of_id names it; without an index on that
// column each look is a scan of the table and emptying it costs time in the square of its rows (minutes for
// 100,000). The restore builds the index for the delete and drops it again in the same transaction, so the stored
// schema stays exactly as it is.
const QString kCreateRefundIndex = u"CREATE INDEX restore_refund_of ON transactions(refund_of_id)"_s;
const QString kDropRefundIndex = u"DROP INDEX restore_refund_of"_s;

const QString kInsertCategory =
    u"INSERT INTO categories(id,parent_id,kind,name,icon,is_default,sort_order) VALUES (?,?,?,?,?,?,?)"_s;
const QString kInsertAccount =
    u"INSERT INTO accounts(id,name,type,currency,initial_balance_minor,institution,icon,is_archived,sort_order,"
    "created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)"_s;
const QString kInsertTransaction =
    u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,category_id,tags,"
    "source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,created_at,updated_at) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"_s;
const QString kInsertPosting = u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)"_s;
const QString kInsertMemory =
    u"INSERT OR REPLACE INTO memory_map(key,kind,category_id,account_id,hits,corrections,source,updated_at) "
    "VALUES (?,?,?,?,?,?,?,?)"_s;
const QString kInsertRecurring =
    u"INSERT INTO recurring(id,name,template,frequency,interval,next_due,reminder_days_before,auto_create,"
    "is_active,last_generated,created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"_s;
const QString kInsertBudget =
    u"INSERT INTO budgets(id,name,category_id,amount_minor,currency,period,start_date,end_date,alert_threshold,"
    "is_active,created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"_s;
const QString kDeferForeignKeys = u"PRAGMA defer_foreign_keys = ON"_s;

// Keys of the restore's audit row.
const char* const kAfterTransactions = "transactions";
const char* const kAfterAccounts = "accounts";

// Wrong kinds of values in a backup element: "<where> must be <what>, got <kind>".
const QString kMustBe = u" must be "_s;
const QString kGot = u", got "_s;
const QString kAText = u"a text"_s;
const QString kAnInteger = u"an integer"_s;
const QString kANumber = u"a number"_s;
const QString kAnObject = u"an object"_s;
const QString kAList = u"a list"_s;
const QString kAListOfTexts = u"a list of texts"_s;
const QString kVersionWhat = u"version"_s;

const Json& nullJson() {
    static const Json null;
    return null;
}

const Json& emptyList() {
    static const Json list = Json::array();
    return list;
}

std::string key(const QString& k) {
    return toStd(k);
}

// The entries of one backup element, read with the kinds the tables need. Messages name the element by list and
// index ("transactions[3].currency") so that a user can find it in the file.
class ElementReader {
public:
    ElementReader(const Json& element, QString where) : m_element(element), m_where(std::move(where)) {}

    const Json& value(const char* k) const {
        const auto it = m_element.find(k);
        return it == m_element.end() ? nullJson() : *it;
    }
    QString where(const char* k) const { return m_where + u'.' + QLatin1String(k); }
    const QString& where() const { return m_where; }

    QString text(const char* k) const {
        const Json& v = value(k);
        if (!v.is_string()) {
            wrongKind(k, kAText, v);
        }
        return fromStd(v.get<std::string>());
    }
    std::optional<QString> optText(const char* k) const {
        if (value(k).is_null()) {
            return std::nullopt;
        }
        return text(k);
    }
    qint64 integer(const char* k, std::optional<qint64> fallback = std::nullopt) const {
        const Json& v = value(k);
        if (v.is_null() && fallback) {
            return *fallback;
        }
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
                return static_cast<qint64>(u);
            }
        } else if (v.is_number_integer()) {
            return v.get<std::int64_t>();
        }
        wrongKind(k, kAnInteger, v);
    }
    // An amount in minor units, at most kMaxAmountMinor either way.
    qint64 amount(const char* k, std::optional<qint64> fallback = std::nullopt) const {
        const qint64 v = integer(k, fallback);
        if (v > kMaxAmountMinor || v < -kMaxAmountMinor) {
            throw FormatError(BackupText::invalidContent + where(k) + BackupText::amountTooLarge + QString::number(v));
        }
        return v;
    }
    std::optional<double> optReal(const char* k) const {
        const Json& v = value(k);
        if (v.is_null()) {
            return std::nullopt;
        }
        if (!v.is_number()) {
            wrongKind(k, kANumber, v);
        }
        return v.get<double>();
    }
    // 1 only for the JSON true.
    qint64 trueAsOne(const char* k) const {
        const Json& v = value(k);
        return v.is_boolean() && v.get<bool>() ? 1 : 0;
    }
    // 0 only for the JSON false.
    qint64 falseAsZero(const char* k) const {
        const Json& v = value(k);
        return v.is_boolean() && !v.get<bool>() ? 0 : 1;
    }
    // A stored name of the enumeration, or the fallback's when the entry is absent or null.
    template <typename E> QString storedName(const char* k, std::optional<E> fallback = std::nullopt) const {
        const Json& v = value(k);
        if (v.is_null() && fallback) {
            return dbName(*fallback);
        }
        if (v.is_string()) {
            const QString name = fromStd(v.get<std::string>());
            for (E e : enumValues<E>()) {
                if (dbName(e) == name) {
                    return name;
                }
            }
        }
        unknownValue(k, v);
    }
    QString currency(const char* k) const {
        const Json& v = value(k);
        if (v.is_string()) {
            const QString code = fromStd(v.get<std::string>());
            if (Currency::isKnown(code)) {
                return code;
            }
        }
        unknownValue(k, v);
    }
    // JSON text of a list of texts; an empty list when absent or null.
    QString textListJson(const char* k) const {
        const Json& v = value(k);
        if (v.is_null()) {
            return u"[]"_s;
        }
        if (!v.is_array()) {
            wrongKind(k, kAListOfTexts, v);
        }
        for (const Json& item : v) {
            if (!item.is_string()) {
                wrongKind(k, kAListOfTexts, item);
            }
        }
        return dumpJson(v);
    }
    // JSON text of a map; an empty map when absent or null.
    QString mapJson(const char* k) const {
        const Json& v = value(k);
        if (v.is_null()) {
            return u"{}"_s;
        }
        if (!v.is_object()) {
            wrongKind(k, kAnObject, v);
        }
        return dumpJson(v);
    }
    // ISO 8601 text as UTC milliseconds; none when absent or not a readable date-time.
    std::optional<qint64> isoMillis(const char* k) const {
        const Json& v = value(k);
        if (!v.is_string()) {
            return std::nullopt;
        }
        try {
            return parseIsoMillis(fromStd(v.get<std::string>()));
        } catch (const Error&) {
            return std::nullopt;
        }
    }

private:
    [[noreturn]] void wrongKind(const char* k, const QString& what, const Json& v) const {
        throw TypeError(where(k) + kMustBe + what + kGot + jsonKindName(v));
    }
    [[noreturn]] void unknownValue(const char* k, const Json& v) const {
        const QString shown = v.is_string() ? fromStd(v.get<std::string>()) : dumpJson(v);
        throw FormatError(BackupText::invalidContent + where(k) + BackupText::unknownValue + shown);
    }

    const Json& m_element;
    QString m_where;
};

QString elementWhere(const QString& list, qsizetype index) {
    return list + u'[' + QString::number(index) + u']';
}

struct RestoredCategory {
    QString id;
    std::optional<QString> parentId;
    QString kind;
    QString name;
    std::optional<QString> icon;
    qint64 isDefault = 0;
    qint64 sortOrder = 0;
};

struct RestoredAccount {
    QString id;
    QString name;
    QString type;
    QString currency;
    qint64 initialBalanceMinor = 0;
    std::optional<QString> institution;
    std::optional<QString> icon;
    qint64 isArchived = 0;
    qint64 sortOrder = 0;
};

struct RestoredPosting {
    std::optional<QString> id; // a new one when the backup has none
    QString accountId;
    qint64 amountMinor = 0;
};

struct RestoredTransaction {
    QString id;
    QString type;
    OccurredAt occurredAt;
    QString currency;
    std::optional<QString> merchant;
    std::optional<QString> description;
    std::optional<QString> categoryId;
    QString tags;
    QString source;
    QString status;
    std::optional<double> confidence;
    std::optional<QString> refundOfId;
    std::optional<QString> recurringId;
    std::optional<QString> eventFingerprint;
    QString metadata;
    std::optional<qint64> createdAt; // the time of the restore when none
    std::optional<qint64> updatedAt;
    QList<RestoredPosting> postings;
};

struct RestoredMemory {
    QString key;
    QString kind;
    std::optional<QString> categoryId;
    std::optional<QString> accountId;
    qint64 hits = 1;
    qint64 corrections = 0;
    QString source;
};

// Everything a restore writes, read and checked before the first write.
struct RestorePlan {
    // The insertion orders: parents before the categories that name them, refunded transactions before their
    // refunds.
    QList<qsizetype> categoryOrder;
    QList<qsizetype> transactionOrder;
    QList<RestoredCategory> categories;
    QList<RestoredAccount> accounts;
    QList<RestoredTransaction> transactions;
    QList<RestoredMemory> memory;
    QList<Recurring> recurring;
    QList<Budget> budgets;
};

RestoredCategory readCategory(const ElementReader& r) {
    RestoredCategory c;
    c.id = r.text("id");
    c.parentId = r.optText("parent_id");
    c.kind = r.storedName<CategoryKind>("kind");
    c.name = r.text("name");
    c.icon = r.optText("icon");
    c.isDefault = r.trueAsOne("is_default");
    c.sortOrder = r.integer("sort_order", 0);
    return c;
}

RestoredAccount readAccount(const ElementReader& r) {
    RestoredAccount a;
    a.id = r.text("id");
    a.name = r.text("name");
    a.type = r.storedName<AccountType>("type");
    a.currency = r.currency("currency");
    a.initialBalanceMinor = r.amount("initial_balance_minor", 0);
    a.institution = r.optText("institution");
    a.icon = r.optText("icon");
    a.isArchived = r.trueAsOne("is_archived");
    a.sortOrder = r.integer("sort_order", 0);
    return a;
}

RestoredTransaction readTransaction(const ElementReader& r) {
    RestoredTransaction t;
    t.id = r.text("id");
    t.type = r.storedName<TransactionType>("type");
    t.occurredAt = OccurredAt::parse(r.text("occurred_at")); // the offset is required
    t.currency = r.currency("currency");
    t.merchant = r.optText("merchant");
    t.description = r.optText("description");
    t.categoryId = r.optText("category_id");
    t.tags = r.textListJson("tags");
    t.source = r.storedName<Source>("source", Source::import_);
    t.status = r.storedName<TransactionStatus>("status", TransactionStatus::confirmed);
    t.confidence = r.optReal("confidence");
    t.refundOfId = r.optText("refund_of_id");
    t.recurringId = r.optText("recurring_id");
    t.eventFingerprint = r.optText("event_fingerprint");
    t.metadata = r.mapJson("metadata");
    t.createdAt = r.isoMillis("created_at");
    t.updatedAt = r.isoMillis("updated_at");

    const Json& postings = r.value("postings");
    if (!postings.is_null() && !postings.is_array()) {
        throw TypeError(r.where("postings") + kMustBe + kAList + kGot + jsonKindName(postings));
    }
    if (postings.is_null() || postings.empty()) {
        throw ValidationException(BackupText::fieldPostings,
                                  BackupText::noPostingsPrefix + t.id + BackupText::noPostingsSuffix);
    }
    qsizetype index = 0;
    for (const Json& posting : postings) {
        const QString where = elementWhere(r.where("postings"), index++);
        if (!posting.is_object()) {
            throw TypeError(where + kMustBe + kAnObject + kGot + jsonKindName(posting));
        }
        const ElementReader p(posting, where);
        t.postings.append({p.optText("id"), p.text("account_id"), p.amount("amount_minor")});
    }
    return t;
}

RestoredMemory readMemory(const ElementReader& r) {
    RestoredMemory m;
    m.key = r.text("key");
    m.kind = r.text("kind");
    m.categoryId = r.optText("category_id");
    m.accountId = r.optText("account_id");
    m.hits = r.integer("hits", 1);
    m.corrections = r.integer("corrections", 0);
    m.source = r.value("source").is_null() ? MemorySource::confirmed : r.text("source");
    return m;
}

// The record readers of budgets and recurring rules, with the element named in their type errors.
template <typename F> auto withWhere(const ElementReader& r, F&& read) {
    try {
        return read();
    } catch (const TypeError& e) {
        throw TypeError(r.where() + u": "_s + e.message());
    }
}

Recurring readRecurring(const ElementReader& r, const Json& element) {
    r.storedName<Frequency>("frequency");
    return withWhere(r, [&] { return Recurring::fromJson(element); });
}

Budget readBudget(const ElementReader& r, const Json& element) {
    r.storedName<BudgetPeriod>("period");
    r.currency("currency");
    return withWhere(r, [&] { return BudgetStore::fromJson(element); });
}

template <typename T, typename Read> QList<T> readList(const Json& list, const QString& name, Read&& read) {
    QList<T> out;
    out.reserve(static_cast<qsizetype>(list.size()));
    qsizetype index = 0;
    for (const Json& element : list) {
        const ElementReader reader(element, elementWhere(name, index++));
        out.append(read(reader, element));
    }
    return out;
}

// Indexes of `items` in an order where an item comes after the item its dependency names, when that one is in the
// list too; otherwise the list's own order. A loop of dependencies (a category that is its own ancestor, a refund
// chain that comes back to where it began) is a FormatError naming it: such rows would pass the deferred foreign
// keys but leave the ledger unable to walk its category tree or its refunds.
template <typename T, typename Id, typename Dependency>
QList<qsizetype> dependencyOrder(const QList<T>& items, Id&& idOf, Dependency&& dependencyOf, const QString& loop) {
    QHash<QString, qsizetype> indexOf;
    indexOf.reserve(items.size());
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        indexOf.insert(idOf(items[i]), i); // the first element of an id wins
    }
    enum class State : char { unvisited, visiting, done };
    QList<State> state(items.size(), State::unvisited);
    QList<qsizetype> order;
    order.reserve(items.size());
    QList<qsizetype> chain;
    for (qsizetype i = 0; i < items.size(); ++i) {
        chain.clear();
        qsizetype j = i;
        while (j >= 0 && state[j] == State::unvisited) {
            state[j] = State::visiting;
            chain.append(j);
            const std::optional<QString> dependency = dependencyOf(items[j]);
            j = dependency ? indexOf.value(*dependency, -1) : -1;
        }
        if (j >= 0 && state[j] == State::visiting) {
            QStringList ids;
            for (qsizetype k = chain.indexOf(j); k < chain.size(); ++k) {
                ids.append(idOf(items[chain[k]]));
            }
            ids.append(idOf(items[j]));
            throw FormatError(BackupText::invalidContent + loop + ids.join(BackupText::loopArrow));
        }
        for (qsizetype k = chain.size() - 1; k >= 0; --k) {
            order.append(chain[k]);
            state[chain[k]] = State::done;
        }
    }
    return order;
}

// A list of maps; absent (null) counts as empty. TypeError for anything else.
const Json& listOfMaps(const Json& value, const QString& name) {
    if (value.is_null()) {
        return emptyList();
    }
    if (!value.is_array()) {
        throw TypeError(name + BackupText::notListOfMaps);
    }
    for (const Json& element : value) {
        if (!element.is_object()) {
            throw TypeError(name + BackupText::notListOfMaps);
        }
    }
    return value;
}

const Json& listOf(const Json& document, const QString& name) {
    const auto it = document.find(key(name));
    return it == document.end() ? emptyList() : listOfMaps(*it, name);
}

void checkVersion(const Json& document) {
    const auto it = document.find(key(BackupKey::version));
    if (it == document.end() || it->is_null()) {
        return; // counts as 0
    }
    const Json& v = *it;
    std::optional<qint64> version;
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            version = static_cast<qint64>(u);
        }
    } else if (v.is_number_integer()) {
        version = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        version = truncateToInt64(v.get<double>());
    } else {
        throw TypeError(kVersionWhat + kMustBe + kANumber + kGot + jsonKindName(v));
    }
    if (version && *version <= kBackupVersion) {
        return;
    }
    const QString shown = version ? QString::number(*version) : dumpJson(v);
    throw FormatError(BackupText::versionPrefix + shown + BackupText::versionTooNew);
}

RestorePlan readPlan(const Json& accounts, const Json& budgets, const Json& categories, const Json& memory,
                     const Json& recurring, const Json& transactions) {
    RestorePlan plan;
    plan.categories = readList<RestoredCategory>(categories, BackupKey::categories,
                                                 [](const ElementReader& r, const Json&) { return readCategory(r); });
    plan.accounts = readList<RestoredAccount>(accounts, BackupKey::accounts,
                                              [](const ElementReader& r, const Json&) { return readAccount(r); });
    plan.transactions = readList<RestoredTransaction>(
        transactions, BackupKey::transactions, [](const ElementReader& r, const Json&) { return readTransaction(r); });
    plan.memory = readList<RestoredMemory>(memory, BackupKey::memory,
                                           [](const ElementReader& r, const Json&) { return readMemory(r); });
    plan.recurring = readList<Recurring>(recurring, BackupKey::recurring, readRecurring);
    plan.budgets = readList<Budget>(budgets, BackupKey::budgets, readBudget);
    return plan;
}

// Every account's balance (initial balance plus the postings of confirmed transactions) must fit in the minor
// units, or every later balance read of the ledger would fail.
void refuseBalanceOverflow(const RestorePlan& plan) {
    QHash<QString, qint64> balances;
    for (const RestoredAccount& a : plan.accounts) {
        balances.insert(a.id, a.initialBalanceMinor);
    }
    const QString confirmed = dbName(TransactionStatus::confirmed);
    for (const RestoredTransaction& t : plan.transactions) {
        if (t.status != confirmed) {
            continue;
        }
        for (const RestoredPosting& p : t.postings) {
            qint64& balance = balances[p.accountId];
            const std::optional<qint64> sum = checkedAdd(balance, p.amountMinor);
            if (!sum) {
                throw FormatError(BackupText::invalidContent + BackupText::balanceOutOfRange + p.accountId);
            }
            balance = *sum;
        }
    }
}

// What the rows say together, checked before anything is written: the insertion orders (refusing loops) and the
// balances.
void checkPlan(RestorePlan& plan) {
    plan.categoryOrder = dependencyOrder(
        plan.categories, [](const RestoredCategory& c) { return c.id; },
        [](const RestoredCategory& c) { return c.parentId; }, BackupText::categoryLoop);
    plan.transactionOrder = dependencyOrder(
        plan.transactions, [](const RestoredTransaction& t) { return t.id; },
        [](const RestoredTransaction& t) { return t.refundOfId; }, BackupText::refundLoop);
    refuseBalanceOverflow(plan);
}

// The steps of writing a plan, in the order a restore runs them inside its one transaction.

// Empties the restored tables; the audit history, the sync state and the migrations stay.
void emptyTables(LedgerDatabase& db) {
    db.execute(kCreateRefundIndex);
    for (const QString& table : kRestoredTables) {
        db.execute(kDeleteFrom + table);
    }
    db.execute(kDropRefundIndex);
}

// Parents before the categories that name them.
void insertCategories(LedgerDatabase& db, const RestorePlan& plan) {
    for (const qsizetype i : plan.categoryOrder) {
        const RestoredCategory& c = plan.categories[i];
        db.execute(kInsertCategory, {c.id, dbOpt(c.parentId), c.kind, c.name, dbOpt(c.icon), c.isDefault, c.sortOrder});
    }
}

void insertAccounts(LedgerDatabase& db, const QList<RestoredAccount>& accounts, qint64 now) {
    for (const RestoredAccount& a : accounts) {
        db.execute(kInsertAccount, {a.id, a.name, a.type, a.currency, a.initialBalanceMinor, dbOpt(a.institution),
                                    dbOpt(a.icon), a.isArchived, a.sortOrder, now, now});
    }
}

// Refunded transactions before their refunds; returns the number of transactions.
qint64 insertTransactions(LedgerDatabase& db, const RestorePlan& plan, qint64 now) {
    qint64 count = 0;
    for (const qsizetype i : plan.transactionOrder) {
        const RestoredTransaction& t = plan.transactions[i];
        db.execute(kInsertTransaction,
                   {t.id, t.type, t.occurredAt.millis(), t.occurredAt.offsetMinutes(), t.currency, dbOpt(t.merchant),
                    dbOpt(t.description), dbOpt(t.categoryId), t.tags, t.source, t.status, dbOpt(t.confidence),
                    dbOpt(t.refundOfId), dbOpt(t.recurringId), dbOpt(t.eventFingerprint), t.metadata,
                    t.createdAt.value_or(now), t.updatedAt.value_or(now)});
        for (const RestoredPosting& p : t.postings) {
            db.execute(kInsertPosting, {p.id.value_or(Ulid::next()), t.id, p.accountId, p.amountMinor});
        }
        ++count;
    }
    return count;
}

void insertMemory(LedgerDatabase& db, const QList<RestoredMemory>& memory, qint64 now) {
    for (const RestoredMemory& m : memory) {
        db.execute(kInsertMemory,
                   {m.key, m.kind, dbOpt(m.categoryId), dbOpt(m.accountId), m.hits, m.corrections, m.source, now});
    }
}

void insertRecurring(LedgerDatabase& db, const QList<Recurring>& recurring, qint64 now) {
    for (const Recurring& r : recurring) {
        db.execute(kInsertRecurring, {r.id, r.name, dumpJson(r.template_), dbName(r.frequency), r.interval, r.nextDue,
                                      r.reminderDaysBefore, qint64(r.autoCreate ? 1 : 0), qint64(r.isActive ? 1 : 0),
                                      dbOpt(r.lastGenerated), now, now});
    }
}

void insertBudgets(LedgerDatabase& db, const QList<Budget>& budgets, qint64 now) {
    for (const Budget& b : budgets) {
        db.execute(kInsertBudget,
                   {b.id, b.name, dbOpt(b.categoryId), b.amountMinor, b.currency, dbName(b.period), b.startDate,
                    dbOpt(b.endDate), b.alertThreshold, qint64(b.isActive ? 1 : 0), now, now});
    }
}

void auditRestore(Ledger& ledger, qint64 transactionCount, qsizetype accountCount) {
    AuditOptions audit;
    audit.after = Json{{kAfterTransactions, transactionCount}, {kAfterAccounts, accountCount}};
    audit.confirmed = true;
    ledger.audit(Actor::user, AuditAction::ledgerRestore, AuditTarget::ledger, AuditTarget::allTargets, audit);
}

// ValidationException "integrity" with the first issue; the confirmed transactions when there is
// none.
QList<Transaction> checkRestoredIntegrity(Ledger& ledger) {
    QList<Transaction> confirmed = transactionsWithStatus(ledger, TransactionStatus::confirmed);
    const QStringList issues = integrityIssues(confirmed, accountCurrencies(ledger));
    if (!issues.isEmpty()) {
        throw ValidationException(BackupText::fieldIntegrity, issues.first());
    }
    return confirmed;
}

// Everything restored is this device's state now: a sync pushes it.
void recordRestoredChanges(Ledger& ledger, const QList<Transaction>& confirmed) {
    ChangeLog& changes = ledger.changes();
    for (const Account& a : ledger.listAccounts(true)) {
        changes.record(ChangeEntity::account, a.id, a.toJson());
    }
    for (const Category& c : ledger.listCategories()) {
        if (!c.isDefault) {
            changes.record(ChangeEntity::category, c.id, c.toJson());
        }
    }
    for (const Transaction& t : confirmed) {
        changes.record(ChangeEntity::transaction, t.id, t.toJson());
    }
    for (const Transaction& t : transactionsWithStatus(ledger, TransactionStatus::void_)) {
        changes.record(ChangeEntity::transaction, t.id, t.toJson());
    }
    for (const MemoryEntry& m : ledger.memory().all(kAllRows)) {
        changes.record(ChangeEntity::memory, m.key, m.toJson());
    }
    for (const Recurring& r : ledger.recurring().list(false)) {
        changes.record(ChangeEntity::recurring, r.id, r.toJson());
    }
    for (const Budget& b : ledger.budgets().list(false)) {
        changes.record(ChangeEntity::budget, b.id, BudgetStore::toJson(b));
    }
}

qint64 writePlan(Ledger& ledger, const RestorePlan& plan) {
    LedgerDatabase& db = ledger.db();
    // Foreign keys are checked when the transaction commits, so no insertion order of rows that name one another
    // can fail them; a row that names nothing of the backup still fails the restore.
    db.execute(kDeferForeignKeys);
    emptyTables(db);
    const qint64 now = ledger.nowMs();
    insertCategories(db, plan);
    insertAccounts(db, plan.accounts, now);
    const qint64 count = insertTransactions(db, plan, now);
    insertMemory(db, plan.memory, now);
    insertRecurring(db, plan.recurring, now);
    insertBudgets(db, plan.budgets, now);
    auditRestore(ledger, count, plan.accounts.size());
    const QList<Transaction> confirmed = checkRestoredIntegrity(ledger);
    recordRestoredChanges(ledger, confirmed);
    return count;
}

qint64 restoreLists(Ledger& ledger, const Json& accounts, const Json& budgets, const Json& categories,
                    const Json& memory, const Json& recurring, const Json& transactions) {
    RestorePlan plan = readPlan(accounts, budgets, categories, memory, recurring, transactions);
    checkPlan(plan);
    LedgerDatabase& db = ledger.db();
    const qint64 count = db.transaction([&] { return writePlan(ledger, plan); });
    // Fresh statistics keep the planner on the right indexes after replacing every row (outside an enclosing scope).
    db.settleLargeWrite();
    return count;
}

} // namespace

qint64 restoreFromJson(Ledger& ledger, const Json& document) {
    if (!document.is_object()) {
        throw FormatError(BackupText::notBackup);
    }
    const auto format = document.find(key(BackupKey::format));
    if (format == document.end() || !format->is_string() ||
        fromStd(format->get<std::string>()) != BackupText::formatName) {
        throw FormatError(BackupText::notBackup);
    }
    checkVersion(document);
    const Json& accounts = listOf(document, BackupKey::accounts);
    const Json& categories = listOf(document, BackupKey::categories);
    const Json& transactions = listOf(document, BackupKey::transactions);
    const Json& memory = listOf(document, BackupKey::memory);
    const Json& recurring = listOf(document, BackupKey::recurring);
    const Json& budgets = listOf(document, BackupKey::budgets);
    return restoreLists(ledger, accounts, budgets, categories, memory, recurring, transactions);
}

qint64 restoreRaw(Ledger& ledger, const RestoreLists& lists) {
    return restoreLists(
        ledger, listOfMaps(lists.accounts, BackupKey::accounts), listOfMaps(lists.budgets, BackupKey::budgets),
        listOfMaps(lists.categories, BackupKey::categories), listOfMaps(lists.memory, BackupKey::memory),
        listOfMaps(lists.recurring, BackupKey::recurring), listOfMaps(lists.transactions, BackupKey::transactions));
}

} // namespace tavrin
