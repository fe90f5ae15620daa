// Applying changes pulled from the sync server: what each entity writes, the conflict rule, deletions, changes
// that do not decode or that the database refuses, and changes that came from this device itself.

#include "ledger_core/remote_apply.h"

#include "drafts_fixture.h"

#include "common/errors.h"
#include "ledger_core/budget_store.h"
#include "ledger_core/db/database_exception.h"
#include "ledger_core/ledger_export.h"
#include "ledger_core/memory_store.h"
#include "ledger_core/recurring_store.h"

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

// Exercises applyRemoteChange on a DraftsFixture ledger, one entity kind or failure mode per test,
// with Json registered as a metatype so payloads can travel in QTest data columns. The payload
// builders give one valid JSON form per entity, and with and without derive the broken variants
// the data rows need from them. The Fixture wraps the call and adds readBack, which rebuilds an
// entity's JSON through the ledger's own readers, and everything, a sorted text dump of every
// table a change may touch, so a refused change can be shown to leave the database exactly as it
// was. The outcomes checked are applied, skipped (older than the latest local change, or refused
// by the database, and audited with the reason), ownChange, and a thrown ValidationException whose
// field names the part that was refused.
Q_DECLARE_METATYPE(tavrin::Json)

namespace {

// Origin of every change the helpers build. It differs from this ledger's device id, so changes
// carrying it are not taken as this device's own, and the tests compare it with the change
// record's origin and the audit's "from" key.
const QString otherDevice = u"01HX0THERDEV1CE000000000AA"_s;
// Later than everything the fixture itself records.
constexpr qint64 remoteAt = kStartMs + 60000;

// Builds a change as another device would send it. The payload is optional so a deletion can carry
// none, and the time defaults to remoteAt, which wins the conflict test against everything the
// fixture itself wrote.
RemoteChange change(const QString& entity, const QString& id, const std::optional<Json>& payload, qint64 at = remoteAt,
                    bool deleted = false) {
    RemoteChange c;
    c.entity = entity;
    c.entityId = id;
    c.deleted = deleted;
    c.payload = payload;
    c.at = at;
    c.deviceId = otherDevice;
    return c;
}

// A deletion has no payload and deleted set. The deletions test checks that both reach the stored
// change record that way.
RemoteChange deletion(const QString& entity, const QString& id, qint64 at = remoteAt) {
    return change(entity, id, std::nullopt, at, true);
}

// Carries every key the account reader writes back, so readBack can be compared with the payload
// key for key. The currency parameter lets refusal rows use an unknown or lower-case code and lets
// a test add a USD account.
Json accountJson(const char* id = "bank1", const char* currency = "CNY") {
    return Json{{"id", id},
                {"name", "招商银行"},
                {"type", "bank"},
                {"currency", currency},
                {"initial_balance_minor", 500000},
                {"institution", "招行"},
                {"icon", nullptr},
                {"is_archived", false},
                {"sort_order", 3}};
}

// The parent defaults to food, a category the fixture ledger already holds; passing ghost, the
// category's own id or a child of it gives the refusal rows.
Json categoryJson(const char* id = "coffee", const char* parent = "food") {
    return Json{{"id", id},        {"parent_id", parent}, {"kind", "expense"}, {"name", "咖啡"},
                {"icon", nullptr}, {"is_default", false}, {"sort_order", 7}};
}

// Sign follows the transaction type: the expense rows use negative amounts and the refund and
// income rows use positive ones, as the refusal rows that flip the sign show.
Json postingJson(const char* id, const char* account, qint64 amount) {
    return Json{{"id", id}, {"account_id", account}, {"amount_minor", amount}};
}

// A transaction in its JSON form, as another device's change log holds it.
Json transactionJson(const char* id = "tx1") {
    // The single posting of -3200 on wechat matches amount_minor and account_id. The created_at
    // and updated_at keys are dropped before comparing, because the ledger keeps its own record
    // times.
    return Json{{"id", id},
                {"type", "expense"},
                {"amount_minor", 3200},
                {"currency", "CNY"},
                {"account_id", "wechat"},
                {"category_id", "food"},
                {"merchant", "瑞幸"},
                {"description", nullptr},
                {"occurred_at", "2024-05-02T08:30:00.000+08:00"},
                {"tags", Json::array({"早餐"})},
                {"refund_of_id", nullptr},
                {"metadata", Json{{"note", "x"}}},
                {"source", "chat"},
                {"status", "confirmed"},
                {"confidence", 0.75},
                {"recurring_id", nullptr},
                {"event_fingerprint", "fp-1"},
                {"postings", Json::array({postingJson("p1", "wechat", -3200)})},
                {"created_at", "2024-05-02T00:30:00.000Z"},
                {"updated_at", "2024-05-02T00:30:00.000Z"}};
}

// The key is the memory entry's identity and must equal the change's entity id; the "memory key
// unlike entity_id" row sends a different id to get a refusal on id.
Json memoryJson(const char* key = "瑞幸") {
    return Json{{"key", key}, {"kind", "merchant"}, {"category_id", "food"},      {"account_id", "wechat"},
                {"hits", 4},  {"corrections", 1},   {"source", "user_correction"}};
}

// The template is a nested object; replacing it with text is one of the refusal rows.
Json recurringJson(const char* id = "rent") {
    return Json{{"id", id},
                {"name", "房租"},
                {"template", Json{{"type", "expense"}, {"amount_minor", 300000}, {"currency", "CNY"}}},
                {"frequency", "monthly"},
                {"interval", 1},
                {"next_due", "2024-06-01"},
                {"reminder_days_before", 2},
                {"auto_create", true},
                {"is_active", true},
                {"last_generated", nullptr}};
}

// The category parameter lets one row name a category that does not exist, which passes decoding
// and is refused by the database's foreign key instead.
Json budgetJson(const char* id = "b1", const char* category = "food") {
    return Json{{"id", id},
                {"name", "吃饭"},
                {"category_id", category},
                {"amount_minor", 200000},
                {"currency", "CNY"},
                {"period", "monthly"},
                {"start_date", "2024-05-01"},
                {"end_date", nullptr},
                {"alert_threshold", 0.8},
                {"is_active", true}};
}

// Takes the base by value, so the builder's result is copied and calls can be nested to change
// several keys at once.
Json with(Json base, const char* key, Json value) {
    base[key] = std::move(value);
    return base;
}

// Same copying rule as with; erasing a key that is not there leaves the copy as it was.
Json without(Json base, const char* key) {
    base.erase(key);
    return base;
}

// Adds the apply shortcut and the read-back and dump helpers the tests compare with.
class Fixture : public DraftsFixture {
public:
    // Applies to the fixture's ledger; no transaction is opened here, which lets one test call it
    // inside an outer database transaction.
    RemoteApplyOutcome apply(const RemoteChange& c) { return applyRemoteChange(ledger(), c); }

