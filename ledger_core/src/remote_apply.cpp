#include "ledger_core/remote_apply.h"

#include "ledger_core/budget_store.h"
#include "ledger_core/day_text.h"
#include "ledger_core/integrity_check.h"
#include "ledger_core/ledger.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/json_fields.h"
#include "ledger_core/models/money.h"
#include "ledger_core/models/ulid.h"
#include "ledger_core/recurring_store.h"

#include <QSet>

#include <functional>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const QString kUpsertAccount =
    u"INSERT OR REPLACE INTO accounts(id,name,type,currency,initial_balance_minor,institution,icon,is_archived,"
    "sort_order,created_at,updated_at) VALUES (?,?,?,?,?,?,?,?,?,COALESCE((SELECT created_at FROM accounts WHERE "
    "id = ?),?),?)"_s;
const QString kDeleteCategory = u"DELETE FROM categories WHERE id = ?"_s;
const QString kUpsertCategory =
    u"INSERT OR REPLACE INTO categories(id,parent_id,kind,name,icon,is_default,sort_order) VALUES (?,?,?,?,?,?,?)"_s;
const QString kUpsertTransaction =
    u"INSERT OR REPLACE INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,"
    "category_id,tags,source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,created_at,"
    "updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,COALESCE((SELECT created_at FROM transactions WHERE "
    "id = ?),?),?)"_s;
const QString kDeletePostings = u"DELETE FROM postings WHERE transaction_id = ?"_s;
const QString kInsertPosting = u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)"_s;
const QString kAccountHasPostings = u"SELECT 1 AS one FROM postings WHERE account_id = ? LIMIT 1"_s;

// A peer's clock may run ahead a little; a change from further ahead would win every later conflict for ever.
constexpr qint64 kMaxFutureMs = 24 * 60 * 60 * 1000;

// The writes of one change run under a savepoint of their own, so that a statement the database refuses takes
// the change's earlier statements with it while the enclosing transaction goes on.
const QString kSavepoint = u"SAVEPOINT remote_apply"_s;
const QString kRollbackToSavepoint = u"ROLLBACK TO remote_apply"_s;
const QString kReleaseSavepoint = u"RELEASE remote_apply"_s;

// SQLite's primary result codes of a refused write: a constraint (foreign key, NOT NULL, unique) and a datatype
// mismatch. Anything else (busy, I/O, a full disk) says nothing about the change itself.
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteMismatch = 20;

// Stands in for the record times that a pulled transaction carries but that are never read from it: the row keeps
// its own creation time, or takes now.
const char kUnreadTime[] = "1970-01-01T00:00:00.000Z";

// The writes of one decoded change, run with the ledger's now.
using Write = std::function<void(Ledger&, qint64 now)>;

bool absent(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() || it->is_null();
}

void defaultTo(Json& map, const char* key, Json value) {
    if (absent(map, key)) {
        map[key] = std::move(value);
    }
}

void requireIdOf(const Json& payload, const char* key, const QString& entityId) {
    const QString id = jsonText(payload, key);
    if (id != entityId) {
        throw ValidationException(RemoteApplyText::fieldId, RemoteApplyText::idMismatch + entityId);
    }
}

void requireKnownCurrency(const QString& code) {
    if (!Currency::isKnown(code)) {
        throw ValidationException(RemoteApplyText::fieldCurrency, RemoteApplyText::unknownCurrency + code);
    }
}

void requireReadableAmount(qint64 amount, const QString& field) {
    if (amount > kMaxAmountMinor || amount < -kMaxAmountMinor) {
        throw ValidationException(field, LedgerText::beyondLargestAmount);
    }
}

