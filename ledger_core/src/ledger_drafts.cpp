#include "common/text.h"
#include "ledger_core/create_payload.h"
#include "ledger_core/db/db_cursor.h"
#include "ledger_core/db/db_text.h"
#include "ledger_core/draft_texts.h"
#include "ledger_core/ledger.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/json_fields.h"
#include "ledger_core/models/ulid.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

const QString kSelectDraft = u"SELECT * FROM drafts WHERE id = ?"_s;
// A confirmed transaction with the fingerprint, else a draft with it; a committed draft whose transaction has
// since been voided no longer stands for a recorded event. The oldest match wins: each part keeps the row with the
// smallest rowid among its matches (SQLite gives the other columns of that row), and HAVING drops the empty
// aggregate of a part without matches. The second part runs only when the first finds nothing. An ORDER BY rowid
// LIMIT 1 would say the same, but once the file has statistics the planner sorts its one or two rows in a temporary
// b-tree for every lookup. The unary + keeps the planner on the fingerprint index whatever the statistics say.
const QString kByFingerprint =
    u"SELECT id FROM (SELECT id, MIN(rowid) FROM transactions WHERE event_fingerprint = ?1 AND +status = 'confirmed' "
    "HAVING MIN(rowid) IS NOT NULL) UNION ALL SELECT id FROM (SELECT d.id, MIN(d.rowid) FROM drafts d "
    "WHERE d.event_fingerprint = ?1 AND (d.status = 'pending' OR (d.status = 'committed' AND NOT EXISTS "
    "(SELECT 1 FROM transactions t WHERE t.id = d.committed_transaction_id AND t.status = 'void'))) "
    "HAVING MIN(d.rowid) IS NOT NULL) LIMIT 1"_s;
const QString kInsertDraft =
    u"INSERT INTO drafts(id,group_id,kind,target_transaction_id,source,session_id,event_fingerprint,"
    "possible_duplicate_of,payload,interpreter,model_used,confidence,missing_fields,status,created_at) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,'pending',?)"_s;
const QString kCommitDraft = u"UPDATE drafts SET status = 'committed', committed_transaction_id = ?, resolved_at = ?, "
                             "payload = ?, missing_fields = '[]' WHERE id = ?"_s;
const QString kDismissDraft = u"UPDATE drafts SET status = 'dismissed', resolved_at = ? WHERE id = ?"_s;
// Every draft of a group, oldest first; drafts made in the same millisecond in the order they were stored. The
// status comes first, so that a dismissed draft is passed over without reading the rest of its row.
const QString& groupDraftsQuery() {
    static const QString sql =
        u"SELECT status, "_s + Draft::selectColumns() + u" FROM drafts WHERE group_id = ? ORDER BY created_at, rowid"_s;
    return sql;
}

const QString kInsertTransaction =
    u"INSERT INTO transactions(id,type,occurred_at_ms,tz_offset_min,currency,merchant,description,category_id,tags,"
    "source,status,confidence,refund_of_id,recurring_id,event_fingerprint,metadata,created_at,updated_at) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,'confirmed',?,?,?,?,?,?,?)"_s;
const QString kInsertPosting = u"INSERT INTO postings(id,transaction_id,account_id,amount_minor) VALUES (?,?,?,?)"_s;
const QString kUpdateTransaction =
    u"UPDATE transactions SET type=?,occurred_at_ms=?,tz_offset_min=?,currency=?,merchant=?,description=?,"
    "category_id=?,tags=?,refund_of_id=?,metadata=?,updated_at=? WHERE id = ?"_s;
const QString kDeletePostings = u"DELETE FROM postings WHERE transaction_id = ?"_s;
const QString kVoidTransaction =
    u"UPDATE transactions SET status = 'void', metadata = ?, updated_at = ? WHERE id = ?"_s;

// A call that stores or commits this many drafts is settled afterwards (LedgerDatabase::settleLargeWrite).
constexpr qsizetype kLargeWriteRows = 500;