    // The entity's JSON form as this ledger reads it back (record times left out), null when it is not there.
    Json readBack(const QString& entity, const QString& id) {
        if (entity == ChangeEntity::account) {
            const auto a = ledger().account(id);
            return a ? a->toJson() : Json();
        }
        if (entity == ChangeEntity::category) {
            const auto c = ledger().category(id);
            return c ? c->toJson() : Json();
        }
        // Record times are dropped so a payload built by the test can be compared with what the
        // ledger stores.
        if (entity == ChangeEntity::transaction) {
            const auto t = ledger().transaction(id);
            if (!t) {
                return Json();
            }
            Json j = t->toJson();
            j.erase("created_at");
            j.erase("updated_at");
            return j;
        }
        if (entity == ChangeEntity::memory) {
            const auto m = ledger().memory().get(id);
            return m ? m->toJson() : Json();
        }
        // Recurring entries are found by scanning the store's list for the id.
        if (entity == ChangeEntity::recurring) {
            for (const Recurring& r : ledger().recurring().list(false)) {
                if (r.id == id) {
                    return r.toJson();
                }
            }
            return Json();
        }
        // Any entity not matched above is looked up as a budget, so an unknown entity name reads
        // back as null unless a budget has that id.
        for (const Budget& b : ledger().budgets().list(false)) {
            if (b.id == id) {
                return BudgetStore::toJson(b);
            }
        }
        return Json();
    }

    // Every row of every table a remote change may touch.
    QString everything() {
        // One line per row, prefixed by its table, so two dumps compare as plain strings.
        QStringList lines;
        // The changes and audit_log tables are included, so a dump also shows whether a change
        // record or an audit row was added.
        for (const char* table : {"accounts", "categories", "transactions", "postings", "memory_map", "recurring",
                                  "budgets", "changes", "audit_log"}) {
            const QString name = QString::fromLatin1(table);
            // Ordering by rowid keeps the row order stable from one dump to the next.
            for (const DbRow& row : db().select(u"SELECT * FROM "_s + name + u" ORDER BY rowid"_s)) {
                QStringList cells;
                for (auto it = row.cbegin(); it != row.cend(); ++it) {
                    // NULL is written out apart from an empty text, so a column going from empty
                    // to null still shows as a difference.
                    cells.append(it.key() + u'=' + (it.value().isNull() ? u"NULL"_s : it.value().toString()));
                }
                // Sorting the cells makes the line independent of the order in which the row
                // yields its columns.
                cells.sort();
                lines.append(name + u": "_s + cells.join(u", "_s));
            }
        }
        return lines.join(u'\n');
    }

    // The reads, the export and the statuses that a stored change could break.
    void readEverything() {
        ledger().listAccounts(true);
        ledger().listCategories();
        ledger().listTransactions(kAllRows);
        // Voided transactions are listed on their own, so a stored void that the default listing
        // leaves out is still read.
        ledger().listTransactions(kAllRows, {.status = TransactionStatus::void_});
        ledger().balances();
        ledger().memory().all(kAllRows);
        ledger().recurring().list(false);
        // The date falls in May 2024, inside the budgets that start on 2024-05-01, so their
        // statuses are computed rather than passed over.
        ledger().budgets().statuses(u"2024-05-20"_s);
        exportJsonString(ledger());
        exportCsv(ledger());
        // Reads the pending change records, which the export and listings above do not touch.
        ledger().changes().unpushed(kAllRows);
    }
};

} // namespace

// Data-driven tests take their rows from the matching _data slot; each test builds its own
// Fixture, so none shares state with another.
class TestRemoteApply : public QObject {
    Q_OBJECT

private slots:
    // Each row's id equals the id inside its payload; for memory the id is the key.
    void eachEntityIsWrittenRecordedAndAudited_data() {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("id");
        QTest::addColumn<Json>("payload");
        QTest::newRow("account") << ChangeEntity::account << u"bank1"_s << accountJson();
        QTest::newRow("category") << ChangeEntity::category << u"coffee"_s << categoryJson();
        QTest::newRow("transaction") << ChangeEntity::transaction << u"tx1"_s << transactionJson();
        QTest::newRow("memory") << ChangeEntity::memory << u"瑞幸"_s << memoryJson();
        QTest::newRow("recurring") << ChangeEntity::recurring << u"rent"_s << recurringJson();
        QTest::newRow("budget") << ChangeEntity::budget << u"b1"_s << budgetJson();
    }

