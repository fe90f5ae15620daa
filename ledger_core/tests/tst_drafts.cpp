/*
 * Exercises the ledger's draft workflow end to end: proposing drafts, committing them as creates,
 * updates or voids, committing whole groups, dismissing them and listing them. Each test slot
 * builds a fresh DraftsFixture, drives the ledger through it, and checks both what the call hands
 * back and what it left in the database: the drafts, transactions, postings, audit_log, changes
 * and memory_map rows, plus a full text dump for "nothing changed" checks. Data-driven slots pair
 * a *_data table with QFETCH in the slot of the same name. Failures are compared as the "<Type>:
 * message" text that failureOf produces, and failureOf yields "no failure" when nothing throws.
 * The helpers in the anonymous namespace build payloads and expected error texts, and record which
 * tables a call writes to.
 */
#include "ledger_core/ledger.h"

#include "drafts_fixture.h"

#include "common/errors.h"
#include "ledger_core/create_payload.h"
#include "ledger_core/db/database_file.h"
#include "ledger_core/draft_texts.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/models/json_fields.h"

#include <QFileInfo>
#include <QTest>

#include <functional>
#include <limits>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

// JSON documents compare as their compact text, which keeps key order and shows the difference.
#define QCOMPARE_JSON(actual, expected) QCOMPARE(dumpJson(actual), dumpJson(expected))

namespace {

// Empty text yields a default-constructed Json instead of going through parseJson, so a data
// column left blank needs no valid JSON. Callers that must tell "no edits" from "empty edits" test
// isEmpty themselves before calling this.
Json json(const QString& text) {
    return text.isEmpty() ? Json() : parseJson(text);
}

// Builds the expected failure text for a missing-fields refusal. The names are comma-separated in
// the order the ledger reports them, for example "type, currency, amount_minor, occurred_at,
// account_id" for an empty create payload.
QString missingFields(const QString& names) {
    return u"MissingFieldsException: missing fields: "_s + names;
}
// Builds the expected text of an invalid-state refusal. Rows that mention the draft or transaction
// id write "<id>" in the message, and the slot replaces it once the id is known.
QString invalidState(const QString& message) {
    return u"InvalidStateException: "_s + message;
}
// Builds the expected text of a validation refusal as "ValidationException: " followed by the
// field, ": " and the message. For example, validation("amount_minor", PayloadText::notPositive)
// is compared against a commit of a zero amount.
QString validation(const QString& field, const QString& message) {
    return u"ValidationException: "_s + field + u": "_s + message;
}

// A transfer of 1000 from wechat to alipay.
Json transferPayload() {
    // The payload has no category_id, so tests that turn this transfer into an expense must supply
    // one. They must also null its to_account_id.
    return Json{{"type", "transfer"},     {"amount_minor", 1000},      {"currency", "CNY"},
                {"account_id", "wechat"}, {"to_account_id", "alipay"}, {"occurred_at", toStd(kEventTime)}};
}

// A refund of amount against the expense expenseId, paid back into wechat.
// commitOfAnUpdateRefusals and voidingFollowsRefundsAndStatus refund 1000 of a 5000 expense.
Json refundPayload(const QString& expenseId, qint64 amount) {
    return Json{{"type", "refund"},       {"amount_minor", amount},           {"currency", "CNY"},
                {"account_id", "wechat"}, {"refund_of_id", toStd(expenseId)}, {"occurred_at", toStd(kEventTime)}};
}

// A one-key object under DraftText::fieldReason, used as the payload of void drafts.
Json reasonPayload(const QString& reason) {
    return Json{{toStd(DraftText::fieldReason), toStd(reason)}};
}

// The table of each write statement run while f runs ("INSERT transactions", "UPDATE drafts"), in order.
QStringList writesDuring(DraftsFixture& f, const std::function<void()>& run) {
    // Filled by the trace callback below, one entry per write statement in the order the database
    // runs them.
    QStringList writes;
    // Every statement text passes through this callback. SELECTs are ignored, and so is anything
    // with fewer than three words, such as BEGIN or COMMIT.
    f.db().setStatementTrace([&writes](const QString& sql) {
        // simplified() collapses runs of whitespace and newlines, so the split yields the bare
        // words. Only the verb is upper-cased; the table name is kept as written.
        const QStringList words = sql.simplified().split(u' ');
        if (words.size() < 3) {
            return;
        }
        const QString verb = words[0].toUpper();
        if (verb == u"INSERT" || verb == u"DELETE") {
            // In "INSERT INTO postings(id, ...)" the third word is "postings(id,"; section() keeps
            // the part before '(' so the entry reads "INSERT postings". The same holds for "DELETE
            // FROM table".
            writes.append(verb + u' ' + words[2].section(u'(', 0, 0));
        } else if (verb == u"UPDATE") {
            // In "UPDATE drafts SET ..." the table is the second word.
            writes.append(verb + u' ' + words[1]);
        }
    });
    run();
    // The trace is cleared before returning because the callback holds a reference to the local
    // list, which is gone once this function returns.
    f.db().setStatementTrace({});
    return writes;
}

} // namespace

// QTest runs every private slot as a test. A slot named X_data supplies the rows that QFETCH reads
// in slot X, and X runs once per row.
class TestDrafts : public QObject {
    Q_OBJECT

private slots:
    // ---- propose ----

    void proposeOfNoInputsOpensNoScope() {
        // Only whether any statement begins with BEGIN is recorded, so the test fails if an empty
        // proposal opens a transaction scope at all, even one that writes nothing.
        DraftsFixture f;
        bool began = false;
        f.db().setStatementTrace([&began](const QString& sql) { began = began || sql.startsWith(u"BEGIN"); });
        const QString before = f.dump();
        QVERIFY(f.ledger().propose({}, Source::chat).isEmpty());
        f.db().setStatementTrace({});
        QVERIFY(!began);
        // The dump is unchanged, so an empty input list stores nothing and audits nothing.
        QCOMPARE(f.dump(), before);
    }

    void proposeStoresPendingDraftsOfOneGroup() {
        DraftsFixture f;
        // The clock is pinned so that createdAt and the audit time can be checked as exactly
        // kStartMs + 10.
        f.setNowMs(kStartMs + 10);
        DraftInput first = createInput(expensePayload(), u"fp-1"_s);
        first.confidence = 0.9;
        // The second input carries no confidence, so its draft must report std::nullopt rather
        // than a default number.
        const DraftInput second = createInput(Json::object());
        const qint64 seq = f.lastAuditSeq();
        const QList<Draft> drafts =
            f.ledger().propose({first, second}, Source::chat, Actor::interpreter, u"rule"_s, u"m-1"_s);

        QCOMPARE(drafts.size(), 2);
        QCOMPARE(drafts[0].groupId, drafts[1].groupId);
        // Group ids, like posting ids later on, are checked to be 26 characters long. Both drafts
        // of one call share the group but get ids of their own.
        QCOMPARE(drafts[0].groupId.size(), 26);
        QVERIFY(drafts[0].id != drafts[1].id);
        const Draft& d = drafts[0];
        QCOMPARE(d.kind, DraftKind::create);
        QCOMPARE(d.source, Source::chat);
        // propose was given no session, so sessionId stays empty. Nothing carried the fingerprint
        // before, so possibleDuplicateOf is empty too.
        QCOMPARE(d.sessionId, std::nullopt);
        QCOMPARE(d.eventFingerprint, u"fp-1"_s);
        QCOMPARE(d.possibleDuplicateOf, std::nullopt);
        QCOMPARE_JSON(d.payload, first.payload);
        QCOMPARE(d.interpreter, u"rule"_s);
        QCOMPARE(d.modelUsed, u"m-1"_s);
        QCOMPARE(d.confidence, 0.9);
        QCOMPARE(d.missingFields, QStringList());
        QCOMPARE(d.status, DraftStatus::pending);
        QCOMPARE(d.committedTransactionId, std::nullopt);
        QCOMPARE(d.createdAt, kStartMs + 10);
        QCOMPARE(d.resolvedAt, std::nullopt);
        QCOMPARE(drafts[1].confidence, std::nullopt);
        for (const Draft& stored : drafts) {
            // getDraft must return exactly what propose handed back, compared field by field
            // through operator==.
            QCOMPARE(f.ledger().getDraft(stored.id), stored);
        }

        // One "draft.propose" row per draft, nothing else.
        QCOMPARE(f.actionsAfter(seq), QStringList({AuditAction::draftPropose, AuditAction::draftPropose}));
        // The audit rows are ordered by seq and line up index for index with the returned drafts,
        // so drafts are audited in input order.
        const QList<DbRow> rows = f.db().select(u"SELECT * FROM audit_log WHERE seq > ? ORDER BY seq"_s, {seq});
        for (int i = 0; i < 2; ++i) {
            const DbRow& row = rows[i];
            QCOMPARE(rowText(row, u"actor"_s), u"interpreter"_s);
            QCOMPARE(rowText(row, u"target_type"_s), AuditTarget::draft);
            QCOMPARE(rowText(row, u"target_id"_s), drafts[i].id);
            QCOMPARE_JSON(LedgerFixture::jsonColumn(row, u"after_json"_s), drafts[i].toJson());
            // A proposal has no previous state, so before_json is JSON null. after_json holds the
            // whole draft's JSON.
            QCOMPARE_JSON(LedgerFixture::jsonColumn(row, u"before_json"_s), Json(nullptr));
            QCOMPARE(rowOptText(row, u"draft_id"_s), drafts[i].id);
            QCOMPARE(rowOptText(row, u"interpreter"_s), u"rule"_s);
            QCOMPARE(rowOptText(row, u"model_used"_s), u"m-1"_s);
            // Proposals are recorded as not confirmed by the user (0). Commits and dismissals in
            // later tests record 1.
            QCOMPARE(rowInt(row, u"confirmed_by_user"_s), 0);
            QCOMPARE(rowInt(row, u"at"_s), kStartMs + 10);
        }
        QCOMPARE(f.count(u"transactions"_s), 0);
        // Proposing writes no transactions and no change rows. In these tests change rows appear
        // only for transactions and memory entries.
        QCOMPARE(f.changesAfter(f.lastChangeSeq()), QStringList());

        // Every call makes its own group.
        const QList<Draft> again = f.ledger().propose({second}, Source::manual);
        QVERIFY(again.first().groupId != drafts[0].groupId);
    }