const Json* entryOf(const Json& map, const QString& key) {
    const auto it = map.find(toStd(key));
    return it == map.end() ? nullptr : &*it;
}

bool hasKey(const Json& map, const QString& key) {
    return entryOf(map, key) != nullptr;
}

// A copy of base with every entry of patch replacing or adding the entry of the same key.
Json laidOver(Json base, const Json& patch) {
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        base[it.key()] = it.value();
    }
    return base;
}

// The check of an update: the stored transaction with the patch laid over it. The account keys the patch leaves out
// keep the stored accounts, which may have been archived since the transaction was recorded.
Analysis analyzeUpdate(const Transaction& target, const Json& patch, Ledger& ledger) {
    QStringList kept;
    for (const QString& key : {PayloadKey::accountId, PayloadKey::toAccountId}) {
        if (!hasKey(patch, key)) {
            kept.append(key);
        }
    }
    return analyzeCreatePayload(laidOver(target.toPayload(), patch), ledger, target.id, kept);
}

// The payload's reason; absent and null read as none, any other kind than text is a TypeError.
std::optional<QString> reasonOf(const Json& payload) {
    const Json* value = entryOf(payload, DraftText::fieldReason);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw TypeError(DraftText::fieldReason + PayloadText::notTextOrNull + jsonKindName(*value));
    }
    return fromStd(value->get<std::string>());
}

// Whether an edit replaced the draft's own value of key (an absent entry counts as null).
bool editChanges(const Json& edits, const Json& stored, const QString& key) {
    const Json* edited = entryOf(edits, key);
    if (edited == nullptr) {
        return false;
    }
    const Json* own = entryOf(stored, key);
    return own == nullptr ? !edited->is_null() : *edited != *own;
}

bool teachesMemory(TransactionType type) {
    return type == TransactionType::expense || type == TransactionType::income;
}

MemoryLesson lessonOf(const Transaction& t, bool categoryCorrected, bool accountCorrected) {
    return {.merchant = t.merchant,
            .description = t.description,
            .categoryId = t.categoryId,
            .accountId = t.accountId(),
            .categoryCorrected = categoryCorrected,
            .accountCorrected = accountCorrected};
}

// A real as it reads back from its column: SQLite stores NaN as NULL.
std::optional<double> storedReal(const std::optional<double>& value) {
    return value && !std::isnan(*value) ? value : std::nullopt;
}

// An update or void draft without a target cannot be committed; it reports the problem it was stored with.
QString requireTarget(const Draft& draft) {
    if (!draft.targetTransactionId) {
        throw MissingFieldsException({DraftText::fieldTargetTransactionId});
    }
    return *draft.targetTransactionId;
}

} // namespace

auto Ledger::batchReadsScope() {
    const bool owner = !m_batchReads;
    if (owner) {
        m_batchReads.emplace();
    }
    return qScopeGuard([this, owner] {
        if (owner) {
            m_batchReads.reset();
        }
    });
}

// ---- Reads ----

Draft Ledger::getDraft(const QString& id) {
    const QList<DbRow> rows = m_db.select(kSelectDraft, {id});
    if (rows.isEmpty()) {
        throw NotFoundException(LedgerText::draft, id);
    }
    return Draft::fromRow(rows.first());
}

Transaction Ledger::getTransaction(const QString& id) {
    auto found = transaction(id);
    if (!found) {
        throw NotFoundException(LedgerText::transaction, id);
    }
    return std::move(*found);
}

