/*
 * Tests MemoryStore, which keeps memory_map entries that tie a key text to a category id and an
 * account id, with hit and correction counts and a source. A Fixture opens a ledger file in a
 * temporary folder and gives the Ledger a clock that reads the fixture's now field, so tests can
 * move time and check stored timestamps. learn() derives a key with keyOf, merges the lesson into
 * any stored entry, writes the row and appends a change record. upsertRaw and deleteRaw validate
 * or remove rows without recording changes. Tests also cover ordering and limits in all(),
 * batching, and rollback with the caller's database transaction.
 */
#include "ledger_core/memory_store.h"

#include "ledger_core/ledger.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// Fixed start of every Fixture clock; stored times are compared against its epoch milliseconds.
const QDateTime kNow = QDateTime::fromString(u"2024-05-01T12:00:00.000+08:00"_s, Qt::ISODateWithMs);

// A migrated ledger file in a temporary folder; its clock can be moved.
struct Fixture {
    // Declared first, so it is destroyed last, after the database open inside it.
    QTemporaryDir dir;
    std::unique_ptr<LedgerDatabase> db;
    // Holds a reference to *db, so it is declared after db and destroyed before it.
    std::unique_ptr<Ledger> ledger;
    // The clock lambda reads this field at each call, so assigning it moves the time stamped on
    // later writes.
    QDateTime now = kNow;

    Fixture() {
        db = LedgerDatabase::open(dir.filePath(u"tavrin.db"_s));
        // The lambda captures this and reads now through it, not a copy taken at construction.
        ledger = std::make_unique<Ledger>(*db, [this] { return now; });
    }

    MemoryStore& memory() { return ledger->memory(); }

    // Reads every change record in seq order, the order in which they were appended.
    QList<ChangeRecord> changes() {
        QList<ChangeRecord> records;
        for (const DbRow& row : db->select(u"SELECT * FROM changes ORDER BY seq"_s)) {
            records.append(ChangeRecord::fromRow(row));
        }
        return records;
    }

    // Counts memory_map rows directly in SQL, bypassing MemoryStore.
    qint64 rowCount() { return rowInt(db->select(u"SELECT COUNT(*) AS n FROM memory_map"_s).first(), u"n"_s); }

    // Reads the raw updated_at column; first() requires the key to exist.
    qint64 updatedAt(const QString& key) {
        return rowInt(db->select(u"SELECT updated_at FROM memory_map WHERE key = ?"_s, {key}).first(), u"updated_at"_s);
    }
};

// Lets data tables use QString() for "absent". An empty but non-null string stays a value, as the
// empty-texts row of keyOf_data relies on.
std::optional<QString> opt(const QString& s) {
    return s.isNull() ? std::nullopt : std::optional<QString>(s);
}

// Builds an entry's JSON through MemoryEntry::toJson, the map form that change payloads carry and
// that upsertRaw accepts.
Json entryMap(const QString& key, const QString& kind, const QString& category, const QString& account, qint64 hits,
              qint64 corrections, const QString& source) {
    return MemoryEntry{key, kind, opt(category), opt(account), hits, corrections, source}.toJson();
}

} // namespace

class TestMemoryStore : public QObject {
    Q_OBJECT

private slots:
    void keyOf_data();
    void keyOf();
    void firstLessonInsertsAndRecordsTheEntry_data();
    void firstLessonInsertsAndRecordsTheEntry();
    void lessonWithoutKeyWritesNothing();
    void laterLessons_data();
    void laterLessons();
    void kindIsKeptFromTheFirstLesson();
    void learningStandsOrFallsWithTheCallersScope();
    void learningInABatchWritesWhatLearningAloneWrites();
    void allOrdersByCorrectionsThenHitsThenAge();
    void upsertRawFillsDefaultsAndRecordsNothing();
    void upsertRawReplacesTheEntry();
    void upsertRawRefusesValuesOfTheWrongKind_data();
    void upsertRawRefusesValuesOfTheWrongKind();
    void deleteRawRemovesWithoutRecording();
    void ledgerKeepsOneStoreOnItsClock();
};