    // Each row proposes one draft and lists the problems it must carry in missingFields, in the
    // order the ledger reports them. Field errors come after fields that are absent.
    void proposeProblems_data() {
        QTest::addColumn<DraftKind>("kind");
        QTest::addColumn<QString>("target"); // "" none, "expense", "voided", or an unknown id
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("problems");

        // expense is the fixture's default expense payload, which has no problems.
        const QString expense = dumpJson(expensePayload());
        Json noCategory = expensePayload();
        noCategory.erase("category_id");
        // An amount of zero together with a category id that names no category.
        Json zeroUnknown = expensePayload();
        zeroUnknown["amount_minor"] = 0;
        zeroUnknown["category_id"] = "nope";

        QTest::newRow("create, empty payload")
            << DraftKind::create << QString() << u"{}"_s
            << QStringList{u"type"_s, u"currency"_s, u"amount_minor"_s, u"occurred_at"_s, u"account_id"_s};
        QTest::newRow("create, sound expense") << DraftKind::create << QString() << expense << QStringList();
        QTest::newRow("create, no category")
            << DraftKind::create << QString() << dumpJson(noCategory) << QStringList{u"category_id"_s};
        // The unknown category is reported as missing and listed before the zero amount's error.
        // At commit time the same combination is refused with only the missing field.
        QTest::newRow("create, missing before errors") << DraftKind::create << QString() << dumpJson(zeroUnknown)
                                                       << QStringList{u"category_id"_s, u"amount_minor"_s};
        // Update and void drafts need a target transaction that exists. An absent id and an id
        // with no transaction are both reported under DraftText::fieldTargetTransactionId.
        QTest::newRow("update, no target") << DraftKind::update << QString() << u"{\"amount_minor\":5}"_s
                                           << QStringList{DraftText::fieldTargetTransactionId};
        QTest::newRow("update, unknown target") << DraftKind::update << u"nope"_s << u"{\"amount_minor\":5}"_s
                                                << QStringList{DraftText::fieldTargetTransactionId};
        QTest::newRow("update, amount only")
            << DraftKind::update << u"expense"_s << u"{\"amount_minor\":3500}"_s << QStringList();
        // Turning an expense into a transfer while nulling its category leaves the transfer
        // without a destination account.
        QTest::newRow("update, into a transfer without to-account")
            << DraftKind::update << u"expense"_s << u"{\"type\":\"transfer\",\"category_id\":null}"_s
            << QStringList{u"to_account_id"_s};
        QTest::newRow("update, bad amount")
            << DraftKind::update << u"expense"_s << u"{\"amount_minor\":-1}"_s << QStringList{u"amount_minor"_s};
        QTest::newRow("void, target and reason")
            << DraftKind::void_ << u"expense"_s << u"{\"reason\":\"重复\"}"_s << QStringList();
        // Only an ASCII space and an ideographic space (U+3000) make up this reason, and it still
        // counts as blank.
        QTest::newRow("void, blank reason")
            << DraftKind::void_ << u"expense"_s << u"{\"reason\":\" \u3000\"}"_s << QStringList{DraftText::fieldReason};
        // With both problems, the target is listed before the reason.
        QTest::newRow("void, null reason, no target")
            << DraftKind::void_ << QString() << u"{\"reason\":null}"_s
            << QStringList{DraftText::fieldTargetTransactionId, DraftText::fieldReason};
        QTest::newRow("void, unknown target") << DraftKind::void_ << u"nope"_s << u"{\"reason\":\"x\"}"_s
                                              << QStringList{DraftText::fieldTargetTransactionId};
        // Proposing a void of an already voided transaction is not flagged.
        // voidingFollowsRefundsAndStatus shows that the commit refuses it.
        QTest::newRow("void of a voided transaction")
            << DraftKind::void_ << u"voided"_s << u"{\"reason\":\"x\"}"_s << QStringList();
    }

    void proposeProblems() {
        QFETCH(DraftKind, kind);
        QFETCH(QString, target);
        QFETCH(QString, payload);
        QFETCH(QStringList, problems);

        DraftsFixture f;
        std::optional<QString> targetId;
        // "expense" records a fresh expense as the target. "voided" also records a void of it. Any
        // other non-empty value is used as a literal id that matches no transaction.
        if (target == u"expense" || target == u"voided") {
            targetId = f.recordExpense().id;
            if (target == u"voided") {
                f.record(targetInput(DraftKind::void_, targetId, reasonPayload(u"x"_s)));
            }
        } else if (!target.isEmpty()) {
            targetId = target;
        }
        DraftInput input = targetInput(kind, targetId, json(payload));
        const qint64 seq = f.lastAuditSeq();
        // A draft with problems is still stored as pending with its payload exactly as given, so
        // the user can complete it later.
        const Draft draft = f.proposeOne(input);

        QCOMPARE(draft.missingFields, problems);
        QCOMPARE(draft.status, DraftStatus::pending);
        QCOMPARE_JSON(draft.payload, input.payload);
        QCOMPARE(draft.targetTransactionId, targetId);
        // The drafts row keeps the same problems as a JSON list of texts in its missing_fields
        // column.
        QCOMPARE(rowText(f.draftRow(draft.id), u"missing_fields"_s), dumpJson(textListJson(problems)));
        QCOMPARE(f.actionsAfter(seq), QStringList{AuditAction::draftPropose});
    }

    // With several matches the oldest stands for the event, with and without the planner's statistics.
    void fingerprintLookupFindsTheOldestMatch_data() {
        QTest::addColumn<bool>("statistics");
        QTest::newRow("no statistics") << false;
        QTest::newRow("statistics") << true;
    }
    void fingerprintLookupFindsTheOldestMatch() {
        // The statistics flag runs the same lookups once without and once with planner statistics.
        // This checks that an index chosen by ANALYZE does not change which match is found.
        QFETCH(bool, statistics);
        DraftsFixture f;
        const QString paid = u"notif:com.tencent.mm:1:1"_s;
        const QString pending = u"notif:com.tencent.mm:2:2"_s;
        QStringList transactions;
        QStringList drafts;
        // Transactions and drafts are interleaved, three of each per fingerprint. The first one
        // made of each kind must be the match.
        for (int i = 0; i < 3; ++i) {
            transactions.append(f.record(createInput(expensePayload(1000 + i), paid)).id);
            drafts.append(f.proposeOne(createInput(expensePayload(2000 + i), pending)).id);
        }
        // A confirmed transaction outranks an older pending draft of the same event.
        const QString both = u"notif:com.tencent.mm:3:3"_s;
        const QString olderDraft = f.proposeOne(createInput(expensePayload(3000), both)).id;
        const QString laterTransaction = f.record(createInput(expensePayload(3001), both)).id;
        // ANALYZE fills sqlite_stat1, which the query planner then consults.
        if (statistics) {
            f.db().execute(u"ANALYZE"_s);
        }
        // A new draft of the event is marked as a possible duplicate of what the lookup finds.
        const auto duplicateOf = [&f](const QString& fingerprint) {
            return f.proposeOne(createInput(expensePayload(9000), fingerprint)).possibleDuplicateOf;
        };
        QCOMPARE(duplicateOf(paid), transactions.first());
        QCOMPARE(duplicateOf(pending), drafts.first());
        // Here the draft is older but the confirmed transaction wins.
        QCOMPARE(duplicateOf(both), laterTransaction);
        // The two ids differ, so the comparison above cannot pass by matching the older draft
        // instead.
        QVERIFY(olderDraft != laterTransaction);
        // A fingerprint that nothing carries yields no duplicate.
        QCOMPARE(duplicateOf(u"notif:none"_s), std::nullopt);
    }

    // prior names what already carries the fingerprint, drop is the third argument of createInput
    // for the new input, and isDuplicate tells whether the lookup finds the prior row.
    void proposeFingerprints_data() {
        QTest::addColumn<QString>("prior");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("isDuplicate");

        QTest::newRow("unknown fingerprint") << u"none"_s << true << false;
        // When the new input does not ask to be dropped, a duplicate is still stored and merely
        // marked; the "dropped" rows are not stored at all.
        QTest::newRow("confirmed transaction, marked") << u"transaction"_s << false << true;
        QTest::newRow("confirmed transaction, dropped") << u"transaction"_s << true << true;
        QTest::newRow("pending draft, marked") << u"pending"_s << false << true;
        QTest::newRow("pending draft, dropped") << u"pending"_s << true << true;
        QTest::newRow("committed update draft") << u"committed-update"_s << true << true;
        // A dismissed draft no longer stands for the event.
        QTest::newRow("dismissed draft") << u"dismissed"_s << true << false;
        // A voided transaction is no duplicate, neither itself nor through the draft that created it.
        QTest::newRow("voided transaction") << u"voided"_s << true << false;
        QTest::newRow("committed update draft of a voided transaction") << u"voided-update"_s << true << false;
    }