QList<Draft> Ledger::listDrafts(std::optional<DraftStatus> status, const std::optional<QString>& groupId) {
    QStringList conditions;
    DbParams params;
    if (status) {
        conditions.append(u"status = ?"_s);
        params.append(dbName(*status));
    }
    if (groupId) {
        conditions.append(u"group_id = ?"_s);
        params.append(*groupId);
    }
    params.append(kDraftListLimit);
    QString sql = u"SELECT * FROM drafts "_s;
    if (!conditions.isEmpty()) {
        sql += u"WHERE "_s + conditions.join(u" AND "_s);
    }
    // Newest first; drafts made in the same millisecond the later stored first.
    sql += u" ORDER BY created_at DESC, rowid DESC LIMIT ?"_s;
    QList<Draft> drafts;
    for (const DbRow& row : m_db.select(sql, params)) {
        drafts.append(Draft::fromRow(row));
    }
    return drafts;
}

std::optional<QString> Ledger::findByFingerprint(const QString& fingerprint) {
    std::optional<QString> found;
    m_db.forEachRow(kByFingerprint, {fingerprint}, [&found](const DbCursor& row) { found = row.text(0); });
    return found;
}

QStringList Ledger::draftProblems(const DraftInput& input) {
    switch (input.kind) {
    case DraftKind::create:
        return analyzeCreatePayload(input.payload, *this).problemFields();
    case DraftKind::update: {
        const std::optional<Transaction> target =
            input.targetTransactionId ? transaction(*input.targetTransactionId) : std::nullopt;
        if (!target) {
            return {DraftText::fieldTargetTransactionId};
        }
        return analyzeUpdate(*target, input.payload, *this).problemFields();
    }
    case DraftKind::void_: {
        QStringList problems;
        if (!input.targetTransactionId || !transaction(*input.targetTransactionId)) {
            problems.append(DraftText::fieldTargetTransactionId);
        }
        const std::optional<QString> reason = reasonOf(input.payload);
        if (!reason || trimmed(*reason).isEmpty()) {
            problems.append(DraftText::fieldReason);
        }
        return problems;
    }
    }
    return {};
}

// ---- Proposing, committing, dismissing ----

QList<Draft> Ledger::propose(const QList<DraftInput>& inputs, Source source, Actor actor,
                             const std::optional<QString>& interpreter, const std::optional<QString>& modelUsed) {
    if (inputs.isEmpty()) {
        return {};
    }
    for (const DraftInput& input : inputs) {
        if (!input.payload.is_object()) {
            throw TypeError(DraftText::payloadNotObject + jsonKindName(input.payload));
        }
    }
    const QString groupId = Ulid::next();
    const auto reads = batchReadsScope();
    QList<Draft> stored = m_db.transaction([&] {
        QList<Draft> result;
        result.reserve(inputs.size());
        for (const DraftInput& input : inputs) {
            std::optional<QString> duplicateOf;
            if (input.eventFingerprint) {
                duplicateOf = findByFingerprint(*input.eventFingerprint);
                if (duplicateOf && input.dropIfDuplicate) {
                    Json after = Json::object();
                    after[toStd(DraftText::duplicateOfKey)] = toStd(*duplicateOf);
                    after[toStd(DraftText::payloadKey)] = input.payload;
                    audit(actor, AuditAction::draftDedupe, AuditTarget::event, *input.eventFingerprint,
                          {.after = std::move(after), .interpreter = interpreter, .modelUsed = modelUsed});
                    continue;
                }
            }
            const QStringList problems = draftProblems(input);
            // The draft as its row reads back, built from what was written rather than read again.
            Draft draft;
            draft.id = Ulid::next();
            draft.groupId = groupId;
            draft.kind = input.kind;
            draft.targetTransactionId = input.targetTransactionId;
            draft.source = source;
            draft.eventFingerprint = input.eventFingerprint;
            draft.possibleDuplicateOf = duplicateOf;
            const QByteArray payloadText = dumpJsonUtf8(input.payload);
            // The payload as it reads back from its column.
            draft.payload = reparsedJson(input.payload, payloadText);
            draft.interpreter = interpreter;
            draft.modelUsed = modelUsed;
            draft.confidence = storedReal(input.confidence);
            draft.missingFields = problems;
            draft.createdAt = nowMs();
            const QString& id = draft.id;
            m_db.execute(kInsertDraft, {id, groupId, dbName(input.kind), dbOpt(input.targetTransactionId),
                                        dbName(source), DbValue(), dbOpt(input.eventFingerprint), dbOpt(duplicateOf),
                                        dbUtf8Text(payloadText), dbOpt(interpreter), dbOpt(modelUsed),
                                        dbOpt(draft.confidence), dbJsonText(textListJson(problems)), draft.createdAt});
            audit(actor, AuditAction::draftPropose, AuditTarget::draft, id,
                  {.after = draft.toJson(), .draftId = id, .interpreter = interpreter, .modelUsed = modelUsed});
            result.append(std::move(draft));
        }
        return result;
    });
    if (stored.size() >= kLargeWriteRows) {
        m_db.settleLargeWrite();
    }
    return stored;
}