// The rows pin the key rule. The merchant is trimmed, including ideographic space and a byte-order
// mark. A blank merchant falls back to the trimmed description. Texts of one character, longer
// than twelve characters, or made only of an amount give no key.
void TestMemoryStore::keyOf_data() {
    QTest::addColumn<QString>("merchant");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("key"); // null: no key

    QTest::newRow("merchant trimmed") << u" 星巴克 "_s << u"咖啡"_s << u"星巴克"_s;
    QTest::newRow("merchant with ideographic space") << u"\u3000星巴克\ufeff"_s << QString() << u"星巴克"_s;
    QTest::newRow("single-character merchant") << u"麦"_s << QString() << u"麦"_s;
    QTest::newRow("blank merchant falls back to description") << u"  "_s << u"午饭"_s << u"午饭"_s;
    QTest::newRow("description keyword") << QString() << u"午饭"_s << u"午饭"_s;
    QTest::newRow("description trimmed") << QString() << u" 打车 \n"_s << u"打车"_s;
    QTest::newRow("single character") << QString() << u"十"_s << QString();
    QTest::newRow("single character in blanks") << QString() << u"  十  "_s << QString();
    // Twelve characters is the longest accepted key; the next row's thirteen gives none.
    QTest::newRow("twelve characters") << QString() << u"一二三四五六七八九十一二"_s << u"一二三四五六七八九十一二"_s;
    QTest::newRow("thirteen characters") << QString() << u"一二三四五六七八九十一二三"_s << QString();
    // A text that is only an amount gives no key, with or without currency marks, grouping or
    // inner spaces.
    QTest::newRow("amount in yuan") << QString() << u"28元"_s << QString();
    QTest::newRow("grouped decimal") << QString() << u"1,280.00"_s << QString();
    QTest::newRow("yen signs and kuai") << QString() << u"¥30 ￥5块"_s << QString();
    QTest::newRow("amount with ideographic space") << QString() << u"28\u3000元"_s << QString();
    // An amount inside words keeps the text whole, digits included, as the key.
    QTest::newRow("words with an amount") << QString() << u"午饭28元"_s << u"午饭28元"_s;
    QTest::newRow("no texts") << QString() << QString() << QString();
    // Empty strings give no key, the same as absent texts.
    QTest::newRow("empty texts") << u""_s << u""_s << QString();
}

void TestMemoryStore::keyOf() {
    QFETCH(QString, merchant);
    QFETCH(QString, description);
    QFETCH(QString, key);
    // Comparing optionals checks both whether a key exists and its exact text.
    QCOMPARE(MemoryStore::keyOf(opt(merchant), opt(description)), opt(key));
}

// The kind is merchant when the key came from the merchant and keyword when it came from the
// description, as the blank-merchant row shows. Any correction flag sets corrections to 1 and the
// source to userCorrection; both flags together still count once.
void TestMemoryStore::firstLessonInsertsAndRecordsTheEntry_data() {
    QTest::addColumn<QString>("merchant");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("categoryCorrected");
    QTest::addColumn<bool>("accountCorrected");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("corrections");
    QTest::addColumn<QString>("source");

    QTest::newRow("merchant confirmed") << u" 星巴克 "_s << u"拿铁"_s << false << false << u"星巴克"_s
                                        << MemoryKind::merchant << qint64(0) << MemorySource::confirmed;
    QTest::newRow("keyword confirmed") << QString() << u"午饭"_s << false << false << u"午饭"_s << MemoryKind::keyword
                                       << qint64(0) << MemorySource::confirmed;
    QTest::newRow("category corrected") << u"星巴克"_s << QString() << true << false << u"星巴克"_s
                                        << MemoryKind::merchant << qint64(1) << MemorySource::userCorrection;
    QTest::newRow("account corrected") << u"   "_s << u"打车"_s << false << true << u"打车"_s << MemoryKind::keyword
                                       << qint64(1) << MemorySource::userCorrection;
    QTest::newRow("both corrected") << u"滴滴"_s << QString() << true << true << u"滴滴"_s << MemoryKind::merchant
                                    << qint64(1) << MemorySource::userCorrection;
}