    void proposeFingerprints() {
        QFETCH(QString, prior);
        QFETCH(bool, drop);
        QFETCH(bool, isDuplicate);

        DraftsFixture f;
        const QString fp = u"notif:com.tencent.mm:28573600:991"_s;
        // known stays empty for "none". It is read only in rows where isDuplicate is true.
        QString known; // the id the lookup should find
        if (prior == u"transaction" || prior == u"voided") {
            const Transaction t = f.record(createInput(expensePayload(), fp));
            known = t.id;
            if (prior == u"voided") {
                f.record(targetInput(DraftKind::void_, t.id, reasonPayload(u"重复"_s)));
            }
        } else if (prior == u"pending" || prior == u"dismissed") {
            known = f.proposeOne(createInput(expensePayload(), fp)).id;
            if (prior == u"dismissed") {
                // Dismissing leaves the draft row in place with dismissed status, which the lookup
                // must skip.
                f.ledger().dismiss(known);
            }
        } else if (prior == u"committed-update" || prior == u"voided-update") {
            // An update draft carrying the fingerprint; the transaction it changed has none of its own.
            const Transaction t = f.recordExpense();
            DraftInput update = targetInput(DraftKind::update, t.id, Json{{"amount_minor", 3000}});
            update.eventFingerprint = fp;
            known = f.proposeOne(update).id;
            // Committing the update draft makes it, not the transaction, the row that carries the
            // fingerprint.
            f.ledger().commit(known);
            if (prior == u"voided-update") {
                // Voiding the updated transaction stops its committed update draft from counting,
                // as the "voided-update" row expects.
                f.record(targetInput(DraftKind::void_, t.id, reasonPayload(u"重复"_s)));
            }
        }

        const qint64 seq = f.lastAuditSeq();
        const qint64 draftsBefore = f.count(u"drafts"_s);
        const Json payload = expensePayload(3100);
        const QList<Draft> stored = f.ledger().propose({createInput(payload, fp, drop)}, Source::notification,
                                                       Actor::automation, u"template"_s, std::nullopt);

        // A duplicate asked to be dropped stores nothing. It leaves a single draft.dedupe audit
        // row aimed at the event fingerprint, and its after_json holds the found id and the
        // dropped payload.
        if (isDuplicate && drop) {
            QVERIFY(stored.isEmpty());
            QCOMPARE(f.count(u"drafts"_s), draftsBefore);
            QCOMPARE(f.actionsAfter(seq), QStringList{AuditAction::draftDedupe});
            const DbRow row = f.lastAuditRow();
            QCOMPARE(rowText(row, u"actor"_s), u"automation"_s);
            QCOMPARE(rowText(row, u"target_type"_s), AuditTarget::event);
            QCOMPARE(rowText(row, u"target_id"_s), fp);
            QCOMPARE_JSON(LedgerFixture::jsonColumn(row, u"after_json"_s),
                          (Json{{"duplicate_of", toStd(known)}, {"payload", payload}}));
            QCOMPARE_JSON(LedgerFixture::jsonColumn(row, u"before_json"_s), Json(nullptr));
            // No draft exists for a dropped input, so draft_id is empty. The interpreter is still
            // recorded, while the model was given as std::nullopt.
            QCOMPARE(rowOptText(row, u"draft_id"_s), std::nullopt);
            QCOMPARE(rowOptText(row, u"interpreter"_s), u"template"_s);
            QCOMPARE(rowOptText(row, u"model_used"_s), std::nullopt);
            QCOMPARE(rowInt(row, u"confirmed_by_user"_s), 0);
        } else {
            QCOMPARE(stored.size(), 1);
            // In every other case exactly one draft is stored. It points at known only when the
            // prior row counts as a duplicate, and the drop flag alone changes nothing.
            QCOMPARE(stored.first().possibleDuplicateOf,
                     isDuplicate ? std::optional<QString>(known) : std::optional<QString>());
            QCOMPARE(stored.first().eventFingerprint, fp);
            QCOMPARE(f.actionsAfter(seq), QStringList{AuditAction::draftPropose});
        }
    }