    void eachEntityIsWrittenRecordedAndAudited() {
        QFETCH(QString, entity);
        QFETCH(QString, id);
        QFETCH(Json, payload);
        Fixture f;
        // The current sequence numbers are taken first, so only rows this apply adds are looked at
        // below.
        const qint64 changeSeq = f.lastChangeSeq();
        const qint64 auditSeq = f.lastAuditSeq();

        QCOMPARE(f.apply(change(entity, id, payload)), RemoteApplyOutcome::applied);

        // readBack drops the transaction's record times, so the expected JSON drops them too.
        Json expected = payload;
        if (entity == ChangeEntity::transaction) {
            expected.erase("created_at");
            expected.erase("updated_at");
        }
        QCOMPARE(dumpJson(f.readBack(entity, id)), dumpJson(expected));

        // Recorded as it came, from the other device at its own time, and never pushed back.
        const QList<DbRow> rows =
            f.db().select(u"SELECT * FROM changes WHERE seq > ? ORDER BY seq"_s, {qint64(changeSeq)});
        QCOMPARE(rows.size(), 1);
        const ChangeRecord record = ChangeRecord::fromRow(rows.first());
        QCOMPARE(record.entity, entity);
        QCOMPARE(record.entityId, id);
        QCOMPARE(record.at, remoteAt);
        QCOMPARE(record.origin, otherDevice);
        QVERIFY(!record.deleted);
        QCOMPARE(dumpJson(*record.payload), dumpJson(payload));
        // Marked pushed, so the change is never sent back to the server it came from.
        QCOMPARE(rowInt(rows.first(), u"pushed"_s), 1);

        // The apply adds a single audit row, with syncApply as its action.
        QCOMPARE(f.actionsAfter(auditSeq), QStringList{AuditAction::syncApply});
        const DbRow audit = f.lastAuditRow();
        QCOMPARE(rowText(audit, u"actor"_s), u"automation"_s);
        QCOMPARE(rowText(audit, u"target_type"_s), entity);
        QCOMPARE(rowText(audit, u"target_id"_s), id);
        // The audit's after_json keeps only the sending device and whether it was a deletion, not
        // the payload.
        QCOMPARE(dumpJson(Fixture::jsonColumn(audit, u"after_json"_s)),
                 dumpJson(Json{{"from", toStd(otherDevice)}, {"deleted", false}}));
        // Any reader, the export or the budget statuses throwing on the stored row fails the test.
        f.readEverything();
    }

    // Keys that are left out are filled with defaults rather than refused.
    void absentKeysTakeTheirDefaults() {
        Fixture f;
        // Account with no balance, sort order or archive flag; each falls back to zero or false.
        Json account = without(without(without(accountJson(), "initial_balance_minor"), "sort_order"), "is_archived");
        QCOMPARE(f.apply(change(ChangeEntity::account, u"bank1"_s, account)), RemoteApplyOutcome::applied);
        const Account a = *f.ledger().account(u"bank1"_s);
        QCOMPARE(a.initialBalanceMinor, 0);
        QCOMPARE(a.sortOrder, 0);
        QVERIFY(!a.isArchived);

        Json tx = transactionJson();
        // The transaction loses its tags, source, status, metadata and record times; these become
        // an empty list, manual, confirmed and an empty object.
        for (const char* key : {"tags", "source", "status", "metadata", "created_at", "updated_at"}) {
            tx.erase(key);
        }
        // The posting has no id, so the ledger gives it a new one.
        tx["postings"] = Json::array({Json{{"account_id", "wechat"}, {"amount_minor", -3200}}});
        QCOMPARE(f.apply(change(ChangeEntity::transaction, u"tx1"_s, tx)), RemoteApplyOutcome::applied);
        const Transaction t = *f.ledger().transaction(u"tx1"_s);
        QCOMPARE(t.tags, QStringList());
        QCOMPARE(t.source, Source::manual);
        QCOMPARE(t.status, TransactionStatus::confirmed);
        QCOMPARE(dumpJson(t.metadata), u"{}"_s);
        QCOMPARE(t.postings.size(), 1);
        QCOMPARE(t.postings.first().id.size(), 26); // a new identifier for a posting without one
    }

    // A remote transaction replaces every posting of the local one, while its creation time stays
    // local.
    void transactionReplacesPostingsAndKeepsItsCreationTime() {
        Fixture f;
        // The local expense of 2800 has postings of its own that the remote change must remove.
        const Transaction local = f.recordExpense(2800);
        const qint64 createdAt = local.createdAt;
        // Moving the clock two minutes on makes the later updatedAt differ from createdAt.
        f.advanceMs(120000);

        // Starts from the local JSON, so only the postings and the merchant differ.
        Json remote = local.toJson();
        remote["postings"] = Json::array({postingJson("r1", "alipay", -2000)});
        remote["merchant"] = "星巴克臻选";
        // The change's time is the fixture's current time, which is later than the local record,
        // so it wins.
        QCOMPARE(f.apply(change(ChangeEntity::transaction, local.id, remote, f.nowMs())), RemoteApplyOutcome::applied);

        const Transaction t = *f.ledger().transaction(local.id);
        QCOMPARE(t.createdAt, createdAt);
        // Equals the current fixture time, which here is also the change's time.
        QCOMPARE(t.updatedAt, f.nowMs());
        QCOMPARE(t.merchant, std::optional<QString>(u"星巴克臻选"_s));
        QStringList legs;
        for (const Posting& p : t.postings) {
            legs.append(p.id + u'@' + p.accountId + u'=' + QString::number(p.amountMinor));
        }
        // Only the remote posting is left, under its own id, account and amount.
        QCOMPARE(legs, (QStringList{u"r1@alipay=-2000"_s}));
        // The table holds one posting in all, so the local expense's posting was deleted rather
        // than kept beside the new one.
        QCOMPARE(f.count(u"postings"_s), 1);
    }