// A first lesson creates the entry with one hit and stamps updated_at from the clock. It appends
// exactly one change record with the local origin and the same time.
void TestMemoryStore::firstLessonInsertsAndRecordsTheEntry() {
    QFETCH(QString, merchant);
    QFETCH(QString, description);
    QFETCH(bool, categoryCorrected);
    QFETCH(bool, accountCorrected);
    QFETCH(QString, key);
    QFETCH(QString, kind);
    QFETCH(qint64, corrections);
    QFETCH(QString, source);

    Fixture f;
    f.memory().learn({.merchant = opt(merchant),
                      .description = opt(description),
                      .categoryId = u"food"_s,
                      .accountId = u"wechat"_s,
                      .categoryCorrected = categoryCorrected,
                      .accountCorrected = accountCorrected});

    // The key is the trimmed text, so the " 星巴克 " row stores and is read back as "星巴克".
    const MemoryEntry expected{key, kind, u"food"_s, u"wechat"_s, 1, corrections, source};
    QCOMPARE(f.memory().get(key), std::optional<MemoryEntry>(expected));
    QCOMPARE(f.updatedAt(key), kNow.toMSecsSinceEpoch());

    const QList<ChangeRecord> changes = f.changes();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].entity, ChangeEntity::memory);
    QCOMPARE(changes[0].entityId, key);
    QVERIFY(!changes[0].deleted);
    QCOMPARE(changes[0].origin, kLocalOrigin);
    QCOMPARE(changes[0].at, kNow.toMSecsSinceEpoch());
    // The payload is the entry's map with its keys in their fixed order.
    QCOMPARE(dumpJson(*changes[0].payload),
             dumpJson(entryMap(key, kind, u"food"_s, u"wechat"_s, 1, corrections, source)));
    // The literal spells out field names and order without toJson, so the payload is checked
    // against more than its own serializer.
    QCOMPARE(dumpJson(*changes[0].payload),
             u"{\"key\":\""_s + key + u"\",\"kind\":\""_s + kind +
                 u"\",\"category_id\":\"food\",\"account_id\":\"wechat\",\"hits\":1,\"corrections\":"_s +
                 QString::number(corrections) + u",\"source\":\""_s + source + u"\"}"_s);
}

// None of these texts yields a key. With no key, learn() writes neither a row nor a change record,
// even for a corrected lesson.
void TestMemoryStore::lessonWithoutKeyWritesNothing() {
    Fixture f;
    for (const QString& description : {u"28元"_s, u"1,280.00"_s, u"十"_s, u"一二三四五六七八九十一二三"_s}) {
        f.memory().learn({.description = description, .categoryId = u"food"_s, .categoryCorrected = true});
    }
    // A blank merchant with no description also yields no key.
    f.memory().learn({.merchant = u" "_s, .categoryId = u"food"_s});
    QCOMPARE(f.rowCount(), qint64(0));
    QVERIFY(f.changes().isEmpty());
}

void TestMemoryStore::laterLessons_data() {
    QTest::addColumn<qint64>("corrections"); // of the stored entry: category A, account X, 3 hits
    QTest::addColumn<QString>("category");   // of the lesson; null for none
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("categoryCorrected");
    QTest::addColumn<bool>("accountCorrected");
    QTest::addColumn<QString>("expectedCategory");
    QTest::addColumn<QString>("expectedAccount");
    QTest::addColumn<qint64>("expectedCorrections");
    QTest::addColumn<QString>("expectedSource");

    // none is a null QString, which opt turns into nullopt.
    const QString a = u"A"_s, b = u"B"_s, x = u"X"_s, y = u"Y"_s, none;
    const QString confirmed = MemorySource::confirmed, corrected = MemorySource::userCorrection;

    // A corrected entry holds against plain confirmations.
    QTest::newRow("corrected, plain confirmation")
        << qint64(1) << b << y << false << false << a << x << qint64(1) << corrected;
    // A correction replaces only the corrected field and raises corrections from 1 to 2. The other
    // field keeps its stored value.
    QTest::newRow("corrected, account corrected")
        << qint64(1) << b << y << false << true << b << y << qint64(2) << corrected;
    QTest::newRow("corrected, category corrected")
        << qint64(1) << b << y << true << false << b << x << qint64(2) << corrected;
    // A category correction to none keeps category A but still counts. An account correction to
    // none, in the next row, clears the account.
    QTest::newRow("corrected, category corrected to none")
        << qint64(1) << none << y << true << false << a << x << qint64(2) << corrected;
    QTest::newRow("corrected, account corrected to none")
        << qint64(1) << b << none << false << true << b << none << qint64(2) << corrected;
    // An entry never corrected follows each confirmation, keeping its category when none is given.
    QTest::newRow("fresh, plain confirmation")
        << qint64(0) << b << y << false << false << b << y << qint64(0) << confirmed;
    // With no category the fresh entry keeps A. With no account, in the next row, X is replaced by
    // none, so the two fields merge differently.
    QTest::newRow("fresh, no category") << qint64(0) << none << y << false << false << a << y << qint64(0) << confirmed;
    QTest::newRow("fresh, no account") << qint64(0) << b << none << false << false << b << none << qint64(0)
                                       << confirmed;
    QTest::newRow("fresh, category corrected")
        << qint64(0) << b << y << true << false << b << y << qint64(1) << corrected;
}