Transaction Ledger::commit(const QString& draftId, const std::optional<Json>& edits) {
    const bool hasEdits = edits && !edits->is_null();
    if (hasEdits && !edits->is_object()) {
        throw TypeError(DraftText::editsNotObject + jsonKindName(*edits));
    }
    return m_db.transaction([&] { return commitDraft(getDraft(draftId), edits); });
}

Transaction Ledger::commitDraft(const Draft& draft, const std::optional<Json>& edits) {
    const bool hasEdits = edits && !edits->is_null();
    if (draft.status == DraftStatus::committed) {
        return getTransaction(draft.committedTransactionId.value_or(QString()));
    }
    if (draft.status == DraftStatus::dismissed) {
        throw InvalidStateException(DraftText::draftPrefix + draft.id + DraftText::wasDismissed);
    }
    std::optional<Json> edited;
    if (hasEdits) {
        edited = laidOver(draft.payload, *edits);
    }
    const Json& payload = edited ? *edited : draft.payload;

    Transaction result;
    switch (draft.kind) {
    case DraftKind::void_:
        result = voidTransaction(requireTarget(draft), reasonOf(payload).value_or(QString()), draft);
        break;
    case DraftKind::update: {
        result = updateTransaction(requireTarget(draft), payload, draft);
        const bool categoryGiven = hasKey(payload, PayloadKey::categoryId);
        const bool accountGiven = hasKey(payload, PayloadKey::accountId);
        if (teachesMemory(result.type) && (categoryGiven || accountGiven)) {
            memory().learn(lessonOf(result, categoryGiven, accountGiven));
        }
        break;
    }
    case DraftKind::create:
        result = createTransaction(payload, draft);
        if (teachesMemory(result.type)) {
            // Any edit that gives another category than the draft's own counts, filling a missing one too.
            const bool categoryCorrected = hasEdits && editChanges(*edits, draft.payload, PayloadKey::categoryId);
            const bool accountCorrected = hasEdits && editChanges(*edits, draft.payload, PayloadKey::accountId);
            memory().learn(lessonOf(result, categoryCorrected, accountCorrected));
        }
        break;
    }

    // The committed payload's text goes into the draft row and the audit row; without edits it is the draft's own.
    const JsonText payloadText(payload);
    m_db.execute(kCommitDraft, {result.id, nowMs(), dbJsonText(payloadText), draft.id});
    audit(Actor::user, AuditAction::draftCommit, AuditTarget::draft, draft.id,
          {.after = payloadText,
           .before = edited ? JsonText(draft.payload) : payloadText,
           .confirmed = true,
           .draftId = draft.id,
           .interpreter = draft.interpreter,
           .modelUsed = draft.modelUsed});
    return result;
}