    // An account replaced from a remote change keeps the created_at of the local row.
    void accountKeepsItsCreationTime() {
        Fixture f;
        // The creation time is read straight from the table, since the row is what must keep it.
        const qint64 createdAt =
            rowInt(f.db().select(u"SELECT created_at FROM accounts WHERE id = 'cash'"_s).first(), u"created_at"_s);
        // Five seconds pass, so updated_at can be told apart from created_at.
        f.advanceMs(5000);
        QCOMPARE(f.apply(change(ChangeEntity::account, u"cash"_s, with(accountJson("cash"), "name", "零钱"))),
                 RemoteApplyOutcome::applied);
        const DbRow row = f.db().select(u"SELECT * FROM accounts WHERE id = 'cash'"_s).first();
        QCOMPARE(rowInt(row, u"created_at"_s), createdAt);
        QCOMPARE(rowInt(row, u"updated_at"_s), f.nowMs());
        QCOMPARE(rowText(row, u"name"_s), u"零钱"_s);
    }

    // A remote change older than the latest local change of the same entity is dropped and audited
    // with both times.
    void earlierRemoteChangeIsSkippedAndAudited() {
        Fixture f;
        // The fixture has a change record for the cash account; its time is the one the remote
        // change is measured against.
        const qint64 localAt = *f.ledger().changes().latestAt(ChangeEntity::account, u"cash"_s);
        const QString before = dumpJson(f.readBack(ChangeEntity::account, u"cash"_s));
        const qint64 changeSeq = f.lastChangeSeq();

        // One millisecond older than the local change is enough to be skipped.
        QCOMPARE(f.apply(change(ChangeEntity::account, u"cash"_s, accountJson("cash"), localAt - 1)),
                 RemoteApplyOutcome::skipped);
        QCOMPARE(dumpJson(f.readBack(ChangeEntity::account, u"cash"_s)), before);
        // No change record is added for a skipped change.
        QCOMPARE(f.lastChangeSeq(), changeSeq);
        const DbRow audit = f.lastAuditRow();
        QCOMPARE(rowText(audit, u"action"_s), AuditAction::syncConflictSkipped);
        QCOMPARE(rowText(audit, u"actor"_s), u"automation"_s);
        QCOMPARE(rowText(audit, u"target_type"_s), ChangeEntity::account);
        QCOMPARE(rowText(audit, u"target_id"_s), u"cash"_s);
        // The skip audit holds both times and the sending device, so the choice can be traced
        // later.
        QCOMPARE(dumpJson(Fixture::jsonColumn(audit, u"after_json"_s)),
                 dumpJson(Json{{"remote_at", localAt - 1}, {"local_at", localAt}, {"from", toStd(otherDevice)}}));

        // The same time as the latest local change wins.
        QCOMPARE(f.apply(change(ChangeEntity::account, u"cash"_s, accountJson("cash"), localAt)),
                 RemoteApplyOutcome::applied);
        // The name comes from accountJson, showing the equal-time change replaced the fixture's
        // cash account.
        QCOMPARE(f.ledger().account(u"cash"_s)->name, u"招商银行"_s);
    }

    // A change applied from another device is itself a record later remote changes are measured
    // against.
    void remoteRecordsTakePartInTheConflictTest() {
        Fixture f;
        QCOMPARE(f.apply(change(ChangeEntity::budget, u"b1"_s, budgetJson(), remoteAt)), RemoteApplyOutcome::applied);
        // Five milliseconds older than the budget change already applied, so it is skipped and the
        // first name stays.
        QCOMPARE(f.apply(change(ChangeEntity::budget, u"b1"_s, with(budgetJson(), "name", "旧"), remoteAt - 5)),
                 RemoteApplyOutcome::skipped);
        QCOMPARE(f.ledger().budgets().get(u"b1"_s).name, u"吃饭"_s);
    }

    // rowStays marks the entities whose read-back must stay as it was after a deletion; for the
    // others it must read back as null.
    void deletions_data() {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("id");
        QTest::addColumn<Json>("payload");
        QTest::addColumn<bool>("rowStays");
        QTest::newRow("account is archived, never deleted")
            << ChangeEntity::account << u"bank1"_s << accountJson() << true;
        QTest::newRow("transaction is voided, never deleted")
            << ChangeEntity::transaction << u"tx1"_s << transactionJson() << true;
        QTest::newRow("category") << ChangeEntity::category << u"coffee"_s << categoryJson() << false;
        QTest::newRow("memory") << ChangeEntity::memory << u"瑞幸"_s << memoryJson() << false;
        QTest::newRow("recurring") << ChangeEntity::recurring << u"rent"_s << recurringJson() << false;
        QTest::newRow("budget") << ChangeEntity::budget << u"b1"_s << budgetJson() << false;
    }