// The stored entry starts with 3 hits, and the lesson comes one minute later. The lesson adds a
// hit, giving 4, and restamps updated_at.
void TestMemoryStore::laterLessons() {
    QFETCH(qint64, corrections);
    QFETCH(QString, category);
    QFETCH(QString, account);
    QFETCH(bool, categoryCorrected);
    QFETCH(bool, accountCorrected);
    QFETCH(QString, expectedCategory);
    QFETCH(QString, expectedAccount);
    QFETCH(qint64, expectedCorrections);
    QFETCH(QString, expectedSource);

    Fixture f;
    const QString key = u"星巴克"_s;
    // The source follows the correction count so the stored entry matches what learn() itself
    // would have written.
    f.memory().upsertRaw(entryMap(key, MemoryKind::merchant, u"A"_s, u"X"_s, 3, corrections,
                                  corrections > 0 ? MemorySource::userCorrection : MemorySource::confirmed));
    f.now = kNow.addSecs(60);
    f.memory().learn({.merchant = key,
                      .categoryId = opt(category),
                      .accountId = opt(account),
                      .categoryCorrected = categoryCorrected,
                      .accountCorrected = accountCorrected});

    const MemoryEntry expected{key, MemoryKind::merchant, opt(expectedCategory), opt(expectedAccount),
                               4,   expectedCorrections,  expectedSource};
    QCOMPARE(f.memory().get(key), std::optional<MemoryEntry>(expected));
    QCOMPARE(f.updatedAt(key), f.now.toMSecsSinceEpoch());
    const QList<ChangeRecord> changes = f.changes();
    QCOMPARE(changes.size(), 1);
    // upsertRaw records nothing, so the single change record is the lesson's, and its payload is
    // the merged entry.
    QCOMPARE(dumpJson(*changes[0].payload), dumpJson(expected.toJson()));
}

// The first lesson came from the description, so the entry is a keyword. A later merchant lesson
// with the same text adds a hit but keeps the kind, and each lesson writes its own change record.
void TestMemoryStore::kindIsKeptFromTheFirstLesson() {
    Fixture f;
    f.memory().learn({.description = u"咖啡"_s, .categoryId = u"food"_s});
    f.memory().learn({.merchant = u"咖啡"_s, .categoryId = u"food"_s});
    const std::optional<MemoryEntry> entry = f.memory().get(u"咖啡"_s);
    QVERIFY(entry);
    QCOMPARE(entry->kind, MemoryKind::keyword);
    QCOMPARE(entry->hits, qint64(2));
    QCOMPARE(f.changes().size(), 2);
}