Write decodeAccount(const RemoteChange& change, Json payload) {
    if (change.deleted) {
        return {}; // accounts are archived, never deleted
    }
    requireIdOf(payload, "id", change.entityId);
    defaultTo(payload, "initial_balance_minor", 0);
    defaultTo(payload, "is_archived", false);
    defaultTo(payload, "sort_order", 0);
    const Account a = Account::fromJson(payload);
    requireKnownCurrency(a.currency);
    requireReadableAmount(a.initialBalanceMinor, LedgerText::fieldInitialBalance);
    return [a](Ledger& ledger, qint64 now) {
        const std::optional<Account> current = ledger.account(a.id);
        if (current && current->currency != a.currency && !ledger.db().select(kAccountHasPostings, {a.id}).isEmpty()) {
            throw ValidationException(RemoteApplyText::fieldCurrency, RemoteApplyText::currencyWithPostings);
        }
        ledger.db().execute(kUpsertAccount,
                            {a.id, a.name, dbName(a.type), a.currency, a.initialBalanceMinor, dbOpt(a.institution),
                             dbOpt(a.icon), qint64(a.isArchived ? 1 : 0), a.sortOrder, a.id, now, now});
    };
}

Write decodeCategory(const RemoteChange& change, Json payload) {
    if (change.deleted) {
        const QString id = change.entityId;
        return [id](Ledger& ledger, qint64) { ledger.db().execute(kDeleteCategory, {id}); };
    }
    requireIdOf(payload, "id", change.entityId);
    defaultTo(payload, "is_default", false);
    defaultTo(payload, "sort_order", 0);
    const Category c = Category::fromJson(payload);
    return [c](Ledger& ledger, qint64) {
        // Walks up from the new parent; reaching the category itself would close a loop.
        QSet<QString> seen;
        std::optional<QString> ancestor = c.parentId;
        while (ancestor && !seen.contains(*ancestor)) {
            if (*ancestor == c.id) {
                throw ValidationException(RemoteApplyText::fieldParentId, RemoteApplyText::parentLoop);
            }
            seen.insert(*ancestor);
            const std::optional<Category> parent = ledger.category(*ancestor);
            ancestor = parent ? parent->parentId : std::nullopt;
        }
        ledger.db().execute(kUpsertCategory, {c.id, dbOpt(c.parentId), dbName(c.kind), c.name, dbOpt(c.icon),
                                              qint64(c.isDefault ? 1 : 0), c.sortOrder});
    };
}

// A pulled transaction must hold with what the ledger has: postings that pass the integrity check against the
// accounts they name, and for a refund a target of the same currency.
void checkAgainstLedger(Ledger& ledger, const Transaction& t) {
    const QStringList issues = integrityIssues({t}, accountCurrencies(ledger));
    if (!issues.isEmpty()) {
        throw ValidationException(RemoteApplyText::fieldPostings, issues.first());
    }
    if (t.type != TransactionType::refund) {
        return;
    }
    const std::optional<Transaction> target =
        t.refundOfId && *t.refundOfId != t.id ? ledger.transaction(*t.refundOfId) : std::nullopt;
    if (!target) {
        throw ValidationException(RemoteApplyText::fieldRefundOfId,
                                  RemoteApplyText::refundTargetMissing + t.refundOfId.value_or(u"null"_s));
    }
    if (target->currency != t.currency) {
        throw ValidationException(RemoteApplyText::fieldRefundOfId, RemoteApplyText::refundTargetCurrency);
    }
}