    // Creates the entity from a remote change first, then deletes it one millisecond later so the
    // deletion wins the conflict test.
    void deletions() {
        QFETCH(QString, entity);
        QFETCH(QString, id);
        QFETCH(Json, payload);
        QFETCH(bool, rowStays);
        Fixture f;
        QCOMPARE(f.apply(change(entity, id, payload, remoteAt)), RemoteApplyOutcome::applied);
        const QString before = dumpJson(f.readBack(entity, id));
        const qint64 auditSeq = f.lastAuditSeq();

        QCOMPARE(f.apply(deletion(entity, id, remoteAt + 1)), RemoteApplyOutcome::applied);
        // Rows that stay must read back unchanged; the others must be gone.
        QCOMPARE(dumpJson(f.readBack(entity, id)), rowStays ? before : u"null"_s);

        // The newest change record is the deletion, stored with no payload and the other device as
        // origin.
        const ChangeRecord record =
            ChangeRecord::fromRow(f.db().select(u"SELECT * FROM changes ORDER BY seq DESC LIMIT 1"_s).first());
        QVERIFY(record.deleted);
        QVERIFY(!record.payload);
        QCOMPARE(record.origin, otherDevice);
        // A deletion is audited as one syncApply row, like a write, with deleted set to true.
        QCOMPARE(f.actionsAfter(auditSeq), QStringList{AuditAction::syncApply});
        QCOMPARE(dumpJson(Fixture::jsonColumn(f.lastAuditRow(), u"after_json"_s)),
                 dumpJson(Json{{"from", toStd(otherDevice)}, {"deleted", true}}));
    }

    // The field column holds the name the ValidationException must report: "payload" for rows
    // refused on the JSON's shape, and a specific name for rows refused on a value or on the
    // change's envelope.
    void changesThatDoNotDecodeAreRefusedBeforeAnyWrite_data() {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("id");
        QTest::addColumn<Json>("payload");
        QTest::addColumn<QString>("field");

        const QString account = ChangeEntity::account;
        const QString category = ChangeEntity::category;
        const QString tx = ChangeEntity::transaction;
        // A null Json is sent as no payload at all, turned into nullopt in the test body.
        QTest::newRow("no payload") << account << u"bank1"_s << Json() << u"payload"_s;
        QTest::newRow("payload a list") << account << u"bank1"_s << Json::array({1}) << u"payload"_s;
        QTest::newRow("account id missing") << account << u"bank1"_s << without(accountJson(), "id") << u"payload"_s;
        // The payload's id differs from the change's entity id, so the refusal names id.
        QTest::newRow("account id unlike entity_id") << account << u"other"_s << accountJson() << u"id"_s;
        QTest::newRow("account id of another kind")
            << account << u"1"_s << with(accountJson(), "id", 1) << u"payload"_s;
        QTest::newRow("account type outside the list")
            << account << u"bank1"_s << with(accountJson(), "type", "gold") << u"payload"_s;
        QTest::newRow("account currency outside the table")
            << account << u"bank1"_s << accountJson("bank1", "XYZ") << u"currency"_s;
        QTest::newRow("account currency in lower case")
            << account << u"bank1"_s << accountJson("bank1", "cny") << u"currency"_s;
        QTest::newRow("account name a number")
            << account << u"bank1"_s << with(accountJson(), "name", 5) << u"payload"_s;
        QTest::newRow("account balance a text")
            << account << u"bank1"_s << with(accountJson(), "initial_balance_minor", "12") << u"payload"_s;
        QTest::newRow("account balance a real")
            << account << u"bank1"_s << with(accountJson(), "initial_balance_minor", 1.5) << u"payload"_s;
        // An integer, but over the largest amount the ledger takes, so the refusal names the field
        // rather than the payload.
        QTest::newRow("account balance beyond the largest amount")
            << account << u"bank1"_s << with(accountJson(), "initial_balance_minor", 10000000000001)
            << u"initial_balance_minor"_s;
        // Same limit, for a posting inside a transaction; the refusal names postings.
        QTest::newRow("posting beyond the largest amount")
            << tx << u"tx1"_s
            << with(transactionJson(), "postings", Json::array({postingJson("p1", "wechat", -10000000000001)}))
            << u"postings"_s;
        QTest::newRow("account flag a text")
            << account << u"bank1"_s << with(accountJson(), "is_archived", "yes") << u"payload"_s;
        QTest::newRow("category kind outside the list")
            << category << u"coffee"_s << with(categoryJson(), "kind", "other") << u"payload"_s;
        QTest::newRow("category parent a number")
            << category << u"coffee"_s << with(categoryJson(), "parent_id", 3) << u"payload"_s;
        // Leaving out postings and sending an empty list are both refused on postings, while
        // postings sent as a map is refused on the payload's shape.
        QTest::newRow("transaction without postings")
            << tx << u"tx1"_s << without(transactionJson(), "postings") << u"postings"_s;
        QTest::newRow("transaction with an empty postings list")
            << tx << u"tx1"_s << with(transactionJson(), "postings", Json::array()) << u"postings"_s;
        QTest::newRow("transaction postings a map")
            << tx << u"tx1"_s << with(transactionJson(), "postings", Json::object()) << u"payload"_s;
        QTest::newRow("posting amount a real")
            << tx << u"tx1"_s
            << with(transactionJson(), "postings",
                    Json::array({Json{{"id", "p1"}, {"account_id", "wechat"}, {"amount_minor", -32.5}}}))
            << u"payload"_s;
        QTest::newRow("posting without account")
            << tx << u"tx1"_s
            << with(transactionJson(), "postings", Json::array({Json{{"id", "p1"}, {"amount_minor", -3200}}}))
            << u"payload"_s;
        QTest::newRow("occurred_at without an offset")
            << tx << u"tx1"_s << with(transactionJson(), "occurred_at", "2024-05-02T08:30:00") << u"payload"_s;
        QTest::newRow("occurred_at not a time")
            << tx << u"tx1"_s << with(transactionJson(), "occurred_at", "昨天") << u"payload"_s;
        QTest::newRow("transaction type outside the list")
            << tx << u"tx1"_s << with(transactionJson(), "type", "gift") << u"payload"_s;
        QTest::newRow("transaction status outside the list")
            << tx << u"tx1"_s << with(transactionJson(), "status", "deleted") << u"payload"_s;
        QTest::newRow("transaction source outside the list")
            << tx << u"tx1"_s << with(transactionJson(), "source", "fax") << u"payload"_s;
        QTest::newRow("transaction currency outside the table")
            << tx << u"tx1"_s << with(transactionJson(), "currency", "ABC") << u"currency"_s;
        QTest::newRow("transaction tags a text")
            << tx << u"tx1"_s << with(transactionJson(), "tags", "早餐") << u"payload"_s;
        QTest::newRow("transaction metadata a list")
            << tx << u"tx1"_s << with(transactionJson(), "metadata", Json::array()) << u"payload"_s;
        QTest::newRow("transaction confidence a text")
            << tx << u"tx1"_s << with(transactionJson(), "confidence", "high") << u"payload"_s;
        QTest::newRow("memory key unlike entity_id") << ChangeEntity::memory << u"星巴克"_s << memoryJson() << u"id"_s;
        QTest::newRow("memory hits a text")
            << ChangeEntity::memory << u"瑞幸"_s << with(memoryJson(), "hits", "many") << u"hits"_s;
        QTest::newRow("recurring frequency outside the list")
            << ChangeEntity::recurring << u"rent"_s << with(recurringJson(), "frequency", "hourly") << u"payload"_s;
        QTest::newRow("recurring template a text")
            << ChangeEntity::recurring << u"rent"_s << with(recurringJson(), "template", "rent") << u"payload"_s;
        QTest::newRow("budget period outside the list")
            << ChangeEntity::budget << u"b1"_s << with(budgetJson(), "period", "daily") << u"payload"_s;
        QTest::newRow("budget currency outside the table")
            << ChangeEntity::budget << u"b1"_s << with(budgetJson(), "currency", "XXX") << u"currency"_s;
        QTest::newRow("budget start date not a day")
            << ChangeEntity::budget << u"b1"_s << with(budgetJson(), "start_date", "soon") << u"start_date"_s;
        QTest::newRow("budget amount a text")
            << ChangeEntity::budget << u"b1"_s << with(budgetJson(), "amount_minor", "2000") << u"payload"_s;
        // An entity name the ledger does not know is refused on entity.
        QTest::newRow("unknown entity") << u"wallet"_s << u"w1"_s << Json{{"id", "w1"}} << u"entity"_s;
        // An empty entity id is refused on entity_id before the payload is looked at.
        QTest::newRow("empty entity id") << ChangeEntity::account << QString() << accountJson() << u"entity_id"_s;
    }