    void proposeDropsTheRepeatOfAFingerprintWithinOneCall() {
        DraftsFixture f;
        const qint64 seq = f.lastAuditSeq();
        // Both inputs share a fingerprint that nothing carried before, and both ask to be dropped.
        // The first is stored as new; the second finds the first and is dropped, so the lookup
        // sees drafts written earlier in the same call.
        const QList<Draft> stored = f.ledger().propose(
            {createInput(expensePayload(), u"fp-new"_s, true), createInput(expensePayload(), u"fp-new"_s, true)},
            Source::import_);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().possibleDuplicateOf, std::nullopt);
        // The audit order is propose, then dedupe, and the dedupe row names the first draft's id
        // as duplicate_of.
        QCOMPARE(f.actionsAfter(seq), QStringList({AuditAction::draftPropose, AuditAction::draftDedupe}));
        QCOMPARE_JSON(LedgerFixture::jsonColumn(f.lastAuditRow(), u"after_json"_s)["duplicate_of"],
                      Json(toStd(stored.first().id)));
        QCOMPARE(f.count(u"drafts"_s), 1);
    }

    // In each row the second input of a two-input proposal fails a type check. The expected text
    // joins a shared message with the JSON kind found, such as "list" or "integer".
    void proposeFailureRollsBackEarlierInputs_data() {
        QTest::addColumn<QString>("secondPayload");
        QTest::addColumn<DraftKind>("secondKind");
        QTest::addColumn<QString>("failure");

        QTest::newRow("void reason of another kind")
            << u"{\"reason\":5}"_s << DraftKind::void_ << u"TypeError: reason must be a text or null, got integer"_s;
        QTest::newRow("payload that is not a map")
            << u"[1]"_s << DraftKind::create << u"TypeError: "_s + DraftText::payloadNotObject + u"list"_s;
        QTest::newRow("merchant of another kind")
            << u"{\"type\":\"expense\",\"description\":7}"_s << DraftKind::create
            << u"TypeError: description"_s + PayloadText::notTextOrNull + u"integer"_s;
    }

    void proposeFailureRollsBackEarlierInputs() {
        QFETCH(QString, secondPayload);
        QFETCH(DraftKind, secondKind);
        QFETCH(QString, failure);

        DraftsFixture f;
        const QString target = f.recordExpense().id;
        const QString before = f.dump();
        // The failing input targets a recorded expense, so only its payload can make the proposal
        // fail.
        const DraftInput second = targetInput(secondKind, target, json(secondPayload));
        QCOMPARE(failureOf([&] {
                     f.ledger().propose({createInput(expensePayload()), second}, Source::chat);
                 }),
                 failure);
        // The first input was valid, yet the dump is unchanged. Its draft and audit row go away
        // with the failure, and transactionDepth 0 shows that no scope is left open.
        QCOMPARE(f.dump(), before);
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    // ---- commit: create ----

    void commitOfACreateDraftWritesInOrder() {
        DraftsFixture f;
        // A fingerprint and a confidence are set so the test can check that both carry over from
        // the draft to the transaction.
        DraftInput input = createInput(expensePayload(), u"fp-9"_s);
        input.confidence = 0.75;
        const Draft draft =
            f.ledger().propose({input}, Source::notification, Actor::automation, u"template"_s, u"m-2"_s).first();
        // The commit runs 500 ms after the proposal, so timestamps taken from the commit can be
        // told apart from the draft's.
        f.setNowMs(kStartMs + 500);
        const qint64 auditSeq = f.lastAuditSeq();
        const qint64 changeSeq = f.lastChangeSeq();

        Transaction t;
        const QStringList writes = writesDuring(f, [&] { t = f.ledger().commit(draft.id); });
        // The expected order is the transaction and its single expense posting, then its audit row
        // and its change row, then the merchant memory entry and its change row, and last the
        // draft's status update and its draft.commit audit row.
        QCOMPARE(writes, QStringList({u"INSERT transactions"_s, u"INSERT postings"_s, u"INSERT audit_log"_s,
                                      u"INSERT changes"_s, u"INSERT memory_map"_s, u"INSERT changes"_s,
                                      u"UPDATE drafts"_s, u"INSERT audit_log"_s}));

        // The returned transaction equals what getTransaction reads back.
        QCOMPARE(t, f.ledger().getTransaction(t.id));
        QCOMPARE(t.type, TransactionType::expense);
        QCOMPARE(t.status, TransactionStatus::confirmed);
        QCOMPARE(t.source, Source::notification);
        QCOMPARE(t.confidence, 0.75);
        QCOMPARE(t.eventFingerprint, u"fp-9"_s);
        QCOMPARE(t.recurringId, std::nullopt);
        QCOMPARE(t.merchant, u"星巴克"_s);
        QCOMPARE(t.categoryId, u"food"_s);
        QCOMPARE(t.occurredAt.toIso8601String(), kEventTime);
        // Both createdAt and updatedAt are the commit time, not the proposal time.
        QCOMPARE(t.createdAt, kStartMs + 500);
        QCOMPARE(t.updatedAt, kStartMs + 500);
        QCOMPARE(t.postings.size(), 1);
        QCOMPARE(t.postings[0].accountId, u"wechat"_s);
        // An expense posts its amount as a negative leg on its account, so wechat's balance
        // becomes -2800.
        QCOMPARE(t.postings[0].amountMinor, -2800);
        QCOMPARE(t.postings[0].id.size(), 26);
        QCOMPARE(f.balanceOf(u"wechat"_s), -2800);

        const DbRow row = f.draftRow(draft.id);
        QCOMPARE(rowText(row, u"status"_s), u"committed"_s);
        QCOMPARE(rowOptText(row, u"committed_transaction_id"_s), t.id);
        // Committing sets resolved_at to the commit time and links the transaction.
        QCOMPARE(rowOptInt(row, u"resolved_at"_s), kStartMs + 500);
        // The drafts row keeps an empty JSON list once nothing is missing.
        QCOMPARE(rowText(row, u"missing_fields"_s), u"[]"_s);
        QCOMPARE_JSON(LedgerFixture::jsonColumn(row, u"payload"_s), input.payload);

        QCOMPARE(f.actionsAfter(auditSeq), QStringList({AuditAction::transactionCreate, AuditAction::draftCommit}));
        const QList<DbRow> audit = f.db().select(u"SELECT * FROM audit_log WHERE seq > ? ORDER BY seq"_s, {auditSeq});
        // The commit is recorded as the user's and confirmed by the user, while the interpreter
        // and model carry over from the draft.
        QCOMPARE(rowText(audit[0], u"actor"_s), u"user"_s);
        QCOMPARE(rowText(audit[0], u"target_type"_s), AuditTarget::transaction);
        QCOMPARE(rowText(audit[0], u"target_id"_s), t.id);
        QCOMPARE_JSON(LedgerFixture::jsonColumn(audit[0], u"after_json"_s), t.toJson());
        QCOMPARE_JSON(LedgerFixture::jsonColumn(audit[0], u"before_json"_s), Json(nullptr));
        QCOMPARE(rowOptText(audit[0], u"draft_id"_s), draft.id);
        QCOMPARE(rowOptText(audit[0], u"interpreter"_s), u"template"_s);
        QCOMPARE(rowOptText(audit[0], u"model_used"_s), u"m-2"_s);
        QCOMPARE(rowInt(audit[0], u"confirmed_by_user"_s), 1);
        QCOMPARE(rowText(audit[1], u"actor"_s), u"user"_s);
        QCOMPARE(rowText(audit[1], u"target_type"_s), AuditTarget::draft);
        QCOMPARE(rowText(audit[1], u"target_id"_s), draft.id);
        // The draft.commit row keeps the proposed payload as before_json and the committed payload
        // as after_json. With no edits the two are equal.
        QCOMPARE_JSON(LedgerFixture::jsonColumn(audit[1], u"before_json"_s), draft.payload);
        QCOMPARE_JSON(LedgerFixture::jsonColumn(audit[1], u"after_json"_s), input.payload);
        QCOMPARE(rowOptText(audit[1], u"draft_id"_s), draft.id);
        QCOMPARE(rowOptText(audit[1], u"interpreter"_s), u"template"_s);
        QCOMPARE(rowOptText(audit[1], u"model_used"_s), u"m-2"_s);
        QCOMPARE(rowInt(audit[1], u"confirmed_by_user"_s), 1);

        // Change entries read as "<entity>:<id>". The memory entry is keyed by the merchant text.
        QCOMPARE(f.changesAfter(changeSeq), QStringList({u"transaction:"_s + t.id, u"memory:星巴克"_s}));
        const QList<DbRow> changes = f.db().select(u"SELECT * FROM changes WHERE seq > ? ORDER BY seq"_s, {changeSeq});
        QCOMPARE_JSON(LedgerFixture::jsonColumn(changes[0], u"payload"_s), t.toJson());
        QCOMPARE_JSON(LedgerFixture::jsonColumn(changes[1], u"payload"_s),
                      f.ledger().memory().get(u"星巴克"_s)->toJson());
        // Changes made here are tagged with the local origin and the commit time.
        QCOMPARE(rowText(changes[0], u"origin"_s), kLocalOrigin);
        QCOMPARE(rowInt(changes[0], u"at"_s), kStartMs + 500);
    }

    // What propose and commit hand back is built from what they write; it must be what reads back from the file.
    void whatIsHandedBackReadsBack_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<double>("confidence");
        // These rows cover fractional seconds, varied UTC offsets, tags, nested metadata and a
        // confidence of exactly 1.0. Any conversion on the way to or from the database would show
        // as a mismatch.
        QTest::newRow("expense with tags and metadata")
            << uR"({"type":"expense","amount_minor":2800,"currency":"CNY","account_id":"wechat","category_id":"food",)"
               uR"("merchant":"星巴克","description":"拿铁","tags":["work","trip"],"metadata":{"k":1.5,"n":[1,2]},)"
               uR"("occurred_at":"2024-05-01T12:00:00.123+08:00"})"_s
            << 0.75;
        QTest::newRow("transfer, two legs")
            << uR"({"type":"transfer","amount_minor":1000,"currency":"CNY","account_id":"wechat",)"
               uR"("to_account_id":"alipay","occurred_at":"2024-05-01T11:59:59-05:00"})"_s
            << 1.0;
        QTest::newRow("income without merchant")
            << uR"({"type":"income","amount_minor":500000,"currency":"CNY","account_id":"cash",)"
               uR"("category_id":"salary","description":"工资","occurred_at":"2024-05-01T00:00:00+14:00"})"_s
            << 0.5;
        // NaN never equals itself, so the draft comparison checks how the value reads back. The
        // payload lacks most fields, so this draft is only proposed, never committed.
        QTest::newRow("not a number as confidence")
            << uR"({"type":"expense","amount_minor":1})"_s << std::numeric_limits<double>::quiet_NaN();
    }
    void whatIsHandedBackReadsBack() {
        QFETCH(QString, payload);
        QFETCH(double, confidence);
        DraftsFixture f;
        DraftInput input = createInput(parseJson(payload), u"fp-read-back"_s);
        input.confidence = confidence;
        // Once alone, once with an entry of the same merchant already in the memory.
        for (int round = 0; round < 2; ++round) {
            // Each round uses its own fingerprint, so the second round's draft is not linked to
            // the first as a possible duplicate.
            input.eventFingerprint = u"fp-read-back-"_s + QString::number(round);
            const QList<Draft> drafts = f.ledger().propose({input}, Source::import_, Actor::user, u"import"_s);
            QCOMPARE(drafts.size(), 1);
            QCOMPARE(f.ledger().getDraft(drafts[0].id), drafts[0]);
            if (!drafts[0].missingFields.isEmpty()) {
                continue; // not committable
            }
            // COALESCE turns the MAX of an empty changes table into 0, so the later "seq > ?"
            // query still selects every new row.
            const qint64 lastSeq =
                rowInt(f.db().select(u"SELECT COALESCE(MAX(seq), 0) AS s FROM changes"_s).first(), u"s"_s);
            const QList<Transaction> committed = f.ledger().commitGroup(drafts[0].groupId);
            QCOMPARE(committed.size(), 1);
            QCOMPARE(f.ledger().getTransaction(committed[0].id), committed[0]);
            // The change rows tell what the rows now hold.
            const QList<DbRow> changes = f.db().select(
                u"SELECT entity, entity_id, payload FROM changes WHERE seq > ? ORDER BY seq"_s, {lastSeq});
            QVERIFY(!changes.isEmpty());
            // Each change row's payload must equal the current JSON of the entity it names, read
            // back through the ledger.
            for (const DbRow& row : changes) {
                const Json recorded = parseJson(rowText(row, u"payload"_s));
                if (rowText(row, u"entity"_s) == ChangeEntity::memory) {
                    const std::optional<MemoryEntry> entry = f.ledger().memory().get(rowText(row, u"entity_id"_s));
                    QVERIFY(entry);
                    QCOMPARE_JSON(recorded, entry->toJson());
                } else {
                    // Entities other than memory are read back as transactions.
                    QCOMPARE_JSON(recorded, f.ledger().getTransaction(rowText(row, u"entity_id"_s)).toJson());
                }
            }
        }
    }

    void commitOfACommittedDraftWritesNothing() {
        DraftsFixture f;
        const Draft draft = f.proposeOne(createInput(expensePayload()));
        const Transaction first = f.ledger().commit(draft.id);
        // The clock moves on, so any write during the second commit would change a timestamp in
        // the dump.
        f.advanceMs(1000);
        const QString before = f.dump();
        // Committing an already committed draft returns the first transaction and ignores the
        // edits given.
        QVERIFY(f.ledger().commit(draft.id, Json{{"amount_minor", 1}}) == first);
        QCOMPARE(f.dump(), before);
    }

    void commitRefusals_data() {
        // state picks a pending draft, a dismissed one, or an id ("nope") with no draft. An empty
        // edits column means no edits are passed.
        QTest::addColumn<QString>("state"); // pending, dismissed or missing
        QTest::addColumn<DraftKind>("kind");
        QTest::addColumn<bool>("withTarget");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QString>("failure"); // "<id>" stands for the draft's id

        const QString expense = dumpJson(expensePayload());
        Json zero = expensePayload();
        zero["amount_minor"] = 0;
        Json zeroNoCategory = zero;
        zeroNoCategory.erase("category_id");

        QTest::newRow("missing draft") << u"missing"_s << DraftKind::create << false << expense << QString()
                                       << u"NotFoundException: draft not found: nope"_s;
        QTest::newRow("dismissed draft") << u"dismissed"_s << DraftKind::create << false << expense << QString()
                                         << invalidState(u"draft <id> was dismissed"_s);
        QTest::newRow("empty payload") << u"pending"_s << DraftKind::create << false << u"{}"_s << QString()
                                       << missingFields(u"type, currency, amount_minor, occurred_at, account_id"_s);
        // A zero amount without a category is refused only for the missing field. The field error
        // surfaces only when nothing is missing, as the next row shows.
        QTest::newRow("missing fields before errors")
            << u"pending"_s << DraftKind::create << false << dumpJson(zeroNoCategory) << QString()
            << missingFields(u"category_id"_s);
        QTest::newRow("field error") << u"pending"_s << DraftKind::create << false << dumpJson(zero) << QString()
                                     << validation(u"amount_minor"_s, PayloadText::notPositive);
        // Edits are merged before checking, so a fractional amount in the edits is refused like
        // one in the payload.
        QTest::newRow("edits that break the payload")
            << u"pending"_s << DraftKind::create << false << expense << u"{\"amount_minor\":28.5}"_s
            << validation(u"amount_minor"_s, PayloadText::notIntegerPrefix + PayloadText::kindReal);
        QTest::newRow("edits that are not a map") << u"pending"_s << DraftKind::create << false << expense << u"[]"_s
                                                  << u"TypeError: "_s + DraftText::editsNotObject + u"list"_s;
        QTest::newRow("update without target")
            << u"pending"_s << DraftKind::update << false << u"{\"amount_minor\":5}"_s << QString()
            << missingFields(DraftText::fieldTargetTransactionId);
        QTest::newRow("void without target") << u"pending"_s << DraftKind::void_ << false << u"{\"reason\":\"x\"}"_s
                                             << QString() << missingFields(DraftText::fieldTargetTransactionId);
        // Updating onto an account id that does not exist is reported as a missing account_id, not
        // as a validation error.
        QTest::newRow("update into an unknown account")
            << u"pending"_s << DraftKind::update << true << u"{\"account_id\":\"nope\"}"_s << QString()
            << missingFields(u"account_id"_s);
    }

    void commitRefusals() {
        QFETCH(QString, state);
        QFETCH(DraftKind, kind);
        QFETCH(bool, withTarget);
        QFETCH(QString, payload);
        QFETCH(QString, edits);
        QFETCH(QString, failure);

        DraftsFixture f;
        // The target transaction is recorded only for rows that need one, so update and void rows
        // without it reach the commit with no target.
        const std::optional<QString> target = withTarget ? std::optional(f.recordExpense().id) : std::nullopt;
        QString id = u"nope"_s;
        if (state != u"missing") {
            id = f.proposeOne(targetInput(kind, target, json(payload))).id;
            if (state == u"dismissed") {
                f.ledger().dismiss(id);
            }
        }
        // Moving the clock makes any stray write visible in the dump. transactionDepth 0 then
        // shows the refusal left no scope open.
        f.advanceMs(1000);
        const QString before = f.dump();
        const std::optional<Json> givenEdits = edits.isEmpty() ? std::nullopt : std::optional(json(edits));
        QCOMPARE(failureOf([&] { f.ledger().commit(id, givenEdits); }), QString(failure).replace(u"<id>"_s, id));
        QCOMPARE(f.dump(), before);
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    void commitEditsAndMemory_data() {
        // An empty draftCategory removes category_id from the draft. corrections and source are
        // what the merchant's memory entry must hold after the commit.
        QTest::addColumn<QString>("draftCategory"); // empty: the draft has none
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("account");
        QTest::addColumn<qint64>("corrections");
        QTest::addColumn<QString>("source");

        // With no edits, the memory entry learns the draft's values as confirmed.
        QTest::newRow("no edits") << u"food"_s << QString() << u"food"_s << u"wechat"_s << qint64(0)
                                  << MemorySource::confirmed;
        // Filling a category the draft lacked gives another value than the draft's own: a correction.
        QTest::newRow("edit fills the missing category") << QString() << u"{\"category_id\":\"food\"}"_s << u"food"_s
                                                         << u"wechat"_s << qint64(1) << MemorySource::userCorrection;
        // Edits equal to the draft's own values are no correction.
        QTest::newRow("edit repeats the draft's category") << u"food"_s << u"{\"category_id\":\"food\"}"_s << u"food"_s
                                                           << u"wechat"_s << qint64(0) << MemorySource::confirmed;
        QTest::newRow("edit changes the category") << u"food"_s << u"{\"category_id\":\"shopping\"}"_s << u"shopping"_s
                                                   << u"wechat"_s << qint64(1) << MemorySource::userCorrection;
        QTest::newRow("edit changes the account") << u"food"_s << u"{\"account_id\":\"alipay\"}"_s << u"food"_s
                                                  << u"alipay"_s << qint64(1) << MemorySource::userCorrection;
        // An amount edit is no correction, because the memory entry keeps only category and
        // account.
        QTest::newRow("edit of the amount only") << u"food"_s << u"{\"amount_minor\":3000}"_s << u"food"_s
                                                 << u"wechat"_s << qint64(0) << MemorySource::confirmed;
    }

    void commitEditsAndMemory() {
        QFETCH(QString, draftCategory);
        QFETCH(QString, edits);
        QFETCH(QString, category);
        QFETCH(QString, account);
        QFETCH(qint64, corrections);
        QFETCH(QString, source);

        DraftsFixture f;
        Json payload = expensePayload();
        if (draftCategory.isEmpty()) {
            payload.erase("category_id");
        }
        const Draft draft = f.proposeOne(createInput(payload));
        // The draft has problems exactly when its category was removed.
        QCOMPARE(draft.missingFields.isEmpty(), !draftCategory.isEmpty());
        const std::optional<Json> givenEdits = edits.isEmpty() ? std::nullopt : std::optional(json(edits));
        const Transaction t = f.ledger().commit(draft.id, givenEdits);

        QCOMPARE(t.categoryId, category);
        QCOMPARE(t.accountId(), account);
        // The expected stored payload is the draft payload with each edit key overlaid. The drafts
        // row is rewritten to hold this merged payload.
        Json committed = payload;
        if (givenEdits) {
            for (auto it = givenEdits->begin(); it != givenEdits->end(); ++it) {
                committed[it.key()] = it.value();
            }
        }
        const Draft after = f.ledger().getDraft(draft.id);
        QCOMPARE_JSON(after.payload, committed);
        // After the merge nothing is missing any longer, so missingFields is emptied.
        QCOMPARE(after.missingFields, QStringList());

        const auto entry = f.ledger().memory().get(u"星巴克"_s);
        QVERIFY(entry);
        QCOMPARE(entry->kind, MemoryKind::merchant);
        QCOMPARE(entry->categoryId, category);
        QCOMPARE(entry->accountId, account);
        // This is the merchant's first lesson, so hits is 1 whatever the corrections.
        QCOMPARE(entry->hits, 1);
        QCOMPARE(entry->corrections, corrections);
        QCOMPARE(entry->source, source);
    }

    void commitTeachesOnlyExpensesAndIncomes_data() {
        QTest::addColumn<QString>("payload");
        // An empty key means the commit must add no memory entry.
        QTest::addColumn<QString>("key"); // empty: nothing learned

        // An income with merchant 公司, category salary and account cash.
        Json income = expensePayload(900000, u"salary"_s, u"cash"_s, u"公司"_s);
        income["type"] = "income";
        Json transfer = transferPayload();
        transfer["merchant"] = "转账";
        Json adjustment = transferPayload();
        adjustment["type"] = "adjustment";
        adjustment.erase("to_account_id");
        adjustment["description"] = "对账";
        adjustment["metadata"] = Json{{"direction", "increase"}};
        // Without a merchant, an expense learns under its description with the surrounding spaces
        // trimmed: " 午饭 " is stored under "午饭".
        Json keyword = expensePayload();
        keyword.erase("merchant");
        keyword["description"] = " 午饭 ";
        Json bareAmount = keyword;
        // This description yields no key, so nothing is learned even though it is an expense.
        bareAmount["description"] = "28元";

        QTest::newRow("income") << dumpJson(income) << u"公司"_s;
        QTest::newRow("expense by keyword") << dumpJson(keyword) << u"午饭"_s;
        QTest::newRow("expense without key") << dumpJson(bareAmount) << QString();
        // The transfer carries a merchant, yet transfers and adjustments teach nothing.
        QTest::newRow("transfer") << dumpJson(transfer) << QString();
        QTest::newRow("adjustment") << dumpJson(adjustment) << QString();
    }

    void commitTeachesOnlyExpensesAndIncomes() {
        QFETCH(QString, payload);
        QFETCH(QString, key);

        DraftsFixture f;
        const qint64 changeSeq = f.lastChangeSeq();
        // record proposes the input and commits it in one step.
        const Transaction t = f.record(createInput(json(payload)));
        QStringList expected{u"transaction:"_s + t.id};
        if (!key.isEmpty()) {
            expected.append(u"memory:"_s + key);
        }
        QCOMPARE(f.changesAfter(changeSeq), expected);
        // The memory_map table holds one row exactly when a key was expected.
        QCOMPARE(f.count(u"memory_map"_s), key.isEmpty() ? 0 : 1);
    }

    // ---- commit: update ----

    void commitOfAnAmountOnlyUpdateRewritesPostings() {
        DraftsFixture f;
        DraftInput input = createInput(expensePayload(), u"fp-u"_s);
        // The confidence, source and fingerprint set here must survive the update unchanged.
        input.confidence = 0.5;
        const Transaction old = f.record(input);
        f.setNowMs(kStartMs + 60000);
        const qint64 auditSeq = f.lastAuditSeq();
        const qint64 changeSeq = f.lastChangeSeq();
        // This is the merchant entry left by the first commit, compared again at the end.
        const auto memoryBefore = f.ledger().memory().get(u"星巴克"_s);

        const Draft draft = f.ledger()
                                .propose({targetInput(DraftKind::update, old.id, Json{{"amount_minor", 3500}})},
                                         Source::manual, Actor::user, u"rule"_s, std::nullopt)
                                .first();
        const Transaction t = f.ledger().commit(draft.id);

        QCOMPARE(t.id, old.id);
        QCOMPARE(t.amountMinor(), 3500);
        // The update replaces the old posting with a new one of a new id instead of editing it in
        // place, and leaves one posting row in total.
        QCOMPARE(t.postings.size(), 1);
        QCOMPARE(t.postings[0].amountMinor, -3500);
        QVERIFY(t.postings[0].id != old.postings[0].id);
        QCOMPARE(f.count(u"postings"_s), 1);
        QCOMPARE(t.createdAt, old.createdAt);
        // createdAt keeps the recording time. updatedAt becomes the update's commit time.
        QCOMPARE(t.updatedAt, kStartMs + 60000);
        QCOMPARE(t.source, old.source);
        QCOMPARE(t.confidence, old.confidence);
        QCOMPARE(t.eventFingerprint, u"fp-u"_s);
        QCOMPARE(t.status, TransactionStatus::confirmed);
        QCOMPARE(f.balanceOf(u"wechat"_s), -3500);

        // The list starts with draft.propose because the update draft was proposed after the saved
        // sequence number.
        QCOMPARE(f.actionsAfter(auditSeq),
                 QStringList({AuditAction::draftPropose, AuditAction::transactionUpdate, AuditAction::draftCommit}));
        // This reads the newest transaction.update row. Its before_json and after_json hold the
        // full transaction before and after.
        const DbRow update = f.db()
                                 .select(u"SELECT * FROM audit_log WHERE action = ? ORDER BY seq DESC LIMIT 1"_s,
                                         {AuditAction::transactionUpdate})
                                 .first();
        QCOMPARE_JSON(LedgerFixture::jsonColumn(update, u"before_json"_s), old.toJson());
        QCOMPARE_JSON(LedgerFixture::jsonColumn(update, u"after_json"_s), t.toJson());
        QCOMPARE(rowOptText(update, u"draft_id"_s), draft.id);
        QCOMPARE(rowOptText(update, u"interpreter"_s), u"rule"_s);
        QCOMPARE(rowText(update, u"actor"_s), u"user"_s);
        QCOMPARE(rowInt(update, u"confirmed_by_user"_s), 1);
        // No memory lesson without a category or account in the patch.
        QCOMPARE(f.changesAfter(changeSeq), QStringList{u"transaction:"_s + t.id});
        QCOMPARE_JSON(f.lastChangePayload(), t.toJson());
        QCOMPARE(f.ledger().memory().get(u"星巴克"_s), memoryBefore);
    }

    void commitOfATypeChangingUpdate_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("failure"); // empty: committed

        // Changing a transfer into an expense keeps its to_account_id unless the patch nulls it,
        // and only transfers may have one.
        QTest::newRow("to-account kept") << u"{\"type\":\"expense\",\"category_id\":\"food\"}"_s
                                         << validation(u"to_account_id"_s, PayloadText::onlyTransferHasToAccount);
        // Nulling the destination account still leaves the expense without a category.
        QTest::newRow("category missing")
            << u"{\"type\":\"expense\",\"to_account_id\":null}"_s << missingFields(u"category_id"_s);
        QTest::newRow("to-account cleared, category given")
            << u"{\"type\":\"expense\",\"to_account_id\":null,\"category_id\":\"food\"}"_s << QString();
    }

    void commitOfATypeChangingUpdate() {
        QFETCH(QString, patch);
        QFETCH(QString, failure);

        DraftsFixture f;
        const Transaction transfer = f.record(createInput(transferPayload()));
        const Draft draft = f.proposeOne(targetInput(DraftKind::update, transfer.id, json(patch)));
        const QString before = f.dump();
        if (!failure.isEmpty()) {
            QCOMPARE(failureOf([&] { f.ledger().commit(draft.id); }), failure);
            QCOMPARE(f.dump(), before);
            return;
        }
        const Transaction t = f.ledger().commit(draft.id);
        QCOMPARE(t.type, TransactionType::expense);
        QCOMPARE(t.categoryId, u"food"_s);
        // After conversion the alipay leg is gone. The single wechat leg holds the full 1000 as an
        // outflow.
        QCOMPARE(t.postings.size(), 1);
        QCOMPARE(t.postings[0].accountId, u"wechat"_s);
        QCOMPARE(t.postings[0].amountMinor, -1000);
        QCOMPARE(f.balanceOf(u"wechat"_s), -1000);
        QCOMPARE(f.balanceOf(u"alipay"_s), 0);
    }

    void commitOfAnUpdateTeachesWhenCategoryOrAccountGiven_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("key");
        // hits 0 means the key must have no entry at all. Otherwise hits and corrections count all
        // lessons, including the one from the original recording.
        QTest::addColumn<qint64>("hits"); // 0: the key has no entry
        QTest::addColumn<qint64>("corrections");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("account");

        // recordExpense already taught 星巴克 once, so a category patch brings hits to 2 and counts a
        // correction.
        QTest::newRow("category") << u"{\"category_id\":\"shopping\"}"_s << u"星巴克"_s << qint64(2) << qint64(1)
                                  << u"shopping"_s << u"wechat"_s;
        // Unlike an edit at create time that repeats the draft's value, an update patch naming the
        // same category still counts as a correction.
        QTest::newRow("same category, still a correction")
            << u"{\"category_id\":\"food\"}"_s << u"星巴克"_s << qint64(2) << qint64(1) << u"food"_s << u"wechat"_s;
        QTest::newRow("account") << u"{\"account_id\":\"alipay\"}"_s << u"星巴克"_s << qint64(2) << qint64(1)
                                 << u"food"_s << u"alipay"_s;
        // A patch without category or account teaches nothing, so hits stays 1.
        QTest::newRow("description only")
            << u"{\"description\":\"拿铁\"}"_s << u"星巴克"_s << qint64(1) << qint64(0) << u"food"_s << u"wechat"_s;
        // A merchant change alone creates no entry for the new name.
        QTest::newRow("new merchant only")
            << u"{\"merchant\":\"瑞幸\"}"_s << u"瑞幸"_s << qint64(0) << qint64(0) << QString() << QString();
        // The new merchant's first entry takes the category from the patch and the account from
        // the transaction as it stands.
        QTest::newRow("new merchant with category") << u"{\"merchant\":\"瑞幸\",\"category_id\":\"food\"}"_s
                                                    << u"瑞幸"_s << qint64(1) << qint64(1) << u"food"_s << u"wechat"_s;
    }

    void commitOfAnUpdateTeachesWhenCategoryOrAccountGiven() {
        QFETCH(QString, patch);
        QFETCH(QString, key);
        QFETCH(qint64, hits);
        QFETCH(qint64, corrections);
        QFETCH(QString, category);
        QFETCH(QString, account);

        DraftsFixture f;
        const Transaction t = f.recordExpense();
        f.record(targetInput(DraftKind::update, t.id, json(patch)));
        const auto entry = f.ledger().memory().get(key);
        if (hits == 0) {
            QVERIFY(!entry);
            return;
        }
        QVERIFY(entry);
        QCOMPARE(entry->hits, hits);
        QCOMPARE(entry->corrections, corrections);
        QCOMPARE(entry->categoryId, category);
        QCOMPARE(entry->accountId, account);
    }

    void commitOfAnUpdateRefusals_data() {
        // "voided" targets a voided expense. "refunded" targets a 5000 expense with a 1000 refund,
        // and "refund" targets that refund itself.
        QTest::addColumn<QString>("target"); // "voided", "refunded" (5000 with a refund of 1000), "refund"
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("failure"); // "<id>" stands for the target's id; "no failure" when committed

        QTest::newRow("void transaction")
            << u"voided"_s << u"{\"amount_minor\":100}"_s << invalidState(u"transaction <id> is void"_s);
        QTest::newRow("type change with refunds")
            << u"refunded"_s << u"{\"type\":\"income\",\"category_id\":\"salary\"}"_s
            << invalidState(DraftText::hasRefundsTypeChange);
        // A refunded expense may still change its amount, as long as the amount stays at or above
        // what was refunded.
        QTest::newRow("amount change with refunds") << u"refunded"_s << u"{\"amount_minor\":4000}"_s << u"no failure"_s;
        // "<other>" is replaced by the id of a separate expense, so the patch points the refund at
        // a real transaction.
        QTest::newRow("refunded expense turned into a refund")
            << u"refunded"_s << u"{\"type\":\"refund\",\"refund_of_id\":\"<other>\"}"_s
            << invalidState(DraftText::hasRefundsTypeChange);
        // 999 is less than the 1000 already refunded; 1000 itself is allowed in the next row.
        QTest::newRow("amount below what was refunded")
            << u"refunded"_s << u"{\"amount_minor\":999}"_s
            << invalidState(DraftText::hasRefundsOfPrefix + u"1000"_s + DraftText::amountBelowRefunds);
        QTest::newRow("amount down to what was refunded")
            << u"refunded"_s << u"{\"amount_minor\":1000}"_s << u"no failure"_s;
        QTest::newRow("currency change with refunds")
            << u"refunded"_s << u"{\"currency\":\"USD\",\"account_id\":\"usd\"}"_s
            << invalidState(DraftText::hasRefundsCurrencyChange);
        // The refund is checked against what remains of its expense without counting itself: 5000
        // - 0 = 5000, so 5000 passes and 5001 is refused.
        QTest::newRow("refund raised to what remains")
            << u"refund"_s << u"{\"amount_minor\":5000}"_s << u"no failure"_s;
        QTest::newRow("refund raised beyond what remains")
            << u"refund"_s << u"{\"amount_minor\":5001}"_s
            << validation(u"amount_minor"_s, u"refund 5001 exceeds remaining 5000"_s);
    }

    void commitOfAnUpdateRefusals() {
        QFETCH(QString, target);
        QFETCH(QString, patch);
        QFETCH(QString, failure);

        DraftsFixture f;
        // A USD account with id "usd" lets the currency-change row name a matching account.
        f.ledger().createAccount(u"USD"_s, u"美元卡"_s, AccountType::creditCard, u"usd"_s);
        const Transaction other = f.recordExpense(8000, u"瑞幸"_s);
        const Transaction expense = f.recordExpense(5000);
        QString id = expense.id;
        // Only the row that contains "<other>" is affected.
        patch.replace(u"<other>"_s, other.id);
        if (target == u"voided") {
            f.record(targetInput(DraftKind::void_, expense.id, reasonPayload(u"x"_s)));
        } else {
            const Transaction refund = f.record(createInput(refundPayload(expense.id, 1000)));
            if (target == u"refund") {
                id = refund.id;
            }
        }
        const Draft draft = f.proposeOne(targetInput(DraftKind::update, id, json(patch)));
        const QString before = f.dump();
        QCOMPARE(failureOf([&] { f.ledger().commit(draft.id); }), QString(failure).replace(u"<id>"_s, id));
        // Committed rows change the file, so the dump is compared only for refusals.
        if (failure != u"no failure") {
            QCOMPARE(f.dump(), before);
        }
    }

    // A record whose account (or a transfer's target) was archived after it was recorded stays editable; only an
    // archived account that the patch itself names is refused.
    void updateOfARecordOnAnArchivedAccount_data() {
        // archived names the account archived after recording, and a "no failure" row must commit.
        QTest::addColumn<QString>("archived"); // the account archived after recording
        QTest::addColumn<bool>("transfer");    // a transfer wechat → alipay, else an expense on wechat
        QTest::addColumn<QString>("patch");
        QTest::addColumn<QString>("failure"); // "no failure" when committed

        QTest::newRow("description of an expense")
            << u"wechat"_s << false << u"{\"description\":\"午饭\"}"_s << u"no failure"_s;
        QTest::newRow("amount of a transfer, source archived")
            << u"wechat"_s << true << u"{\"amount_minor\":900}"_s << u"no failure"_s;
        QTest::newRow("amount of a transfer, target archived")
            << u"alipay"_s << true << u"{\"amount_minor\":900}"_s << u"no failure"_s;
        // The transfer's archived destination stays as it was, while the source moves to cash.
        QTest::newRow("the source moved, the target kept")
            << u"alipay"_s << true << u"{\"account_id\":\"cash\"}"_s << u"no failure"_s;
        // Naming the archived account again in the patch is refused even though it is the account
        // the record already has.
        QTest::newRow("the archived account named again")
            << u"wechat"_s << false << u"{\"account_id\":\"wechat\",\"merchant\":\"x\"}"_s
            << validation(u"account_id"_s, PayloadText::accountArchived);
        QTest::newRow("moved onto an archived account") << u"cash"_s << false << u"{\"account_id\":\"cash\"}"_s
                                                        << validation(u"account_id"_s, PayloadText::accountArchived);
        QTest::newRow("transfer target moved onto an archived account")
            << u"cash"_s << true << u"{\"to_account_id\":\"cash\"}"_s
            << validation(u"to_account_id"_s, PayloadText::accountArchived);
    }

    void updateOfARecordOnAnArchivedAccount() {
        QFETCH(QString, archived);
        QFETCH(bool, transfer);
        QFETCH(QString, patch);
        QFETCH(QString, failure);

        DraftsFixture f;
        const Transaction old = transfer ? f.record(createInput(transferPayload())) : f.recordExpense(1000);
        // Archiving happens after recording, so the record already sits on the archived account.
        f.ledger().archiveAccount(archived);
        const Draft draft = f.proposeOne(targetInput(DraftKind::update, old.id, json(patch)));
        const bool refused = failure != u"no failure";
        // The draft waits with the problem only when the commit will refuse it.
        QCOMPARE(draft.missingFields.isEmpty(), !refused);
        const QString before = f.dump();
        QCOMPARE(failureOf([&] { f.ledger().commit(draft.id); }), failure);
        if (refused) {
            QCOMPARE(f.dump(), before);
            return;
        }
        const Transaction updated = f.ledger().getTransaction(old.id);
        // Every key of the patch must read back with the same value in the updated transaction's
        // JSON.
        const Json expected = parseJson(patch);
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            QCOMPARE(dumpJson(updated.toJson().at(it.key())), dumpJson(it.value()));
        }
    }

    // ---- commit: void ----

    void commitOfAVoidDraft_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("edits");
        // An empty failure means the void succeeds. reason is then the trimmed void_reason it must
        // store.
        QTest::addColumn<QString>("failure"); // empty: voided
        QTest::addColumn<QString>("reason");

        // A reason made only of ASCII and ideographic spaces counts as absent.
        QTest::newRow("blank reason") << u"{\"reason\":\" \u3000 \"}"_s << QString()
                                      << missingFields(DraftText::fieldReason) << QString();
        QTest::newRow("no reason") << u"{}"_s << QString() << missingFields(DraftText::fieldReason) << QString();
        QTest::newRow("null reason") << u"{\"reason\":null}"_s << QString() << missingFields(DraftText::fieldReason)
                                     << QString();
        // Surrounding ASCII and ideographic spaces are trimmed from the stored reason.
        QTest::newRow("reason with blanks around")
            << u"{\"reason\":\" 重复记账\u3000\"}"_s << QString() << QString() << u"重复记账"_s;
        // A reason may come only from the edits, since the edits are merged over the payload
        // before checking.
        QTest::newRow("reason given in the edits")
            << u"{}"_s << u"{\"reason\":\"买错了\"}"_s << QString() << u"买错了"_s;
        QTest::newRow("reason of another kind in the edits")
            << u"{}"_s << u"{\"reason\":3}"_s << u"TypeError: reason must be a text or null, got integer"_s
            << QString();
    }

    void commitOfAVoidDraft() {
        QFETCH(QString, payload);
        QFETCH(QString, edits);
        QFETCH(QString, failure);
        QFETCH(QString, reason);

        DraftsFixture f;
        const Transaction old = f.recordExpense();
        const Draft draft = f.ledger()
                                .propose({targetInput(DraftKind::void_, old.id, json(payload))}, Source::chat,
                                         Actor::interpreter, u"rule"_s, u"m-3"_s)
                                .first();
        f.setNowMs(kStartMs + 7000);
        const QString before = f.dump();
        const qint64 auditSeq = f.lastAuditSeq();
        const qint64 changeSeq = f.lastChangeSeq();
        const std::optional<Json> givenEdits = edits.isEmpty() ? std::nullopt : std::optional(json(edits));
        if (!failure.isEmpty()) {
            QCOMPARE(failureOf([&] { f.ledger().commit(draft.id, givenEdits); }), failure);
            QCOMPARE(f.dump(), before);
            return;
        }

        const Transaction t = f.ledger().commit(draft.id, givenEdits);
        QCOMPARE(t.status, TransactionStatus::void_);
        // The void leaves the reason as the only key in metadata.
        QCOMPARE_JSON(t.metadata, (Json{{"void_reason", toStd(reason)}}));
        QCOMPARE(t.updatedAt, kStartMs + 7000);
        QCOMPARE(t.postings, old.postings); // the legs stay, they just stop counting
        // The voided expense no longer counts, so the balance goes back to 0 though its leg
        // remains.
        QCOMPARE(f.balanceOf(u"wechat"_s), 0);
        // listTransactions leaves void transactions out by default. Asking for the void status
        // returns the one voided here.
        QVERIFY(f.ledger().listTransactions(kAllRows).isEmpty());
        QCOMPARE(f.ledger().listTransactions(kAllRows, {.status = TransactionStatus::void_}).size(), 1);

        QCOMPARE(f.actionsAfter(auditSeq), QStringList({AuditAction::transactionVoid, AuditAction::draftCommit}));
        const QList<DbRow> audit = f.db().select(u"SELECT * FROM audit_log WHERE seq > ? ORDER BY seq"_s, {auditSeq});
        QCOMPARE_JSON(LedgerFixture::jsonColumn(audit[0], u"before_json"_s), old.toJson());
        QCOMPARE_JSON(LedgerFixture::jsonColumn(audit[0], u"after_json"_s), t.toJson());
        QCOMPARE(rowOptText(audit[0], u"draft_id"_s), draft.id);
        // The transaction.void row carries no interpreter or model. The draft.commit row after it
        // carries the draft's.
        QCOMPARE(rowOptText(audit[0], u"interpreter"_s), std::nullopt);
        QCOMPARE(rowOptText(audit[0], u"model_used"_s), std::nullopt);
        QCOMPARE(rowInt(audit[0], u"confirmed_by_user"_s), 1);
        QCOMPARE(rowOptText(audit[1], u"interpreter"_s), u"rule"_s);
        QCOMPARE(rowOptText(audit[1], u"model_used"_s), u"m-3"_s);
        QCOMPARE(f.changesAfter(changeSeq), QStringList{u"transaction:"_s + t.id});
        QCOMPARE_JSON(f.lastChangePayload(), t.toJson());
    }

    void voidingFollowsRefundsAndStatus() {
        DraftsFixture f;
        const Transaction expense = f.recordExpense(5000);
        const Transaction refund = f.record(createInput(refundPayload(expense.id, 1000)));

        const QString voidExpense = f.proposeOne(targetInput(DraftKind::void_, expense.id, reasonPayload(u"x"_s))).id;
        QString before = f.dump();
        // A confirmed refund that points at the expense blocks voiding it.
        QCOMPARE(failureOf([&] { f.ledger().commit(voidExpense); }), invalidState(DraftText::hasConfirmedRefunds));
        QCOMPARE(f.dump(), before);

        // A void refund no longer holds the expense.
        f.record(targetInput(DraftKind::void_, refund.id, reasonPayload(u"退款失败"_s)));
        // The same draft, refused earlier, stays pending and can be committed once the refund is
        // void.
        QCOMPARE(f.ledger().commit(voidExpense).status, TransactionStatus::void_);

        // Already void comes before the reason check.
        const QString again = f.proposeOne(targetInput(DraftKind::void_, expense.id, reasonPayload(u" "_s))).id;
        before = f.dump();
        QCOMPARE(failureOf([&] { f.ledger().commit(again); }),
                 invalidState(u"transaction "_s + expense.id + u" already void"_s));
        QCOMPARE(f.dump(), before);
    }

    // ---- commitGroup ----

    void commitGroupCommitsTheNonDismissedDraftsOldestFirst() {
        DraftsFixture f;
        // All five share one millisecond: their stored order decides.
        QList<DraftInput> inputs;
        // The amounts 100 to 500 identify each draft in the committed list.
        for (qint64 amount : {100, 200, 300, 400, 500}) {
            inputs.append(createInput(expensePayload(amount)));
        }
        const QList<Draft> drafts = f.ledger().propose(inputs, Source::import_);
        // Draft [1] is dismissed and draft [3] is committed alone beforehand. The group commit
        // skips the first and still returns the second, in stored order, giving 100, 300, 400,
        // 500.
        f.ledger().dismiss(drafts[1].id);
        f.ledger().commit(drafts[3].id);

        const QList<Transaction> committed = f.ledger().commitGroup(drafts[0].groupId);
        QList<qint64> amounts;
        for (const Transaction& t : committed) {
            amounts.append(t.amountMinor());
        }
        QCOMPARE(amounts, QList<qint64>({100, 300, 400, 500}));
        QCOMPARE(f.ledger().getDraft(drafts[1].id).status, DraftStatus::dismissed);
        for (int i : {0, 2, 3, 4}) {
            QCOMPARE(f.ledger().getDraft(drafts[i].id).status, DraftStatus::committed);
        }
        QCOMPARE(f.count(u"transactions"_s), 4);

        // A second call only reads.
        const QString before = f.dump();
        // Once every non-dismissed draft is committed, a repeat call returns the same transactions
        // and writes nothing.
        QCOMPARE(f.ledger().commitGroup(drafts[0].groupId), committed);
        QCOMPARE(f.dump(), before);
    }

    void commitGroupIsAllOrNothing() {
        DraftsFixture f;
        // The middle draft of three lacks its category, so it cannot be committed.
        Json noCategory = expensePayload(200);
        noCategory.erase("category_id");
        const QList<Draft> drafts = f.ledger().propose(
            {createInput(expensePayload(100)), createInput(noCategory), createInput(expensePayload(300))},
            Source::chat);
        // The clock moves so that any row written by the failed group commit would carry a new
        // time.
        f.advanceMs(1000);
        // Comparing the raw file bytes as well as the dump and row counts shows that the first
        // draft's commit left nothing behind.
        const QByteArray bytes = snapshotDatabaseBytes(f.db());
        const QString before = f.dump();
        const qint64 audits = f.count(u"audit_log"_s);
        const qint64 changes = f.count(u"changes"_s);

        QCOMPARE(failureOf([&] { f.ledger().commitGroup(drafts[0].groupId); }), missingFields(u"category_id"_s));
        QCOMPARE(f.count(u"audit_log"_s), audits);
        QCOMPARE(f.count(u"changes"_s), changes);
        QCOMPARE(f.dump(), before);
        QVERIFY(snapshotDatabaseBytes(f.db()) == bytes);
        for (const Draft& d : drafts) {
            QCOMPARE(f.ledger().getDraft(d.id).status, DraftStatus::pending);
        }
    }

    void commitGroupCommitsEveryDraftOfALargeGroup() {
        DraftsFixture f;
        QList<DraftInput> inputs;
        for (int i = 1; i <= 350; ++i) {
            inputs.append(createInput(expensePayload(i)));
        }
        const QList<Draft> drafts = f.ledger().propose(inputs, Source::import_);
        QCOMPARE(drafts.size(), 350);
        const QList<Transaction> committed = f.ledger().commitGroup(drafts.first().groupId);
        QCOMPARE(committed.size(), 350);
        // The transactions come back in input order, so the i-th carries amount i + 1.
        for (int i = 0; i < 350; ++i) {
            QCOMPARE(committed[i].amountMinor(), i + 1);
        }
        QVERIFY(f.ledger().listDrafts(DraftStatus::pending).isEmpty());
        // The legs add up to -(1 + 2 + ... + 350) = -(350 * 351 / 2) = -61425.
        QCOMPARE(f.balanceOf(u"wechat"_s), -(350 * 351 / 2));
    }

    // A large proposal or group commit leaves its rows in the database file itself, not only in the WAL, so that the
    // user's next one-record edit does not wait for the copy. A small one leaves the copy to SQLite.
    void largeWritesReachTheDatabaseFile() {
        DraftsFixture f;
        // The number of pages the main database file holds, taken from its size on disk. Pages
        // written only to the WAL are not counted.
        const auto pagesInFile = [&f] { return QFileInfo(f.path()).size() / f.pageSize(); };
        f.proposeOne(createInput(expensePayload()));
        // After one small proposal the file holds fewer pages than the database has.
        QVERIFY(pagesInFile() < f.pageCount());

        QList<DraftInput> inputs;
        for (int i = 1; i <= 600; ++i) {
            inputs.append(createInput(expensePayload(i)));
        }
        const QList<Draft> drafts = f.ledger().propose(inputs, Source::import_);
        // After a 600-input proposal, every page is in the file.
        QCOMPARE(pagesInFile(), f.pageCount());
        const qint64 afterProposal = f.pageCount();

        QCOMPARE(f.ledger().commitGroup(drafts.first().groupId).size(), 600);
        // The commit grows the database, and the new pages reach the file too.
        QVERIFY(f.pageCount() > afterProposal);
        QCOMPARE(pagesInFile(), f.pageCount());
    }

    void commitGroupOfAnUnknownGroup() {
        DraftsFixture f;
        QCOMPARE(failureOf([&] { f.ledger().commitGroup(u"nope"_s); }),
                 u"NotFoundException: draft group not found: nope"_s);
    }

    // ---- dismiss ----

    void dismiss_data() {
        QTest::addColumn<QString>("state");
        // An empty failure means the dismissal must succeed.
        QTest::addColumn<QString>("failure"); // empty: dismissed

        QTest::newRow("pending") << u"pending"_s << QString();
        QTest::newRow("committed") << u"committed"_s << invalidState(u"draft is committed"_s);
        QTest::newRow("dismissed") << u"dismissed"_s << invalidState(u"draft is dismissed"_s);
        QTest::newRow("missing") << u"missing"_s << u"NotFoundException: draft not found: nope"_s;
    }

    void dismiss() {
        QFETCH(QString, state);
        QFETCH(QString, failure);

        DraftsFixture f;
        Json payload = expensePayload();
        // Without a category the draft has a problem, which the dismissal must keep as it is.
        payload.erase("category_id");
        QString id = u"nope"_s;
        if (state != u"missing") {
            id = f.ledger().propose({createInput(payload)}, Source::chat, Actor::interpreter, u"rule"_s).first().id;
        }
        if (state == u"committed") {
            // The category comes in the edits, so this draft can be committed.
            f.ledger().commit(id, Json{{"category_id", "food"}});
        } else if (state == u"dismissed") {
            f.ledger().dismiss(id);
        }
        // The clock is pinned so resolvedAt can be checked as the dismissal time.
        f.setNowMs(kStartMs + 3000);
        const QString before = f.dump();
        if (!failure.isEmpty()) {
            QCOMPARE(failureOf([&] { f.ledger().dismiss(id); }), failure);
            QCOMPARE(f.dump(), before);
            return;
        }

        const Draft pending = f.ledger().getDraft(id);
        const qint64 auditSeq = f.lastAuditSeq();
        const qint64 changeSeq = f.lastChangeSeq();
        f.ledger().dismiss(id);
        const Draft dismissed = f.ledger().getDraft(id);
        QCOMPARE(dismissed.status, DraftStatus::dismissed);
        QCOMPARE(dismissed.resolvedAt, kStartMs + 3000);
        QCOMPARE_JSON(dismissed.payload, payload);
        // Dismissal leaves payload and missing fields untouched. It only sets status and
        // resolvedAt.
        QCOMPARE(dismissed.missingFields, QStringList{u"category_id"_s});
        QCOMPARE(dismissed.committedTransactionId, std::nullopt);

        QCOMPARE(f.actionsAfter(auditSeq), QStringList{AuditAction::draftDismiss});
        const DbRow row = f.lastAuditRow();
        QCOMPARE(rowText(row, u"actor"_s), u"user"_s);
        QCOMPARE(rowText(row, u"target_type"_s), AuditTarget::draft);
        QCOMPARE(rowText(row, u"target_id"_s), id);
        // The audit row keeps the whole pending draft as before_json and JSON null as after_json.
        // Dismissing is a user action (confirmed_by_user 1) with no interpreter.
        QCOMPARE_JSON(LedgerFixture::jsonColumn(row, u"before_json"_s), pending.toJson());
        QCOMPARE_JSON(LedgerFixture::jsonColumn(row, u"after_json"_s), Json(nullptr));
        QCOMPARE(rowOptText(row, u"draft_id"_s), id);
        QCOMPARE(rowOptText(row, u"interpreter"_s), std::nullopt);
        QCOMPARE(rowInt(row, u"confirmed_by_user"_s), 1);
        // A dismissal writes no change rows and creates no transaction.
        QCOMPARE(f.changesAfter(changeSeq), QStringList());
        QCOMPARE(f.count(u"transactions"_s), 0);
    }

    // ---- listDrafts ----

    void listDraftsGivesTheNewestFirst() {
        DraftsFixture f;
        QStringList ids; // oldest first
        for (int i = 0; i < 250; ++i) {
            // Each draft is one millisecond newer than the one before, so creation time alone
            // decides the order.
            f.advanceMs(1);
            ids.append(f.proposeOne(createInput(expensePayload(i + 1))).id);
        }
        const QList<Draft> pending = f.ledger().listDrafts(DraftStatus::pending);
        // At most 200 are listed, the newest first. Of 250 drafts the list runs from ids[249] down
        // to ids[50], and 250 - 200 = 50.
        QCOMPARE(pending.size(), 200);
        QCOMPARE(pending.first().id, ids.last());
        QCOMPARE(pending.last().id, ids[50]);
        // Without a status filter the same cap applies.
        QCOMPARE(f.ledger().listDrafts().size(), 200);

        f.ledger().dismiss(ids[0]);
        f.ledger().commit(ids[1]);
        // Filtering by status returns only the single dismissed draft and the single committed
        // one.
        const QList<Draft> dismissed = f.ledger().listDrafts(DraftStatus::dismissed);
        QCOMPARE(dismissed.size(), 1);
        QCOMPARE(dismissed.first().id, ids[0]);
        const QList<Draft> committed = f.ledger().listDrafts(DraftStatus::committed);
        QCOMPARE(committed.size(), 1);
        QCOMPARE(committed.first().id, ids[1]);
    }

    void listDraftsOfAGroupMadeInOneMillisecond() {
        DraftsFixture f;
        // A draft outside the group that must not show up in the group listing.
        f.proposeOne(createInput(expensePayload()));
        const QList<Draft> group = f.ledger().propose(
            {createInput(expensePayload(1)), createInput(expensePayload(2)), createInput(expensePayload(3))},
            Source::chat);
        f.ledger().dismiss(group[1].id);

        QStringList listed;
        for (const Draft& d : f.ledger().listDrafts(std::nullopt, group[0].groupId)) {
            listed.append(d.id);
        }
        // Newest first: the later stored of one millisecond first.
        QCOMPARE(listed, QStringList({group[2].id, group[1].id, group[0].id}));
        const QList<Draft> pending = f.ledger().listDrafts(DraftStatus::pending, group[0].groupId);
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending[0].id, group[2].id);
        QCOMPARE(pending[1].id, group[0].id);
        // An unknown group lists nothing rather than failing, unlike commitGroup.
        QVERIFY(f.ledger().listDrafts(DraftStatus::pending, u"nope"_s).isEmpty());
    }

    // ---- planner statistics ----

    void largeWritesRefreshThePlannerStatistics() {
        DraftsFixture f;
        // sqlite_stat1 exists only once ANALYZE has run, so the count is read only when the table
        // is there and 0 otherwise.
        const auto statRows = [&f] {
            const QList<DbRow> tables =
                f.db().select(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_stat1'"_s);
            return tables.isEmpty() ? 0 : f.count(u"sqlite_stat1"_s);
        };
        QList<DraftInput> inputs;
        for (int i = 1; i <= 600; ++i) {
            inputs.append(createInput(expensePayload(i), u"fp-"_s + QString::number(i)));
        }
        // Not inside the caller's open scope: the caller's write is not finished yet.
        f.db().transaction([&] { f.ledger().propose(inputs.mid(0, 1), Source::import_); });
        QCOMPARE(statRows(), 0);
        const QList<Draft> drafts = f.ledger().propose(inputs, Source::import_);
        // A 600-input proposal on its own does write statistics.
        QVERIFY(statRows() > 0);
        // After the statistics are written, the group commit still commits every draft.
        QCOMPARE(f.ledger().commitGroup(drafts.first().groupId).size(), 600);
    }

    // ---- scopes ----

    void draftWritesRollBackWithTheCallersScope() {
        DraftsFixture f;
        const QString before = f.dump();
        QCOMPARE(failureOf([&] {
                     f.db().transaction([&] {
                         const Draft d = f.proposeOne(createInput(expensePayload()));
                         f.ledger().commit(d.id);
                         // After the ledger's commit returns, only the caller's scope is open. The
                         // ledger's own writes sit inside it.
                         QCOMPARE(f.db().transactionDepth(), 1);
                         // The throw unwinds the caller's transaction, which takes the proposal
                         // and the commit with it, as the unchanged dump shows.
                         throw StateError(u"stop"_s);
                     });
                 }),
                 u"StateError: stop"_s);
        QCOMPARE(f.dump(), before);
        QCOMPARE(f.db().transactionDepth(), 0);
    }
};

// Generates main() to run TestDrafts without a GUI application. The moc include compiles the
// meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDrafts)
#include "tst_drafts.moc"