Write decodeTransaction(const RemoteChange& change, Json payload) {
    if (change.deleted) {
        return {}; // transactions are voided, never deleted
    }
    requireIdOf(payload, "id", change.entityId);
    defaultTo(payload, "tags", Json::array());
    defaultTo(payload, "source", dbName(Source::manual).toStdString());
    defaultTo(payload, "status", dbName(TransactionStatus::confirmed).toStdString());
    defaultTo(payload, "metadata", Json::object());
    payload["created_at"] = kUnreadTime;
    payload["updated_at"] = kUnreadTime;
    if (absent(payload, "postings") || (payload["postings"].is_array() && payload["postings"].empty())) {
        throw ValidationException(RemoteApplyText::fieldPostings, RemoteApplyText::noPostings);
    }
    if (payload["postings"].is_array()) {
        for (Json& leg : payload["postings"]) {
            if (leg.is_object()) {
                defaultTo(leg, "id", Ulid::next().toStdString());
            }
        }
    }
    // Reads occurred_at without a fallback offset: a time without one does not decode.
    const Transaction t = Transaction::fromJson(payload);
    requireKnownCurrency(t.currency);
    for (const Posting& p : t.postings) {
        requireReadableAmount(p.amountMinor, RemoteApplyText::fieldPostings);
    }
    return [t](Ledger& ledger, qint64 now) {
        checkAgainstLedger(ledger, t);
        LedgerDatabase& db = ledger.db();
        db.execute(kUpsertTransaction,
                   {t.id, dbName(t.type), t.occurredAt.millis(), qint64(t.occurredAt.offsetMinutes()), t.currency,
                    dbOpt(t.merchant), dbOpt(t.description), dbOpt(t.categoryId), dumpJson(textListJson(t.tags)),
                    dbName(t.source), dbName(t.status), dbOpt(t.confidence), dbOpt(t.refundOfId), dbOpt(t.recurringId),
                    dbOpt(t.eventFingerprint), dumpJson(t.metadata), t.id, now, now});
        db.execute(kDeletePostings, {t.id});
        for (const Posting& p : t.postings) {
            db.execute(kInsertPosting, {p.id, t.id, p.accountId, p.amountMinor});
        }
    };
}

Write decodeMemory(const RemoteChange& change, const Json& payload) {
    const QString key = change.entityId;
    if (change.deleted) {
        return [key](Ledger& ledger, qint64) { ledger.memory().deleteRaw(key); };
    }
    requireIdOf(payload, "key", change.entityId);
    // upsertRaw checks the kinds of the entry's values itself, before it writes.
    return [payload](Ledger& ledger, qint64) { ledger.memory().upsertRaw(payload); };
}

Write decodeRecurring(const RemoteChange& change, const Json& payload) {
    const QString id = change.entityId;
    if (change.deleted) {
        return [id](Ledger& ledger, qint64) { ledger.recurring().deleteRaw(id); };
    }
    requireIdOf(payload, "id", change.entityId);
    Recurring::fromJson(payload);
    return [payload](Ledger& ledger, qint64) { ledger.recurring().upsertRaw(payload); };
}

Write decodeBudget(const RemoteChange& change, const Json& payload) {
    const QString id = change.entityId;
    if (change.deleted) {
        return [id](Ledger& ledger, qint64) { ledger.budgets().deleteRaw(id); };
    }
    requireIdOf(payload, "id", change.entityId);
    const Budget b = BudgetStore::fromJson(payload);
    requireKnownCurrency(b.currency);
    // Every budget's period is computed from its start date: one that does not read would fail the statuses of
    // all budgets.
    try {
        readDayText(b.startDate);
    } catch (const Error& e) {
        throw ValidationException(RemoteApplyText::fieldStartDate, e.message());
    }
    return [payload](Ledger& ledger, qint64) { ledger.budgets().upsertRaw(payload); };
}

// The writes of the change, or a ValidationException when it does not decode into a valid record. An empty
// function for a deletion that changes no row.
Write decode(const RemoteChange& change) {
    if (change.entityId.isEmpty()) {
        throw ValidationException(RemoteApplyText::fieldEntityId, RemoteApplyText::mustNotBeEmpty);
    }
    if (change.payload && !change.payload->is_object()) {
        throw ValidationException(RemoteApplyText::fieldPayload, RemoteApplyText::payloadNotMap);
    }
    const Json payload = change.payload ? *change.payload : Json::object();
    try {
        if (change.entity == ChangeEntity::account) {
            return decodeAccount(change, payload);
        }
        if (change.entity == ChangeEntity::category) {
            return decodeCategory(change, payload);
        }
        if (change.entity == ChangeEntity::transaction) {
            return decodeTransaction(change, payload);
        }
        if (change.entity == ChangeEntity::memory) {
            return decodeMemory(change, payload);
        }
        if (change.entity == ChangeEntity::recurring) {
            return decodeRecurring(change, payload);
        }
        if (change.entity == ChangeEntity::budget) {
            return decodeBudget(change, payload);
        }
    } catch (const TypeError& e) {
        throw ValidationException(RemoteApplyText::fieldPayload, e.message());
    } catch (const ArgumentError& e) {
        throw ValidationException(RemoteApplyText::fieldPayload, e.message());
    } catch (const FormatError& e) {
        throw ValidationException(RemoteApplyText::fieldPayload, e.message());
    }
    throw ValidationException(RemoteApplyText::fieldEntity, RemoteApplyText::unknownEntity + change.entity);
}

