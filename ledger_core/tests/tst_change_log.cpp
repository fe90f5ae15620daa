/*
 * Qt test cases for the ledger's change log, each building its own LedgerFixture. Most record
 * changes through ChangeLog, then either compare the raw changes rows returned by the fixture
 * column by column, or rebuild ChangeRecord values with fromRow and check their wire JSON. Local
 * records take the fixture clock and count as pending until markPushed; records given an origin
 * are stored as already pushed. Other cases cover the sync_state key/value store, malformed rows
 * raising typed errors, and rollback when the surrounding transaction or an insert fails.
 */
#include "ledger_core/change_log.h"

#include "ledger_fixture.h"

#include "common/errors.h"
#include "ledger_core/db/database_exception.h"

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;
using namespace Qt::StringLiterals;

class TestChangeLog : public QObject {
    Q_OBJECT

private:
    // The insertion order id, amount_minor, tags is what the stored payload text is later compared
    // against, so reordering these keys breaks the first test.
    static Json samplePayload() { return Json{{"id", "t1"}, {"amount_minor", 2800}, {"tags", Json::array()}}; }

private slots:
    void localChangeTakesTheClockAndIsPending() {
        LedgerFixture f;
        ChangeLog& log = f.ledger().changes();
        QCOMPARE(log.pendingCount(), 0);
        f.setNowMs(kStartMs + 1234);
        // No at or origin options are given, so the entry takes the fixture clock (kStartMs +
        // 1234) and the local origin, leaving it unpushed.
        f.db().transaction([&] { log.record(ChangeEntity::transaction, u"t1"_s, samplePayload()); });

        const QList<DbRow> rows = f.changeRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rowText(rows[0], u"entity"_s), u"transaction"_s);
        QCOMPARE(rowText(rows[0], u"entity_id"_s), u"t1"_s);
        QCOMPARE(rowInt(rows[0], u"deleted"_s), 0);
        QCOMPARE(rowInt(rows[0], u"at"_s), kStartMs + 1234);
        QCOMPARE(rowText(rows[0], u"origin"_s), kLocalOrigin);
        QCOMPARE(rowInt(rows[0], u"pushed"_s), 0);
        // Key order and integer kind survive the text form.
        QCOMPARE(rowText(rows[0], u"payload"_s), uR"({"id":"t1","amount_minor":2800,"tags":[]})"_s);
        QCOMPARE(log.pendingCount(), 1);
    }

    void remoteChangeKeepsItsTimeAndIsNotPending() {
        LedgerFixture f;
        ChangeLog& log = f.ledger().changes();
        // An explicit at and a foreign origin: at is stored as given and pushed is written as 1,
        // so the row never counts as pending.
        log.record(ChangeEntity::account, u"a1"_s, Json{{"id", "a1"}},
                   {.at = 100, .origin = u"01HDEVICEOTHER0000000000000"_s});

        const DbRow row = f.changeRows().first();
        QCOMPARE(rowInt(row, u"at"_s), 100);
        QCOMPARE(rowInt(row, u"pushed"_s), 1);
        QCOMPARE(rowText(row, u"origin"_s), u"01HDEVICEOTHER0000000000000"_s);
        QCOMPARE(log.pendingCount(), 0);
    }

    void deletionReadsBackWithoutPayload() {
        LedgerFixture f;
        // No payload and the deleted option: a deletion is stored with a NULL payload column.
        f.ledger().changes().record(ChangeEntity::budget, u"b1"_s, std::nullopt, {.deleted = true});

        const DbRow row = f.changeRows().first();
        QVERIFY(row.value(u"payload"_s).isNull());
        QCOMPARE(rowInt(row, u"deleted"_s), 1);

        const ChangeRecord record = ChangeRecord::fromRow(row);
        QVERIFY(record.deleted);
        QVERIFY(!record.payload);
        QCOMPARE(record.entity, u"budget"_s);
        // The wire form carries only entity, entity_id, deleted, payload and at; seq, origin and
        // pushed stay local, and a missing payload becomes JSON null.
        QCOMPARE(dumpJson(record.toWire()),
                 uR"({"entity":"budget","entity_id":"b1","deleted":true,"payload":null,"at":1714536000000})"_s);
    }

    void latestAtIsTheHighestTime() {
        LedgerFixture f;
        ChangeLog& log = f.ledger().changes();
        // With no rows for the pair the answer is nullopt, not 0.
        QCOMPARE(log.latestAt(ChangeEntity::category, u"c1"_s), std::nullopt);
        log.record(ChangeEntity::category, u"c1"_s, Json{{"id", "c1"}}, {.at = 100});
        // An older remote time for c1, a later time for c2, and a later time under another entity
        // with the same id must all be ignored, so the answer is 100: the highest at for that
        // entity and id, not the last insert.
        log.record(ChangeEntity::category, u"c1"_s, Json{{"id", "c1"}}, {.at = 50, .origin = u"other"_s});
        log.record(ChangeEntity::category, u"c2"_s, Json{{"id", "c2"}}, {.at = 900});
        log.record(ChangeEntity::account, u"c1"_s, Json{{"id", "c1"}}, {.at = 800});
        QCOMPARE(log.latestAt(ChangeEntity::category, u"c1"_s), std::optional<qint64>(100));
    }

    void deviceIdIsMadeOnceUntilSyncStateIsEmptied() {
        LedgerFixture f;
        ChangeLog& log = f.ledger().changes();
        QCOMPARE(log.getState(kDeviceIdKey), std::nullopt);
        // deviceId makes the id on first call, stores it under kDeviceIdKey, and returns the same
        // 26-character value afterwards.
        const QString first = log.deviceId();
        QCOMPARE(first.size(), 26);
        QCOMPARE(log.deviceId(), first);
        QCOMPARE(log.getState(kDeviceIdKey), std::optional<QString>(first));

        // Emptying sync_state drops the stored id, so the next call must make a new one rather
        // than return the earlier value.
        f.db().execute(u"DELETE FROM sync_state"_s);
        const QString second = log.deviceId();
        QVERIFY(second != first);
        QCOMPARE(log.deviceId(), second);
    }

    void stateIsReplaced() {
        LedgerFixture f;
        ChangeLog& log = f.ledger().changes();
        log.setState(kLastPullSeqKey, u"12"_s);
        log.setState(kLastPullSeqKey, u"40"_s);
        QCOMPARE(log.getState(kLastPullSeqKey), std::optional<QString>(u"40"_s));
        // Writing the same key twice replaces its row, so the table holds one row with the later
        // value.
        QCOMPARE(f.count(u"sync_state"_s), 1);
    }

    void wireFormOfAStoredRow() {
        LedgerFixture f;
        // Inserted with raw SQL instead of record, so fromRow is tested on stored columns alone;
        // the non-ASCII id must survive both in its column and inside the nested payload.
        f.db().execute(u"INSERT INTO changes(entity,entity_id,deleted,payload,at,origin,pushed) "
                       "VALUES ('memory','k:星巴克',0,'{\"key\":\"k:星巴克\",\"hits\":2}',77,'local',0)"_s);
        const ChangeRecord record = ChangeRecord::fromRow(f.changeRows().first());
        // The first row in a fresh table gets seq 1.
        QCOMPARE(record.seq, 1);
        QCOMPARE(record.entityId, u"k:星巴克"_s);
        QVERIFY(!record.deleted);
        QCOMPARE(record.origin, kLocalOrigin);

        const Json wire = record.toWire();
        QCOMPARE(dumpJson(wire), uR"({"entity":"memory","entity_id":"k:星巴克","deleted":false,)"
                                 uR"("payload":{"key":"k:星巴克","hits":2},"at":77})"_s);
    }

    // Each case gives the SQL literals for payload and pushed and the Error kindName fromRow must
    // raise: valid JSON that is not an object gives TypeError, text that does not parse gives
    // FormatException, and a text value in pushed gives TypeError.
    void badRowsDoNotRead_data() {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("pushed");
        QTest::addColumn<QString>("kind");
        QTest::newRow("payload a list") << u"'[1,2]'"_s << u"0"_s << u"TypeError"_s;
        QTest::newRow("payload a number") << u"'42'"_s << u"0"_s << u"TypeError"_s;
        QTest::newRow("payload a JSON text") << u"'\"x\"'"_s << u"0"_s << u"TypeError"_s;
        QTest::newRow("payload not JSON") << u"'{oops'"_s << u"0"_s << u"FormatException"_s;
        QTest::newRow("pushed not an integer") << u"'{}'"_s << u"'yes'"_s << u"TypeError"_s;
    }

    void badRowsDoNotRead() {
        QFETCH(QString, payload);
        QFETCH(QString, pushed);
        QFETCH(QString, kind);
        LedgerFixture f;
        // The data strings are spliced in as SQL literals, so they carry their own quotes.
        f.db().execute(u"INSERT INTO changes(entity,entity_id,deleted,payload,at,origin,pushed) "
                       "VALUES ('account','a',0,"_s +
                       payload + u",1,'local',"_s + pushed + u")"_s);
        try {
            ChangeRecord::fromRow(f.changeRows().first());
            QFAIL("the row was read");
        } catch (const Error& e) {
            QCOMPARE(e.kindName(), kind);
        }
    }

    void payloadThatIsNotAMapIsRefused() {
        LedgerFixture f;
        // A non-object payload is refused before anything is written, so the table stays empty.
        QVERIFY_THROWS_EXCEPTION(TypeError, f.ledger().changes().record(ChangeEntity::account, u"a"_s, Json::array()));
        QCOMPARE(f.count(u"changes"_s), 0);
    }

    void recordFallsWithItsScope() {
        LedgerFixture f;
        ChangeLog& log = f.ledger().changes();
        try {
            // The StateError leaves the transaction after record has run, so the recorded row
            // rolls back with it and pendingCount must see that too.
            f.db().transaction([&] {
                log.record(ChangeEntity::account, u"a"_s, Json{{"id", "a"}});
                throw StateError(u"later step failed"_s);
            });
            QFAIL("no failure");
        } catch (const StateError&) {
        }
        QCOMPARE(f.count(u"changes"_s), 0);
        QCOMPARE(log.pendingCount(), 0);
    }

    void unpushedAreTheLocalRowsNotYetPushedOldestFirst() {
        LedgerFixture f;
        ChangeLog& log = f.ledger().changes();
        for (int i = 0; i < 5; ++i) {
            log.record(ChangeEntity::account, u"a"_s + QString::number(i), Json{{"id", i}});
        }
        // This remote row takes seq 6 but is stored as pushed, so unpushed never returns it.
        log.record(ChangeEntity::account, u"remote"_s, Json{{"id", "remote"}}, {.at = 1, .origin = u"other"_s});

        QList<qint64> seqs;
        for (const ChangeRecord& r : log.unpushed(3)) {
            seqs.append(r.seq);
        }
        QCOMPARE(seqs, (QList<qint64>{1, 2, 3}));
        QCOMPARE(log.unpushed(100).size(), 5);
        // A limit of 0 returns nothing rather than everything.
        QCOMPARE(log.unpushed(0).size(), 0);

        // Marking 1 and 3 leaves 2, 4 and 5, still oldest first; the empty list afterwards changes
        // nothing.
        log.markPushed({1, 3});
        seqs.clear();
        for (const ChangeRecord& r : log.unpushed(100)) {
            seqs.append(r.seq);
        }
        QCOMPARE(seqs, (QList<qint64>{2, 4, 5}));
        QCOMPARE(log.pendingCount(), 3);
        log.markPushed({});
        QCOMPARE(log.pendingCount(), 3);
    }

    void markingPushedIsAllOrNothing() {
        LedgerFixture f;
        ChangeLog& log = f.ledger().changes();
        log.record(ChangeEntity::account, u"a"_s, Json{{"id", "a"}});
        log.record(ChangeEntity::account, u"b"_s, Json{{"id", "b"}});
        // The second statement of the batch fails: the first one's flag goes with it.
        f.db().execute(u"CREATE TRIGGER refuse AFTER UPDATE ON changes WHEN NEW.seq = 2 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
        QVERIFY_THROWS_EXCEPTION(DatabaseException, log.markPushed({1, 2}));
        // Neither row was flagged, so both are still pending.
        QCOMPARE(log.pendingCount(), 2);
    }

    void failingInsertRollsBackTheChangeItRecords() {
        LedgerFixture f;
        // With the changes table gone, createAccount fails when it records its change; the account
        // row and its audit_log row must be undone too, and no transaction may be left open.
        f.db().execute(u"DROP TABLE changes"_s);
        QVERIFY_THROWS_EXCEPTION(DatabaseException,
                                 f.ledger().createAccount(u"CNY"_s, u"现金"_s, AccountType::cash, u"cash"_s));
        QCOMPARE(f.count(u"accounts"_s), 0);
        QCOMPARE(f.count(u"audit_log"_s), 0);
        QCOMPARE(f.db().transactionDepth(), 0);
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestChangeLog)
#include "tst_change_log.moc"