void TestMemoryStore::learningStandsOrFallsWithTheCallersScope() {
    Fixture f;
    try {
        // learn() joins the caller's database transaction. Its row is visible inside, and the
        // thrown exception must roll back both the row and the change record.
        f.db->transaction([&f] {
            f.memory().learn({.merchant = u"星巴克"_s, .categoryId = u"food"_s});
            QCOMPARE(f.rowCount(), qint64(1));
            throw InvalidStateException(u"later step failed"_s);
        });
        QFAIL("no failure");
    } catch (const InvalidStateException&) {
    }
    QCOMPARE(f.rowCount(), qint64(0));
    QVERIFY(f.changes().isEmpty());
    // A depth of 0 shows the transaction scope was closed after the rollback.
    QCOMPARE(f.db->transactionDepth(), 0);
}

// A group commit learns inside a batch, which keeps the entries it has seen: every row and change record must come
// out as the same lessons write one by one, also when a remote entry replaces or removes one in between.
void TestMemoryStore::learningInABatchWritesWhatLearningAloneWrites() {
    // Runs the same steps with or without a batch. It returns every change payload followed by
    // every entry, so the two runs compare as lists.
    const auto run = [](bool batch) {
        Fixture f;
        f.db->transaction([&] {
            if (batch) {
                f.memory().beginBatch();
            }
            f.memory().learn({.merchant = u"星巴克"_s, .categoryId = u"food"_s, .accountId = u"wechat"_s});
            f.memory().learn({.merchant = u"星巴克"_s, .categoryId = u"daily"_s, .categoryCorrected = true});
            f.memory().learn({.merchant = u"星巴克"_s, .categoryId = u"food"_s, .accountId = u"alipay"_s});
            f.memory().learn({.description = u"咖啡"_s, .categoryId = u"food"_s});
            // This replaces the merchant entry with 40 hits and no account. The next lesson must
            // build on that, not on what the batch saw earlier.
            f.memory().upsertRaw(
                entryMap(u"星巴克"_s, MemoryKind::merchant, u"gift"_s, {}, 40, 0, MemorySource::confirmed));
            f.memory().learn({.merchant = u"星巴克"_s, .categoryId = u"food"_s});
            // This removes the keyword entry, so the next lesson must insert a fresh entry with
            // one hit instead of updating a remembered one.
            f.memory().deleteRaw(u"咖啡"_s);
            f.memory().learn({.description = u"咖啡"_s, .categoryId = u"daily"_s});
            if (batch) {
                f.memory().endBatch();
            }
        });
        QStringList written;
        for (const ChangeRecord& change : f.changes()) {
            written.append(dumpJson(*change.payload));
        }
        for (const MemoryEntry& entry : f.memory().all(kAllRows)) {
            written.append(dumpJson(entry.toJson()));
        }
        return written;
    };
    // Six learn calls give six change records; upsertRaw and deleteRaw add none.
    const QStringList alone = run(false);
    QCOMPARE(alone.size(), 8); // six change records, two entries
    QCOMPARE(run(true), alone);
}

// Most corrections come first (c with 2). Among those with 1 correction, more hits come first (e
// with 7 before b, z and a with 5). d has no corrections and comes last despite its 9 hits.
void TestMemoryStore::allOrdersByCorrectionsThenHitsThenAge() {
    Fixture f;
    MemoryStore& m = f.memory();
    // Inserted so that neither key order nor insertion order alone gives the expected order.
    m.upsertRaw(entryMap(u"d"_s, MemoryKind::keyword, {}, {}, 9, 0, MemorySource::confirmed));
    m.upsertRaw(entryMap(u"c"_s, MemoryKind::merchant, {}, {}, 1, 2, MemorySource::userCorrection));
    m.upsertRaw(entryMap(u"b"_s, MemoryKind::merchant, {}, {}, 5, 1, MemorySource::userCorrection));
    // b, z and a tie on both counts and share the clock time, so they must come back in insertion
    // order.
    m.upsertRaw(entryMap(u"z"_s, MemoryKind::merchant, {}, {}, 5, 1, MemorySource::userCorrection));
    m.upsertRaw(entryMap(u"a"_s, MemoryKind::merchant, {}, {}, 5, 1, MemorySource::userCorrection));
    m.upsertRaw(entryMap(u"e"_s, MemoryKind::merchant, {}, {}, 7, 1, MemorySource::userCorrection));

    const auto keys = [&m](qint64 limit) {
        QStringList k;
        for (const MemoryEntry& e : m.all(limit)) {
            k.append(e.key);
        }
        return k;
    };
    QCOMPARE(keys(300), (QStringList{u"c"_s, u"e"_s, u"b"_s, u"z"_s, u"a"_s, u"d"_s}));
    // The limit cuts the list after ordering.
    QCOMPARE(keys(3), (QStringList{u"c"_s, u"e"_s, u"b"_s}));
    QCOMPARE(keys(kAllRows).size(), 6);
    // A limit of zero returns nothing, while kAllRows returns all six.
    QVERIFY(keys(0).isEmpty());
}