    // A change that does not decode throws before anything is written and leaves no database
    // transaction open.
    void changesThatDoNotDecodeAreRefusedBeforeAnyWrite() {
        QFETCH(QString, entity);
        QFETCH(QString, id);
        QFETCH(Json, payload);
        QFETCH(QString, field);
        Fixture f;
        // Snapshot of every table before the call, to compare with afterwards.
        const QString before = f.everything();
        try {
            // The "no payload" row's null Json is sent as no payload.
            f.apply(change(entity, id, payload.is_null() ? std::nullopt : std::optional<Json>(payload)));
            // Reached only when the call returned rather than threw.
            QFAIL("the change was applied");
        } catch (const ValidationException& e) {
            QCOMPARE(e.field(), field);
        }
        // Nothing was written: no entity row, no change record and no audit row.
        QCOMPARE(f.everything(), before);
        // No database transaction is left open by the throw.
        QCOMPARE(f.db().transactionDepth(), 0);
        f.readEverything();
    }

    // Changes that decode and that the database would take, but that break the ledger together with what it
    // holds: refused before anything is written, so that the integrity check and the export keep working.
    void changesThatBreakTheLedgerTogetherAreRefused_data() {
        // The at column sets the change's time, so the clock rows can send times in the future.
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("id");
        QTest::addColumn<Json>("payload");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("field");
        const QString tx = ChangeEntity::transaction;
        // A valid refund of the transaction used, inserted in the test body, with a positive
        // posting of 500; rows change one key of it to break it.
        const Json refund = with(with(with(transactionJson(), "type", "refund"), "refund_of_id", "used"), "postings",
                                 Json::array({postingJson("p1", "wechat", 500)}));
        // A category cannot be its own parent.
        QTest::newRow("category that is its own parent")
            << ChangeEntity::category << u"coffee"_s << categoryJson("coffee", "coffee") << remoteAt << u"parent_id"_s;
        // Food is placed under latte, which the test body puts under food, making a loop.
        QTest::newRow("category under its own child")
            << ChangeEntity::category << u"food"_s << with(categoryJson("food", "latte"), "is_default", true)
            << remoteAt << u"parent_id"_s;
        QTest::newRow("expense with a positive posting")
            << tx << u"tx1"_s << with(transactionJson(), "postings", Json::array({postingJson("p1", "wechat", 3200)}))
            << remoteAt << u"postings"_s;
        QTest::newRow("income with a negative posting") << tx << u"tx1"_s
                                                        << with(with(transactionJson(), "type", "income"), "postings",
                                                                Json::array({postingJson("p1", "wechat", -3200)}))
                                                        << remoteAt << u"postings"_s;
        // Splitting an expense over two postings is refused on postings.
        QTest::newRow("expense with two postings")
            << tx << u"tx1"_s
            << with(transactionJson(), "postings",
                    Json::array({postingJson("p1", "wechat", -1000), postingJson("p2", "cash", -2200)}))
            << remoteAt << u"postings"_s;
        // Ghost is an account that does not exist, refused here before the database is reached.
        QTest::newRow("posting of a missing account")
            << tx << u"tx1"_s << with(transactionJson(), "postings", Json::array({postingJson("p1", "ghost", -3200)}))
            << remoteAt << u"postings"_s;
        // usd1 is the USD account the test body adds, while the transaction is in CNY.
        QTest::newRow("posting on an account of another currency")
            << tx << u"tx1"_s << with(transactionJson(), "postings", Json::array({postingJson("p1", "usd1", -3200)}))
            << remoteAt << u"postings"_s;
        // wechat already carries the posting of the transaction used, so its currency cannot
        // change.
        QTest::newRow("currency of an account with postings")
            << ChangeEntity::account << u"wechat"_s << with(accountJson("wechat", "USD"), "name", "微信") << remoteAt
            << u"currency"_s;
        QTest::newRow("refund without a target")
            << tx << u"tx1"_s << with(refund, "refund_of_id", nullptr) << remoteAt << u"refund_of_id"_s;
        QTest::newRow("refund of itself")
            << tx << u"tx1"_s << with(refund, "refund_of_id", "tx1") << remoteAt << u"refund_of_id"_s;
        // The refund is in USD on the USD account, while its target used is in CNY.
        QTest::newRow("refund in another currency than its target")
            << tx << u"tx1"_s
            << with(with(refund, "currency", "USD"), "postings", Json::array({postingJson("p1", "usd1", 500)}))
            << remoteAt << u"refund_of_id"_s;
        // A time far in the future is refused on at.
        QTest::newRow("change from a clock in 2100")
            << ChangeEntity::account << u"bank1"_s << accountJson() << qint64(4102444800000) << u"at"_s;
        // One millisecond past the limit that changeADayAheadIsApplied shows to be accepted.
        QTest::newRow("change from just over a day ahead")
            << ChangeEntity::account << u"bank1"_s << accountJson() << qint64(kStartMs + 86400001) << u"at"_s;
    }
    // Like the decoding test, but the refused changes are valid on their own and break only
    // against what the ledger holds.
    void changesThatBreakTheLedgerTogetherAreRefused() {
        QFETCH(QString, entity);
        QFETCH(QString, id);
        QFETCH(Json, payload);
        QFETCH(qint64, at);
        QFETCH(QString, field);
        Fixture f;
        // A dollar account, a subcategory latte of food, and an expense on wechat.
        QCOMPARE(f.apply(change(ChangeEntity::account, u"usd1"_s, accountJson("usd1", "USD"), remoteAt - 2)),
                 RemoteApplyOutcome::applied);
        // Both setup changes are two milliseconds before remoteAt, so the rows sent at remoteAt
        // are not skipped by the conflict test.
        QCOMPARE(f.apply(change(ChangeEntity::category, u"latte"_s, categoryJson("latte", "food"), remoteAt - 2)),
                 RemoteApplyOutcome::applied);
        // The transaction used is the refund target and gives wechat a posting, which the currency
        // row depends on.
        f.insertTransaction({.id = u"used"_s, .categoryId = u"food"_s, .postings = {{u"wechat"_s, -3200}}});
        // Snapshot taken after the setup, so only the refused change is measured.
        const QString before = f.everything();
        try {
            f.apply(change(entity, id, payload, at));
            QFAIL("the change was applied");
        } catch (const ValidationException& e) {
            QCOMPARE(e.field(), field);
        }
        QCOMPARE(f.everything(), before);
        QCOMPARE(f.db().transactionDepth(), 0);
        // The ledger still passes its integrity check after the refusal.
        QVERIFY(integrityCheck(f.ledger()).isEmpty());
        f.readEverything();
    }

