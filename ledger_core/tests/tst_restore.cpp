/*
 * Tests taking and restoring whole ledger files. snapshotDatabaseBytes returns the live ledger's
 * bytes through a private temporary copy. restoreDatabaseBytes is a QCoro task that replaces the
 * live ledger with the bytes of a picked file and yields a count. initTestCase points TMPDIR at a
 * folder of the test's own, so every temporary copy can be listed. init opens a fresh live ledger
 * with rows of its own, and cleanup closes it and requires that folder to be empty. Picked files
 * are built by running SQL scripts through the sqlite3 tool; refusal tests compare a snapshot
 * taken before and after to show the live ledger is unchanged.
 */
#include "ledger_core/db/database_file.h"

#include "ledger_core/db/sqlite_support.h"
#include "test_support/sqlite_cli.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// What an awaited restore ended with: the count, or the failure's kind name and message. Failures are caught
// inside the awaited coroutine: QCoro's waitFor would wait forever for a task that throws.
struct Outcome {
    // Set only when the task returned a value, so an empty optional means the restore failed.
    std::optional<qint64> count;
    // Left empty on success; tests compare it with names such as FormatException or
    // DatabaseException.
    QString kind;
    QString message;
};

// Only Error and its subclasses are turned into an Outcome; any other exception still leaves the
// coroutine.
QCoro::Task<Outcome> capture(QCoro::Task<qint64> task) {
    Outcome outcome;
    try {
        outcome.count = co_await task;
    } catch (const Error& e) {
        outcome.kind = e.kindName();
        outcome.message = e.message();
    }
    co_return outcome;
}

// QCoro::waitFor runs an event loop until the task finishes, so the whole restore, including any
// waiting on a busy file, completes before this returns.
Outcome restore(LedgerDatabase& db, const QByteArray& bytes) {
    return QCoro::waitFor(capture(restoreDatabaseBytes(db, bytes)));
}

// Failure throws instead of using QFAIL, because QFAIL's early return cannot yield the bytes this
// helper must return.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write counts as a failure too, so a half-written file never reaches a test.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

// A ledger file at the given schema version, made by the sqlite3 tool: the migration scripts up to version,
// two confirmed transactions and a void one, then extra statements.
QString ledgerScript(int version, const QString& pragmas = {}, const QString& extra = {}) {
    QString script = pragmas + u'\n' + LedgerDatabase::kCreateMigrationsTable + u'\n';
    // Runs each migration script from 1 up to version and records it with a fixed applied_at, so
    // the file looks migrated to exactly that version.
    for (int v = 1; v <= version; ++v) {
        script += LedgerDatabase::migrations().at(v);
        script += u"INSERT INTO schema_migrations(version, applied_at) VALUES (%1, 1700000000000);\n"_s.arg(v);
    }
    // Two confirmed transactions and one void one; the restore tests expect a count of 2 while the
    // transactions table holds 3 rows. Expense postings are negative, e.g. -2800 for t1.
    script += uR"(
INSERT INTO accounts(id, name, type, currency, created_at, updated_at) VALUES ('alipay', '支付宝', 'e_wallet', 'CNY', 1, 1);
INSERT INTO categories(id, kind, name, is_default) VALUES ('food', 'expense', '餐饮', 1);
INSERT INTO transactions(id, type, occurred_at_ms, tz_offset_min, currency, merchant, category_id, source, status, created_at, updated_at)
  VALUES ('t1', 'expense', 1700000000000, 480, 'CNY', '食堂', 'food', 'chat', 'confirmed', 1, 1),
         ('t2', 'expense', 1700000100000, 480, 'CNY', '地铁', 'food', 'chat', 'confirmed', 1, 1),
         ('t3', 'expense', 1700000200000, 480, 'CNY', '作废', 'food', 'chat', 'void', 1, 1);
INSERT INTO postings(id, transaction_id, account_id, amount_minor) VALUES ('p1', 't1', 'alipay', -2800), ('p2', 't2', 'alipay', -400), ('p3', 't3', 'alipay', -100);
)"_s;
    // The extra statements come last so that they can alter or delete the rows above.
    return script + extra;
}