// Missing fields and explicit nulls both take the defaults: no category or account, 1 hit, 0
// corrections, confirmed source. updated_at still comes from the clock, yet no change record is
// written.
void TestMemoryStore::upsertRawFillsDefaultsAndRecordsNothing() {
    Fixture f;
    f.memory().upsertRaw(Json{{"key", "星巴克"}, {"kind", "merchant"}});
    f.memory().upsertRaw(Json{{"key", "午饭"},
                              {"kind", "keyword"},
                              {"category_id", nullptr},
                              {"account_id", "cash"},
                              {"hits", nullptr},
                              {"corrections", nullptr},
                              {"source", nullptr}});
    QCOMPARE(f.memory().get(u"星巴克"_s),
             std::optional<MemoryEntry>(
                 MemoryEntry{u"星巴克"_s, MemoryKind::merchant, {}, {}, 1, 0, MemorySource::confirmed}));
    QCOMPARE(f.memory().get(u"午饭"_s),
             std::optional<MemoryEntry>(
                 MemoryEntry{u"午饭"_s, MemoryKind::keyword, {}, u"cash"_s, 1, 0, MemorySource::confirmed}));
    QCOMPARE(f.updatedAt(u"星巴克"_s), kNow.toMSecsSinceEpoch());
    QVERIFY(f.changes().isEmpty());
}

// upsertRaw overwrites every field of the learned entry, including the account it drops, and
// restamps updated_at with the clock a day later. One row remains.
void TestMemoryStore::upsertRawReplacesTheEntry() {
    Fixture f;
    f.memory().learn({.merchant = u"星巴克"_s, .categoryId = u"food"_s, .accountId = u"wechat"_s});
    const Json remote =
        entryMap(u"星巴克"_s, MemoryKind::merchant, u"daily"_s, {}, 12, 3, MemorySource::userCorrection);
    f.now = kNow.addDays(1);
    f.memory().upsertRaw(remote);
    QCOMPARE(dumpJson(f.memory().get(u"星巴克"_s)->toJson()), dumpJson(remote));
    QCOMPARE(f.updatedAt(u"星巴克"_s), f.now.toMSecsSinceEpoch());
    QCOMPARE(f.rowCount(), qint64(1));
    QCOMPARE(f.changes().size(), 1); // the learning step's only
}