QList<Transaction> Ledger::commitGroup(const QString& groupId) {
    const auto reads = batchReadsScope();
    QList<Transaction> committed = m_db.transaction([&] {
        const QString dismissed = dbName(DraftStatus::dismissed);
        qsizetype rows = 0;
        QList<Draft> drafts;
        m_db.forEachRow(groupDraftsQuery(), {groupId}, [&](const DbCursor& row) {
            ++rows;
            if (row.text(0) != dismissed) {
                drafts.append(Draft::fromCursor(row, 1));
            }
        });
        if (rows == 0) {
            throw NotFoundException(LedgerText::draftGroup, groupId);
        }
        // Many drafts of one group share a merchant: its memory entry is read once and then kept as written.
        MemoryStore& memoryStore = memory();
        memoryStore.beginBatch();
        const auto endBatch = qScopeGuard([&memoryStore] { memoryStore.endBatch(); });
        QList<Transaction> result;
        result.reserve(drafts.size());
        for (const Draft& draft : std::as_const(drafts)) {
            // Committing one draft writes no other draft's row, so the rows read here are still current.
            result.append(commitDraft(draft, std::nullopt));
        }
        return result;
    });
    if (committed.size() >= kLargeWriteRows) {
        m_db.settleLargeWrite();
    }
    return committed;
}

void Ledger::dismiss(const QString& draftId) {
    m_db.transaction([&] {
        const Draft draft = getDraft(draftId);
        if (draft.status != DraftStatus::pending) {
            throw InvalidStateException(DraftText::draftIsPrefix + dbName(draft.status));
        }
        m_db.execute(kDismissDraft, {nowMs(), draft.id});
        audit(Actor::user, AuditAction::draftDismiss, AuditTarget::draft, draft.id,
              {.before = draft.toJson(), .confirmed = true, .draftId = draft.id});
    });
}

// ---- Transaction writes (inside the commit's scope) ----

Transaction Ledger::createTransaction(const Json& payload, const Draft& draft) {
    const Analysis analysis = analyzeCreatePayload(payload, *this);
    analysis.throwIfInvalid();
    const ValidatedTransaction& v = *analysis.validated;
    const QString id = Ulid::next();
    const qint64 now = nowMs();
    // The transaction as its rows read back, built from what is written rather than read again.
    Transaction created;
    created.id = id;
    created.type = v.type;
    created.occurredAt = OccurredAt::fromMillis(v.occurredAt.millis(), v.occurredAt.offsetMinutes());
    created.currency = v.currency;
    created.merchant = v.merchant;
    created.description = v.description;
    created.categoryId = v.categoryId;
    created.tags = v.tags;
    created.source = draft.source;
    created.status = TransactionStatus::confirmed;
    created.confidence = storedReal(draft.confidence);
    created.refundOfId = v.refundOfId;
    created.eventFingerprint = draft.eventFingerprint;
    const QByteArray metadataText = dumpJsonUtf8(v.metadata);
    created.metadata = reparsedJson(v.metadata, metadataText);
    created.createdAt = now;
    created.updatedAt = now;
    m_db.execute(kInsertTransaction,
                 {id, dbName(v.type), v.occurredAt.millis(), qint64(v.occurredAt.offsetMinutes()), v.currency,
                  dbOpt(v.merchant), dbOpt(v.description), dbOpt(v.categoryId), dbJsonText(textListJson(v.tags)),
                  dbName(draft.source), dbOpt(created.confidence), dbOpt(v.refundOfId), DbValue(),
                  dbOpt(draft.eventFingerprint), dbUtf8Text(metadataText), now, now});
    created.postings = insertPostings(id, v);

    const JsonText json = created.toJson();
    audit(Actor::user, AuditAction::transactionCreate, AuditTarget::transaction, id,
          {.after = json,
           .confirmed = true,
           .draftId = draft.id,
           .interpreter = draft.interpreter,
           .modelUsed = draft.modelUsed});
    changes().record(ChangeEntity::transaction, id, json);
    return created;
}