    // A change exactly one day ahead of the fixture's start time is still applied; the day is the
    // inclusive limit.
    void changeADayAheadIsApplied() {
        Fixture f;
        QCOMPARE(f.apply(change(ChangeEntity::account, u"bank1"_s, accountJson(), kStartMs + 86400000)),
                 RemoteApplyOutcome::applied);
    }

    // The message joins the field and the reason as "field: reason" and names the entity sent.
    void unknownEntityNamesItself() {
        Fixture f;
        try {
            f.apply(change(u"wallet"_s, u"w1"_s, Json::object()));
            QFAIL("applied");
        } catch (const ValidationException& e) {
            QCOMPARE(e.message(), u"entity: unknown entity wallet"_s);
        }
    }

    // These rows pass decoding but are refused by the database's constraints; they come back as
    // skipped rather than thrown.
    void changeTheDatabaseRefusesLeavesNothingHalfWritten_data() {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("id");
        QTest::addColumn<Json>("payload");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("transaction of a missing category")
            << ChangeEntity::transaction << u"tx1"_s << with(transactionJson(), "category_id", "ghost") << false;
        QTest::newRow("refund of a missing transaction")
            << ChangeEntity::transaction << u"tx1"_s << with(transactionJson(), "refund_of_id", "ghost") << false;
        QTest::newRow("posting id taken by another transaction")
            << ChangeEntity::transaction << u"tx1"_s
            << with(transactionJson(), "postings", Json::array({postingJson("taken", "wechat", -3200)})) << false;
        QTest::newRow("category under a missing parent")
            << ChangeEntity::category << u"coffee"_s << categoryJson("coffee", "ghost") << false;
        // Food is the category of the transaction used, which the test body inserts, so deleting
        // it is refused.
        QTest::newRow("deleting a category in use") << ChangeEntity::category << u"food"_s << Json() << true;
        QTest::newRow("budget of a missing category")
            << ChangeEntity::budget << u"b1"_s << budgetJson("b1", "ghost") << false;
    }