// Each row gives the field that ValidationException must report and the text its message ends
// with. Key, kind and source must be text, the ids text or null, and the counts integers.
void TestMemoryStore::upsertRawRefusesValuesOfTheWrongKind_data() {
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");

    QTest::newRow("key absent") << uR"({"kind": "merchant"})"_s << MemoryField::key << MemoryText::mustBeText;
    QTest::newRow("key null") << uR"({"key": null, "kind": "merchant"})"_s << MemoryField::key
                              << MemoryText::mustBeText;
    QTest::newRow("key a number") << uR"({"key": 7, "kind": "merchant"})"_s << MemoryField::key
                                  << MemoryText::mustBeText;
    QTest::newRow("kind absent") << uR"({"key": "k"})"_s << MemoryField::kind << MemoryText::mustBeText;
    QTest::newRow("kind a list") << uR"({"key": "k", "kind": ["merchant"]})"_s << MemoryField::kind
                                 << MemoryText::mustBeText;
    QTest::newRow("category a number") << uR"({"key": "k", "kind": "merchant", "category_id": 3})"_s
                                       << MemoryField::categoryId << MemoryText::mustBeTextOrNull;
    QTest::newRow("account a map") << uR"({"key": "k", "kind": "merchant", "account_id": {}})"_s
                                   << MemoryField::accountId << MemoryText::mustBeTextOrNull;
    QTest::newRow("hits a text") << uR"({"key": "k", "kind": "merchant", "hits": "3"})"_s << MemoryField::hits
                                 << MemoryText::mustBeInteger;
    // Counts must be JSON integers: a quoted number and a real such as 3.0 are both refused.
    QTest::newRow("hits a real") << uR"({"key": "k", "kind": "merchant", "hits": 3.0})"_s << MemoryField::hits
                                 << MemoryText::mustBeInteger;
    // 18446744073709551615 is the unsigned 64-bit maximum, beyond the range of qint64.
    QTest::newRow("hits beyond 64 bits") << uR"({"key": "k", "kind": "merchant", "hits": 18446744073709551615})"_s
                                         << MemoryField::hits << MemoryText::mustBeInteger;
    QTest::newRow("corrections a boolean") << uR"({"key": "k", "kind": "merchant", "corrections": true})"_s
                                           << MemoryField::corrections << MemoryText::mustBeInteger;
    QTest::newRow("source a number") << uR"({"key": "k", "kind": "merchant", "source": 1})"_s << MemoryField::source
                                     << MemoryText::mustBeText;
    // When the whole value is not an object, the reported field is MemoryText::entryField.
    QTest::newRow("not a map") << uR"(["k", "merchant"])"_s << MemoryText::entryField << MemoryText::mustBeObject;
    QTest::newRow("null") << u"null"_s << MemoryText::entryField << MemoryText::mustBeObject;
}

// The message must be the field name, a colon and a space, then the text. The entry stored
// beforehand must survive the failed call unchanged.
void TestMemoryStore::upsertRawRefusesValuesOfTheWrongKind() {
    QFETCH(QString, map);
    QFETCH(QString, field);
    QFETCH(QString, message);

    Fixture f;
    const Json stored =
        entryMap(u"k"_s, MemoryKind::merchant, u"food"_s, u"cash"_s, 2, 1, MemorySource::userCorrection);
    f.memory().upsertRaw(stored);
    try {
        f.memory().upsertRaw(parseJson(map));
        QFAIL("no failure");
    } catch (const ValidationException& e) {
        QCOMPARE(e.field(), field);
        QCOMPARE(e.message(), field + u": "_s + message);
    }
    // The stored entry is untouched and every read still works.
    QCOMPARE(dumpJson(f.memory().get(u"k"_s)->toJson()), dumpJson(stored));
    QCOMPARE(f.memory().all(kAllRows).size(), 1);
}

// Deleting an absent key is not an error. Neither deletion records a change, so only the two
// lessons' records remain.
void TestMemoryStore::deleteRawRemovesWithoutRecording() {
    Fixture f;
    f.memory().learn({.merchant = u"星巴克"_s, .categoryId = u"food"_s});
    f.memory().learn({.merchant = u"瑞幸"_s, .categoryId = u"food"_s});
    f.memory().deleteRaw(u"星巴克"_s);
    f.memory().deleteRaw(u"no such key"_s);
    QVERIFY(!f.memory().get(u"星巴克"_s));
    QVERIFY(f.memory().get(u"瑞幸"_s));
    QCOMPARE(f.changes().size(), 2);
}

// memory() returns the same store each time, and that store reads the Ledger's clock. A lesson
// after now moves is stamped with the new time in both its row and its change record.
void TestMemoryStore::ledgerKeepsOneStoreOnItsClock() {
    Fixture f;
    QCOMPARE(&f.ledger->memory(), &f.ledger->memory());
    f.now = QDateTime::fromString(u"2024-06-01T00:30:00.000+08:00"_s, Qt::ISODateWithMs);
    // A merchant alone, with no category or account, is enough to write an entry.
    f.ledger->memory().learn({.merchant = u"星巴克"_s});
    QCOMPARE(f.updatedAt(u"星巴克"_s), f.now.toMSecsSinceEpoch());
    QCOMPARE(f.changes().first().at, f.now.toMSecsSinceEpoch());
}

QTEST_GUILESS_MAIN(TestMemoryStore)
#include "tst_memory_store.moc"