bool refusedByDatabase(const DatabaseException& e) {
    return e.primaryCode() == kSqliteConstraint || e.primaryCode() == kSqliteMismatch;
}

// Undoes the change's writes on the way out of a failure, which propagates as it was: after an I/O error SQLite may
// have ended the transaction itself, and the enclosing scope's rollback covers everything anyway.
void undoQuietly(LedgerDatabase& db) {
    try {
        db.execute(kRollbackToSavepoint);
        db.execute(kReleaseSavepoint);
    } catch (const DatabaseException&) {
    }
}

Json conflictAfter(const RemoteChange& change, const std::optional<qint64>& localAt) {
    Json after = Json::object();
    after["remote_at"] = change.at;
    after["local_at"] = localAt ? Json(*localAt) : Json(nullptr);
    after["from"] = toStd(change.deviceId);
    return after;
}

} // namespace

RemoteApplyOutcome applyRemoteChange(Ledger& ledger, const RemoteChange& change) {
    if (change.deviceId.isEmpty()) {
        throw ValidationException(RemoteApplyText::fieldDeviceId, RemoteApplyText::mustNotBeEmpty);
    }
    LedgerDatabase& db = ledger.db();
    return db.transaction([&] {
        ChangeLog& changes = ledger.changes();
        // Recording this device's own change would file it as an unpushed local one, to be sent back again.
        if (change.deviceId == kLocalOrigin || change.deviceId == changes.deviceId()) {
            return RemoteApplyOutcome::ownChange;
        }
        if (change.at > ledger.nowMs() + kMaxFutureMs) {
            throw ValidationException(RemoteApplyText::fieldAt, RemoteApplyText::atTooFarAhead);
        }
        const std::optional<qint64> localAt = changes.latestAt(change.entity, change.entityId);
        if (localAt && change.at < *localAt) {
            ledger.audit(Actor::automation, AuditAction::syncConflictSkipped, change.entity, change.entityId,
                         {.after = conflictAfter(change, localAt)});
            return RemoteApplyOutcome::skipped;
        }

        const Write write = decode(change);
        const qint64 now = ledger.nowMs();
        db.execute(kSavepoint);
        try {
            if (write) {
                write(ledger, now);
            }
            changes.record(change.entity, change.entityId, change.payload,
                           {.at = change.at, .deleted = change.deleted, .origin = change.deviceId});
            Json after = Json::object();
            after["from"] = toStd(change.deviceId);
            after["deleted"] = change.deleted;
            ledger.audit(Actor::automation, AuditAction::syncApply, change.entity, change.entityId,
                         {.after = std::move(after)});
            db.execute(kReleaseSavepoint);
        } catch (const DatabaseException& e) {
            if (!refusedByDatabase(e)) {
                undoQuietly(db);
                throw;
            }
            // Only the refused statement has been undone; the savepoint takes the change's other writes with it.
            db.execute(kRollbackToSavepoint);
            db.execute(kReleaseSavepoint);
            Json after = conflictAfter(change, localAt);
            after[toStd(RemoteApplyText::errorKey)] = toStd(e.message());
            ledger.audit(Actor::automation, AuditAction::syncConflictSkipped, change.entity, change.entityId,
                         {.after = std::move(after)});
            return RemoteApplyOutcome::skipped;
        } catch (...) {
            undoQuietly(db);
            throw;
        }
        return RemoteApplyOutcome::applied;
    });
}

} // namespace tavrin