Transaction Ledger::updateTransaction(const QString& transactionId, const Json& patch, const Draft& draft) {
    const Transaction old = getTransaction(transactionId);
    if (old.status != TransactionStatus::confirmed) {
        throw InvalidStateException(DraftText::transactionPrefix + old.id + DraftText::isVoid);
    }
    const Analysis analysis = analyzeUpdate(old, patch, *this);
    analysis.throwIfInvalid();
    const ValidatedTransaction& v = *analysis.validated;
    // A refunded expense stays an expense of at least what was refunded, in its currency, or its refunds would
    // refund nothing (a refund of a refund) or more than was paid.
    if (const qint64 refunded = refundedMinorRaw(old.id); refunded >= 1) {
        if (v.type != old.type) {
            throw InvalidStateException(DraftText::hasRefundsTypeChange);
        }
        if (v.currency != old.currency) {
            throw InvalidStateException(DraftText::hasRefundsCurrencyChange);
        }
        if (v.amountMinor < refunded) {
            throw InvalidStateException(DraftText::hasRefundsOfPrefix + QString::number(refunded) +
                                        DraftText::amountBelowRefunds);
        }
    }

    m_db.execute(kUpdateTransaction,
                 {dbName(v.type), v.occurredAt.millis(), qint64(v.occurredAt.offsetMinutes()), v.currency,
                  dbOpt(v.merchant), dbOpt(v.description), dbOpt(v.categoryId), dbJsonText(textListJson(v.tags)),
                  dbOpt(v.refundOfId), dbJsonText(v.metadata), nowMs(), old.id});
    m_db.execute(kDeletePostings, {old.id});
    insertPostings(old.id, v);

    Transaction updated = getTransaction(old.id);
    const JsonText json = updated.toJson();
    audit(Actor::user, AuditAction::transactionUpdate, AuditTarget::transaction, old.id,
          {.after = json,
           .before = old.toJson(),
           .confirmed = true,
           .draftId = draft.id,
           .interpreter = draft.interpreter,
           .modelUsed = draft.modelUsed});
    changes().record(ChangeEntity::transaction, old.id, json);
    return updated;
}

Transaction Ledger::voidTransaction(const QString& transactionId, const QString& reason, const Draft& draft) {
    const Transaction old = getTransaction(transactionId);
    if (old.status != TransactionStatus::confirmed) {
        throw InvalidStateException(DraftText::transactionPrefix + old.id + DraftText::alreadyVoid);
    }
    const QString cleanReason = trimmed(reason);
    if (cleanReason.isEmpty()) {
        throw MissingFieldsException({DraftText::fieldReason});
    }
    if (refundedMinorRaw(old.id) >= 1) {
        throw InvalidStateException(DraftText::hasConfirmedRefunds);
    }

    Json metadata = old.metadata;
    metadata[toStd(DraftText::voidReasonKey)] = toStd(cleanReason);
    m_db.execute(kVoidTransaction, {dbJsonText(metadata), nowMs(), old.id});

    Transaction voided = getTransaction(old.id);
    const JsonText json = voided.toJson();
    audit(Actor::user, AuditAction::transactionVoid, AuditTarget::transaction, old.id,
          {.after = json, .before = old.toJson(), .confirmed = true, .draftId = draft.id});
    changes().record(ChangeEntity::transaction, old.id, json);
    return voided;
}

QList<Posting> Ledger::insertPostings(const QString& transactionId, const ValidatedTransaction& validated) {
    QList<Posting> written;
    for (const PostingLeg& leg : validated.postings()) {
        Posting p{Ulid::next(), leg.accountId, leg.amountMinor};
        m_db.execute(kInsertPosting, {p.id, transactionId, p.accountId, p.amountMinor});
        written.append(std::move(p));
    }
    // In the order they read back: by amount, then as inserted.
    std::stable_sort(written.begin(), written.end(),
                     [](const Posting& a, const Posting& b) { return a.amountMinor < b.amountMinor; });
    return written;
}

} // namespace tavrin