// Reads column n of the first row returned by COUNT(*).
qint64 count(LedgerDatabase& db, const QString& table) {
    return rowInt(db.select(u"SELECT COUNT(*) AS n FROM "_s + table).value(0), u"n"_s);
}

QString pragmaText(LedgerDatabase& db, const QString& name) {
    return db.select(u"PRAGMA "_s + name).value(0).value(name).toString();
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT

private:
    // Holds both the tmp folder for the copies and the files folder for the ledgers; all of it is
    // removed when the test object is destroyed.
    QTemporaryDir m_root;
    QString m_tempFolder; // QDir::tempPath() during these tests
    // Only grows, so every path handed out is unique across all test functions.
    int m_fileNumber = 0;
    // Reset in cleanup, so each test function starts on a newly opened ledger.
    std::unique_ptr<LedgerDatabase> m_db;
    QString m_dbPath;

    // With the counter at 4, freshPath(u"live") gives files/live-5.db under the root folder.
    QString freshPath(const QString& name = u"file"_s) {
        return m_root.filePath(u"files/%1-%2.db"_s.arg(name).arg(++m_fileNumber));
    }

    // Hidden and System are included so that dot-files and special files left behind are also
    // caught.
    QStringList tempFiles() const { return QDir(m_tempFolder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    // For files that are not built from the ledger script, such as plain SQLite files or partial
    // schemas.
    QByteArray fileFrom(const QString& script) {
        const QString path = freshPath(u"picked"_s);
        test::runSqliteCli(path, script);
        return readFile(path);
    }

    QByteArray ledgerFile(int version, const QString& pragmas = {}, const QString& extra = {}) {
        const QString path = freshPath(u"picked"_s);
        test::runSqliteCli(path, ledgerScript(version, pragmas, extra));
        return readFile(path);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        // The tmp and files folders are separate so that the ledgers the tests create are never
        // counted as leftover copies.
        QVERIFY(QDir(m_root.path()).mkpath(u"tmp"_s));
        QVERIFY(QDir(m_root.path()).mkpath(u"files"_s));
        m_tempFolder = m_root.filePath(u"tmp"_s);
        // The copies go to a folder of this test's own, so that nothing else's files are counted.
        qputenv("TMPDIR", QFile::encodeName(m_tempFolder));
        // Qt reads TMPDIR on Unix; if the variable did not take effect, every temp-folder check
        // would be watching the wrong folder.
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_tempFolder).canonicalPath());
    }

    // A live ledger with content of its own: an account and a transaction that no picked file has.
    void init() {
        // Each test function gets a live ledger at a new path, so nothing carries over between
        // them.
        m_dbPath = freshPath(u"live"_s);
        m_db = LedgerDatabase::open(m_dbPath);
        // The account, transaction, change and sync_state rows are all absent from the picked
        // files, so after a restore their absence shows that the live content was replaced.
        m_db->transaction([&] {
            m_db->execute(u"INSERT INTO accounts(id, name, type, currency, created_at, updated_at) "
                          u"VALUES ('cash', '现金', 'cash', 'CNY', 1, 1)"_s);
            m_db->execute(u"INSERT INTO transactions(id, type, occurred_at_ms, tz_offset_min, currency, source, "
                          u"created_at, updated_at) VALUES ('live', 'income', 1, 480, 'CNY', 'manual', 1, 1)"_s);
            m_db->execute(u"INSERT INTO changes(entity, entity_id, payload, at) VALUES ('account', 'cash', '{}', 1)"_s);
            m_db->execute(u"INSERT INTO sync_state(key, value) VALUES ('device_id', 'LIVE')"_s);
        });
    }

    void cleanup() {
        // The connection is closed before the check, so only copies that the restore or snapshot
        // code left behind can remain.
        m_db.reset();
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(u", "_s)));
    }

    void snapshotHoldsPendingDraftsAndLeavesNoCopy() {
        // The drafts are inserted without a status; the snapshot is expected to show them as
        // pending.
        m_db->transaction([&] {
            for (const QString& id : {u"d1"_s, u"d2"_s}) {
                m_db->execute(u"INSERT INTO drafts(id, group_id, kind, source, payload, created_at) "
                              u"VALUES (?, 'g', 'create', 'chat', '{\"amount_minor\":2800}', 1)"_s,
                              {id});
            }
        });
        const QByteArray bytes = snapshotDatabaseBytes(*m_db);
        QVERIFY(tempFiles().isEmpty());
        // The SQLite magic header is 16 bytes and ends in a zero byte; the explicit length keeps
        // that byte in the QByteArray.
        QVERIFY(bytes.startsWith(QByteArray("SQLite format 3\0", 16)));
        const QString copy = freshPath(u"snapshot"_s);
        writeFile(copy, bytes);
        // Reading the written bytes with the sqlite3 tool shows they form a complete database file
        // on their own.
        QCOMPARE(test::runSqliteCli(copy, u"SELECT id, status FROM drafts ORDER BY id;"_s),
                 u"d1|pending\nd2|pending\n"_s);
        QCOMPARE(test::runSqliteCli(copy, u"PRAGMA integrity_check;"_s), u"ok\n"_s);
    }

    // The statement trace fires when VACUUM INTO is issued, so the copy must already exist with
    // owner-only permissions before SQLite writes into it.
    void snapshotCopyIsPrivateWhileItExists() {
        QStringList seen;
        QFileDevice::Permissions permissions;
        m_db->setStatementTrace([&](const QString& sql) {
            if (sql.startsWith(u"VACUUM INTO"_s)) {
                seen = tempFiles();
                if (!seen.isEmpty()) {
                    permissions = QFileInfo(QDir(m_tempFolder).filePath(seen.first())).permissions();
                }
            }
        });
        snapshotDatabaseBytes(*m_db);
        // The trace lambda captures local variables by reference, so it is cleared before they go
        // out of scope.
        m_db->setStatementTrace({});
        QCOMPARE(seen.size(), 1);
        // The copy's name is tavrin-snapshot- followed by exactly 16 digits and .db.
        QVERIFY2(QRegularExpression(u"^tavrin-snapshot-\\d{16}\\.db$"_s).match(seen.first()).hasMatch(),
                 qPrintable(seen.first()));
        QCOMPARE(permissions & (QFileDevice::ReadOwner | QFileDevice::WriteOwner),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // No group or other permission bit may be set at all, not just the read bits.
        QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }

    void failedSnapshotLeavesNoCopy() {
        try {
            m_db->transaction([&] { snapshotDatabaseBytes(*m_db); }); // VACUUM refuses to run in a transaction
            QFAIL("the snapshot should fail");
        } catch (const DatabaseException& e) {
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(tempFiles().isEmpty());
        // The live ledger still has exactly the one account added by init after the failed
        // attempt.
        QCOMPARE(count(*m_db, u"accounts"_s), 1);
    }

    // Each row gives the bytes to restore, the expected message, and a detail; an empty detail
    // means the message must match exactly.
    void refusedFilesLeaveTheLedgerAlone_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail"); // a text the message holds after its prefix ("*" for any)

        const QByteArray ledger = ledgerFile(4);
        // Empty input, the first 99 bytes of a real ledger (shorter than SQLite's 100-byte file
        // header) and 4096 bytes of text are all reported as not an SQLite file.
        QTest::newRow("empty") << QByteArray() << kNotSqliteFile << QString();
        QTest::newRow("99 bytes of a ledger") << ledger.left(99) << kNotSqliteFile << QString();
        QTest::newRow("4096 bytes of text") << QByteArray(4096, 'x') << kNotSqliteFile << QString();
        // The right header text with a space where the zero byte belongs is still refused as not
        // an SQLite file.
        QTest::newRow("header without the zero byte")
            << QByteArray("SQLite format 3 ").append(ledger.mid(16)) << kNotSqliteFile << QString();
        // A correct 16-byte header followed by 4080 bytes of 0x7f (4096 in all) gets past the
        // header check; SQLite's own error then appears after the corrupted-file prefix.
        QTest::newRow("header then garbage") << QByteArray("SQLite format 3\0", 16).append(QByteArray(4080, '\x7f'))
                                             << kFileCorruptedPrefix + u"file is not a database"_s << QString();

        // A damaged b-tree page: the page type byte of the transactions table's root page.
        {
            const QString path = freshPath(u"corrupt"_s);
            test::runSqliteCli(path, ledgerScript(4));
            // Root page numbers are 1-based, which is why the page's offset below subtracts one.
            const int page =
                test::runSqliteCli(path, u"SELECT rootpage FROM sqlite_master WHERE name = 'transactions';"_s)
                    .trimmed()
                    .toInt();
            const int pageSize = test::runSqliteCli(path, u"PRAGMA page_size;"_s).trimmed().toInt();
            QByteArray bytes = readFile(path);
            // The page starts at (page - 1) * pageSize, e.g. page 3 at size 4096 starts at byte
            // 8192; its first byte is the b-tree page type, and 0x77 is not a valid one. The
            // message must name that page.
            bytes[qsizetype(page - 1) * pageSize] = '\x77';
            QTest::newRow("corrupted page") << bytes << kFileCorruptedPrefix << u"Page %1"_s.arg(page);
        }

        const QString migrationsTable = LedgerDatabase::kCreateMigrationsTable;
        QTest::newRow("plain SQLite file")
            << fileFrom(u"CREATE TABLE notes (body TEXT);"_s) << kNotLedgerFile << QString();
        // A recorded migration alone is not enough: without a categories table the file is not
        // taken as a ledger.
        QTest::newRow("no categories table")
            << fileFrom(migrationsTable + u"INSERT INTO schema_migrations VALUES (1, 1);"
                                          u"CREATE TABLE accounts (id TEXT PRIMARY KEY);"
                                          u"CREATE TABLE transactions (id TEXT PRIMARY KEY);"_s)
            << kNotLedgerFile << QString();
        QTest::newRow("no schema_migrations table")
            << fileFrom(LedgerDatabase::migrations().at(1)) << kNotLedgerFile << QString();
        QTest::newRow("version that is not a number")
            << fileFrom(LedgerDatabase::migrations().at(1) +
                        u"CREATE TABLE schema_migrations (version TEXT, applied_at INTEGER);"
                        u"INSERT INTO schema_migrations VALUES ('v1', 1);"_s)
            << kNotLedgerFile << QString();
        // A trigger or a view beyond the ledger's own schema makes the file not a ledger, even
        // with every table present.
        QTest::newRow("trigger") << ledgerFile(4, {},
                                               u"CREATE TRIGGER wipe AFTER INSERT ON transactions "
                                               u"BEGIN DELETE FROM postings; END;"_s)
                                 << kNotLedgerFile << QString();
        QTest::newRow("view") << ledgerFile(4, {}, u"CREATE VIEW spending AS SELECT * FROM transactions;"_s)
                              << kNotLedgerFile << QString();
        // A recorded version above 4 is refused with a message that names the version, here 5.
        QTest::newRow("version 5") << ledgerFile(4, {}, u"INSERT INTO schema_migrations VALUES (5, 1);"_s)
                                   << kBackupVersionPrefix + u"5"_s + kBackupVersionSuffix << QString();

        // Files that pass the first checks but that the ledger could not run on: each is tried on the private
        // copy and refused before the live file is touched.
        const QString invalid = kLedgerFileInvalidPrefix;
        // The tables of version 4 are present but only version 1 is recorded; the expected detail
        // shows a later migration being run again on the copy and failing.
        QTest::newRow("all tables, only version 1 recorded")
            << ledgerFile(4, {}, u"DELETE FROM schema_migrations WHERE version > 1;"_s) << invalid
            << u"table memory_map already exists"_s;
        // The opposite mismatch: version 4 is recorded, but a table its migrations created is
        // gone.
        QTest::newRow("version 4 recorded without a changes table")
            << ledgerFile(4, {}, u"DROP TABLE changes;"_s) << invalid << u"no such table: changes"_s;
        QTest::newRow("account of type bogus")
            << ledgerFile(4, {}, u"UPDATE accounts SET type = 'bogus';"_s) << invalid << u"bogus"_s;
        QTest::newRow("account in currency XYZ")
            << ledgerFile(4, {}, u"UPDATE accounts SET currency = 'XYZ';"_s) << invalid << u"*"_s;
        QTest::newRow("transaction tags that are not JSON")
            << ledgerFile(4, {}, u"UPDATE transactions SET tags = 'lunch' WHERE id = 't1';"_s) << invalid << u"*"_s;
        QTest::newRow("pending draft whose payload is not JSON")
            << ledgerFile(4, {},
                          u"INSERT INTO drafts(id, group_id, kind, source, payload, created_at) "
                          u"VALUES ('d', 'g', 'create', 'chat', 'not json', 1);"_s)
            << invalid << u"*"_s;
        QTest::newRow("expense with a positive posting")
            << ledgerFile(4, {}, u"UPDATE postings SET amount_minor = 2800 WHERE id = 'p1';"_s) << invalid
            << u"t1: expense posting invalid"_s;
        // Foreign keys are off only while the file is built, so the dangling posting can be
        // written; the restore must still find it.
        QTest::newRow("posting on an account that does not exist")
            << ledgerFile(4, u"PRAGMA foreign_keys = OFF;"_s,
                          u"UPDATE postings SET account_id = 'gone' WHERE id = 'p1';"_s)
            << invalid << u"postings"_s;
        // Two postings of -(2^63 - 1) on one account cannot be summed in 64 bits; p3's -100 adds
        // to the same balance.
        QTest::newRow("postings whose sum overflows a balance")
            << ledgerFile(4, {}, u"UPDATE postings SET amount_minor = -9223372036854775807 WHERE id IN ('p1', 'p2');"_s)
            << invalid << u"*"_s;
        // One minor unit above the largest allowed amount of 10000000000000; the message must name
        // that limit.
        QTest::newRow("posting beyond the largest amount")
            << ledgerFile(4, {}, u"UPDATE postings SET amount_minor = -10000000000001 WHERE id = 'p1';"_s) << invalid
            << u"10000000000000"_s;
        // An extra table, an index on an expression, and a ledger index name reused for different
        // columns are each refused as not a ledger.
        QTest::newRow("padding table")
            << ledgerFile(4, {}, u"CREATE TABLE padding (blob BLOB); INSERT INTO padding VALUES (zeroblob(100000));"_s)
            << kNotLedgerFile << QString();
        QTest::newRow("index on an expression")
            << ledgerFile(4, {}, u"CREATE INDEX idx_lower ON transactions(lower(merchant));"_s) << kNotLedgerFile
            << QString();
        QTest::newRow("ledger index name with other columns")
            << ledgerFile(4, {}, u"DROP INDEX idx_tx_status; CREATE INDEX idx_tx_status ON transactions(merchant);"_s)
            << kNotLedgerFile << QString();
    }
    void refusedFilesLeaveTheLedgerAlone() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        // Snapshot bytes taken before the restore are compared with those taken after, so any
        // change to the live file shows.
        const QByteArray before = snapshotDatabaseBytes(*m_db);

        const Outcome outcome = restore(*m_db, bytes);

        QVERIFY(!outcome.count);
        QCOMPARE(outcome.kind, u"FormatException"_s);
        if (detail.isEmpty()) {
            QCOMPARE(outcome.message, message);
        } else {
            // With a detail, the message must start with the expected prefix and contain the
            // detail, unless the detail is "*".
            QVERIFY2(outcome.message.startsWith(message) && (detail == u"*"_s || outcome.message.contains(detail)),
                     qPrintable(outcome.message));
        }
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(u", "_s)));
        // After a refusal the live file must still be in WAL mode.
        QCOMPARE(pragmaText(*m_db, u"journal_mode"_s), u"wal"_s);
        QVERIFY(snapshotDatabaseBytes(*m_db) == before);
    }

    // pageSize is the page size the live ledger should have after taking on the picked file.
    void restoresLedgerFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("pageSize");
        // Version 1 and 3 files are accepted and must come out migrated to version 4.
        QTest::newRow("version 3 ledger") << ledgerFile(3) << 4096;
        QTest::newRow("version 1 ledger") << ledgerFile(1) << 4096;
        QTest::newRow("version 4 with changes and sync state")
            << ledgerFile(4, {},
                          u"INSERT INTO changes(entity, entity_id, payload, at) VALUES ('transaction', 't1', '{}', 1);"
                          u"INSERT INTO sync_state(key, value) VALUES ('device_id', 'OLD'), ('cursor', '9');"_s)
            << 4096;
        QTest::newRow("page size 1024") << ledgerFile(4, u"PRAGMA page_size = 1024;"_s) << 1024;
        QTest::newRow("page size 65536") << ledgerFile(2, u"PRAGMA page_size = 65536;"_s) << 65536;
        // Files whose header marks WAL journal mode must be accepted as well.
        QTest::newRow("WAL mode file") << ledgerFile(4, u"PRAGMA journal_mode = WAL;"_s) << 4096;
        QTest::newRow("WAL mode, page size 8192")
            << ledgerFile(3, u"PRAGMA page_size = 8192; PRAGMA journal_mode = WAL;"_s) << 8192;
    }
    void restoresLedgerFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, pageSize);
        // The live ledger starts at 4096, so the later page-size check shows the value came from
        // the picked file.
        QCOMPARE(pragmaText(*m_db, u"page_size"_s), u"4096"_s);

        const Outcome outcome = restore(*m_db, bytes);

        QVERIFY2(outcome.count, qPrintable(outcome.kind + u": "_s + outcome.message));
        // Two is the number of confirmed transactions in the picked file; the void one is restored
        // but does not count.
        QCOMPARE(*outcome.count, 2);
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(u", "_s)));
        // Older files are migrated up to version 4, with one schema_migrations row per version.
        QCOMPARE(m_db->schemaVersion(), 4);
        QCOMPARE(count(*m_db, u"schema_migrations"_s), 4);
        // Nothing pending from either side: the restored ledger starts sync afresh.
        QCOMPARE(count(*m_db, u"changes"_s), 0);
        QCOMPARE(count(*m_db, u"sync_state"_s), 0);
        // No recurring rows are added by the restore or by the migrations it runs.
        QCOMPARE(count(*m_db, u"recurring"_s), 0);
        // The live ledger's own rows are gone, the file's are there.
        QCOMPARE(m_db->select(u"SELECT id FROM accounts"_s), (QList<DbRow>{DbRow{{u"id"_s, u"alipay"_s}}}));
        QCOMPARE(count(*m_db, u"transactions"_s), 3);
        QCOMPARE(pragmaText(*m_db, u"journal_mode"_s), u"wal"_s);
        QCOMPARE(pragmaText(*m_db, u"page_size"_s), QString::number(pageSize));
        // Foreign keys must be on again: the insert that follows with a posting for transaction
        // 'nope' has to throw.
        QCOMPARE(pragmaText(*m_db, u"foreign_keys"_s), u"1"_s);
        QCOMPARE(pragmaText(*m_db, u"integrity_check"_s), u"ok"_s);
        // The restore leaves no transaction open on the connection.
        QCOMPARE(m_db->transactionDepth(), 0);
        QVERIFY_THROWS_EXCEPTION(DatabaseException,
                                 m_db->execute(u"INSERT INTO postings(id, transaction_id, account_id, amount_minor) "
                                               u"VALUES ('p9', 'nope', 'alipay', 1)"_s));
        // A valid posting on t1 can be written, so the restored ledger accepts writes.
        m_db->transaction([&] {
            m_db->execute(u"INSERT INTO postings(id, transaction_id, account_id, amount_minor) "
                          u"VALUES ('p9', 't1', 'alipay', 1)"_s);
        });

        // The next start opens the restored file as its ledger.
        m_db.reset();
        // Opening the path again shows the file on disk was replaced, not just the open
        // connection; postings are the file's three plus p9.
        const auto reopened = LedgerDatabase::open(m_dbPath);
        QCOMPARE(reopened->schemaVersion(), 4);
        QCOMPARE(count(*reopened, u"postings"_s), 4);
        QCOMPARE(pragmaText(*reopened, u"journal_mode"_s), u"wal"_s);
    }

    // A writer holding BEGIN IMMEDIATE and a reader whose deferred BEGIN took its read lock with
    // the SELECT both block the restore.
    void busyLiveFileGivesUpAndChangesNothing_data() {
        QTest::addColumn<QStringList>("otherStatements");
        QTest::newRow("another writer") << QStringList{u"BEGIN IMMEDIATE"_s};
        QTest::newRow("another reader") << QStringList{u"BEGIN"_s, u"SELECT COUNT(*) FROM accounts"_s};
    }
    void busyLiveFileGivesUpAndChangesNothing() {
        QFETCH(QStringList, otherStatements);
        const QByteArray picked = ledgerFile(4, u"PRAGMA page_size = 1024;"_s);
        const QByteArray before = snapshotDatabaseBytes(*m_db);
        Outcome outcome;
        QElapsedTimer waited;
        {
            // Another program keeps the live file open in a transaction for longer than the restore waits.
            const sqlite::ConnectionPtr other = sqlite::openConnection(m_dbPath, SQLITE_OPEN_READWRITE);
            for (const QString& sql : otherStatements) {
                sqlite::query(other.get(), sql);
            }
            waited.start();
            // restore blocks until it gives up, so the other transaction is still open for the
            // whole attempt; it is rolled back only afterwards.
            outcome = restore(*m_db, picked);
            sqlite::query(other.get(), u"ROLLBACK"_s);
        }
        QVERIFY(!outcome.count);
        QCOMPARE(outcome.kind, u"DatabaseException"_s);
        QCOMPARE(outcome.message, kLedgerBusy);
        // The restore must wait at least kRestoreBusyLimitMs before giving up, and less than three
        // times that.
        QVERIFY(waited.elapsed() >= kRestoreBusyLimitMs);
        QVERIFY(waited.elapsed() < 3 * kRestoreBusyLimitMs);
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(u", "_s)));
        QCOMPARE(pragmaText(*m_db, u"journal_mode"_s), u"wal"_s);
        QVERIFY(snapshotDatabaseBytes(*m_db) == before);
        // The same picked bytes succeed once the other connection has let go, so the first failure
        // left nothing behind that blocks a retry.
        QCOMPARE(*restore(*m_db, picked).count, 2); // and works once the file is free
    }

    void ledgerIsOffLimitsWhileTheCopyRuns() {
        // Enough pages for the copy to take many steps.
        const QByteArray picked = ledgerFile(
            4, {},
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
            u"INSERT INTO drafts(id, group_id, kind, source, payload, created_at) "
            u"SELECT 'd' || i, 'g', 'create', 'chat', '{\"note\":\"' || hex(randomblob(200)) || '\"}', 1 FROM n;"_s);
        // The coroutine starts at once and runs until its first suspension; not being ready proves
        // the copy is still in progress.
        QCoro::Task<qint64> task = restoreDatabaseBytes(*m_db, picked);
        QVERIFY(!task.isReady());

        // While the copy runs there is exactly one file in the temp folder, named tavrin-restore-
        // followed by 16 digits and .db.
        const QStringList during = tempFiles();
        QCOMPARE(during.size(), 1);
        QVERIFY2(QRegularExpression(u"^tavrin-restore-\\d{16}\\.db$"_s).match(during.first()).hasMatch(),
                 qPrintable(during.first()));
        const QFileDevice::Permissions permissions =
            QFileInfo(QDir(m_tempFolder).filePath(during.first())).permissions();
        QCOMPARE(permissions & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        // While the task is suspended, reads, transactions and snapshots on the ledger are refused
        // with StateError and leave no transaction open.
        QVERIFY_THROWS_EXCEPTION(StateError, m_db->select(u"SELECT 1 AS one"_s));
        QVERIFY_THROWS_EXCEPTION(StateError, m_db->transaction([] {}));
        QVERIFY_THROWS_EXCEPTION(StateError, snapshotDatabaseBytes(*m_db));
        QCOMPARE(m_db->transactionDepth(), 0);

        // waitFor resumes the suspended task through to its end.
        const Outcome outcome = QCoro::waitFor(capture(std::move(task)));
        QCOMPARE(outcome.count, std::optional<qint64>(2));
        // All 400 drafts arrived, so the copy made in many steps is complete.
        QCOMPARE(count(*m_db, u"drafts"_s), 400);
    }
};

// A QCoreApplication without a GUI supplies the event loop that QCoro::waitFor runs.
QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