    // A change the database refuses is rolled back completely and only an audit row remains.
    void changeTheDatabaseRefusesLeavesNothingHalfWritten() {
        QFETCH(QString, entity);
        QFETCH(QString, id);
        QFETCH(Json, payload);
        QFETCH(bool, deleted);
        Fixture f;
        f.insertTransaction({.id = u"used"_s, .categoryId = u"food"_s, .postings = {{u"wechat"_s, -100}}});
        // Renaming the posting of used to taken makes the row that reuses that id collide.
        f.db().execute(u"UPDATE postings SET id = 'taken' WHERE transaction_id = 'used'"_s);
        const qint64 auditSeq = f.lastAuditSeq();
        const QString before = f.everything();

        const RemoteChange c = deleted ? deletion(entity, id) : change(entity, id, payload);
        // Skipped rather than thrown, with no database transaction left open.
        QCOMPARE(f.apply(c), RemoteApplyOutcome::skipped);
        QCOMPARE(f.db().transactionDepth(), 0);

        // Only the audit row was added: nothing of the change itself, and no change record.
        QCOMPARE(f.actionsAfter(auditSeq), QStringList{AuditAction::syncConflictSkipped});
        // The added audit row is removed, so what remains can be compared with the snapshot.
        f.db().execute(u"DELETE FROM audit_log WHERE seq > ?"_s, {auditSeq});
        QCOMPARE(f.everything(), before);
    }

    // The audit of a database refusal carries the database's own message.
    void refusedChangeIsAuditedWithTheDatabaseMessage() {
        Fixture f;
        QCOMPARE(f.apply(change(ChangeEntity::budget, u"b1"_s, budgetJson("b1", "ghost"))),
                 RemoteApplyOutcome::skipped);
        const DbRow audit = f.lastAuditRow();
        QCOMPARE(rowText(audit, u"action"_s), AuditAction::syncConflictSkipped);
        const Json after = Fixture::jsonColumn(audit, u"after_json"_s);
        QCOMPARE(after["remote_at"].get<qint64>(), remoteAt);
        // No local change exists for b1, so local_at is null.
        QVERIFY(after["local_at"].is_null());
        QCOMPARE(fromStd(after["from"].get<std::string>()), otherDevice);
        // The text of the error contains the constraint the database reported.
        QVERIFY(fromStd(after["error"].get<std::string>()).contains(u"FOREIGN KEY"_s));
    }

    // A refused change inside an outer database transaction rolls back only its own part, and the
    // outer transaction still commits.
    void refusedChangeInsideALargerScopeLeavesTheRestStanding() {
        Fixture f;
        // The transaction row goes in; its posting's id is taken by another transaction's posting.
        f.insertTransaction({.id = u"used"_s, .categoryId = u"food"_s, .postings = {{u"wechat"_s, -100}}});
        f.db().execute(u"UPDATE postings SET id = 'taken' WHERE transaction_id = 'used'"_s);
        const RemoteChange bad =
            change(ChangeEntity::transaction, u"tx1"_s,
                   with(transactionJson(), "postings", Json::array({postingJson("taken", "wechat", -3200)})));
        const RemoteChange good = change(ChangeEntity::account, u"bank1"_s, accountJson());
        // Both applies run within one outer transaction; the skipped one must not make the good
        // one fail or undo it.
        f.db().transaction([&] {
            QCOMPARE(f.apply(bad), RemoteApplyOutcome::skipped);
            QCOMPARE(f.apply(good), RemoteApplyOutcome::applied);
        });
        QVERIFY(!f.ledger().transaction(u"tx1"_s));
        // The one posting left belongs to used, so nothing of tx1 was kept.
        QCOMPARE(f.count(u"postings"_s), 1);
        QVERIFY(f.ledger().account(u"bank1"_s));
    }

    // A database error other than a constraint refusal is not turned into skipped: it propagates
    // and undoes the write.
    void otherDatabaseFailuresPropagateAndRollBack() {
        Fixture f;
        // Without the changes table the change record cannot be written, after the account row
        // would have been.
        f.db().execute(u"DROP TABLE changes"_s);
        QVERIFY_THROWS_EXCEPTION(DatabaseException, f.apply(change(ChangeEntity::account, u"bank1"_s, accountJson())));
        QVERIFY(!f.ledger().account(u"bank1"_s));
        // The account write was rolled back with it and no database transaction is left open.
        QCOMPARE(f.db().transactionDepth(), 0);
    }

    // A change counts as this device's own whether it carries the device id or the local origin
    // name.
    void thisDevicesOwnChangesAreNotApplied_data() {
        QTest::addColumn<bool>("localName");
        QTest::newRow("this device's id") << false;
        QTest::newRow("the local origin name") << true;
    }

    void thisDevicesOwnChangesAreNotApplied() {
        QFETCH(bool, localName);
        Fixture f;
        // The pending count and the dump are taken first, so the test can show the call left both
        // alone.
        const qint64 pending = f.ledger().changes().pendingCount();
        const QString before = f.everything();
        RemoteChange c = change(ChangeEntity::account, u"bank1"_s, accountJson());
        c.deviceId = localName ? kLocalOrigin : f.ledger().changes().deviceId();
        // An own change is reported as such and writes nothing, not even an audit row.
        QCOMPARE(f.apply(c), RemoteApplyOutcome::ownChange);
        QCOMPARE(f.everything(), before);
        QCOMPARE(f.ledger().changes().pendingCount(), pending);
    }

    // A change with an empty device id is refused by a throw and writes no account.
    void changeWithoutADeviceIsRefused() {
        Fixture f;
        RemoteChange c = change(ChangeEntity::account, u"bank1"_s, accountJson());
        c.deviceId.clear();
        QVERIFY_THROWS_EXCEPTION(ValidationException, f.apply(c));
        QVERIFY(!f.ledger().account(u"bank1"_s));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRemoteApply)
#include "tst_remote_apply.moc"
