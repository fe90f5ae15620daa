#include "ledger_core/db/db_text.h"
#include "ledger_core/db/ledger_database.h"

#include "test_support/sqlite_cli.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrin;
using namespace Qt::StringLiterals;

namespace {

// SQLite's extended result codes that the tests expect.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteNotADb = 26;
constexpr int kSqliteFull = 13;
// Extended constraint codes keep the primary code 19 in their low 8 bits and the subtype above
// them, e.g. 787 = 3 * 256 + 19. Tests compare these with code(), and the small primary codes
// above with primaryCode().
constexpr int kConstraintForeignKey = 787;
constexpr int kConstraintNotNull = 1299;
constexpr int kConstraintPrimaryKey = 1555;
constexpr int kConstraintUnique = 2067;

// The schema of a fully migrated ledger as SQLite reports it, object by object in creation order: columns
// (type, NOT NULL, default, primary key, reference) and indexes (columns, uniqueness, origin).
const QStringList kGoldenSchema{
    // clang-format off
    u"table schema_migrations"_s,
    u"  version INTEGER PRIMARY KEY"_s,
    u"  applied_at INTEGER NOT NULL"_s,
    u"table accounts"_s,
    u"  id TEXT PRIMARY KEY"_s,
    u"  name TEXT NOT NULL"_s,
    u"  type TEXT NOT NULL"_s,
    u"  currency TEXT NOT NULL"_s,
    u"  initial_balance_minor INTEGER NOT NULL DEFAULT 0"_s,
    u"  institution TEXT"_s,
    u"  icon TEXT"_s,
    u"  is_archived INTEGER NOT NULL DEFAULT 0"_s,
    u"  sort_order INTEGER NOT NULL DEFAULT 0"_s,
    u"  created_at INTEGER NOT NULL"_s,
    u"  updated_at INTEGER NOT NULL"_s,
    u"index sqlite_autoindex_accounts_1 ON accounts(id) UNIQUE origin pk"_s,
    u"table categories"_s,
    u"  id TEXT PRIMARY KEY"_s,
    u"  parent_id TEXT REFERENCES categories(id)"_s,
    u"  kind TEXT NOT NULL"_s,
    u"  name TEXT NOT NULL"_s,
    u"  icon TEXT"_s,
    u"  is_default INTEGER NOT NULL DEFAULT 0"_s,
    u"  sort_order INTEGER NOT NULL DEFAULT 0"_s,
    u"index sqlite_autoindex_categories_1 ON categories(id) UNIQUE origin pk"_s,
    u"table transactions"_s,
    u"  id TEXT PRIMARY KEY"_s,
    u"  type TEXT NOT NULL"_s,
    u"  occurred_at_ms INTEGER NOT NULL"_s,
    u"  tz_offset_min INTEGER NOT NULL"_s,
    u"  currency TEXT NOT NULL"_s,
    u"  merchant TEXT"_s,
    u"  description TEXT"_s,
    u"  category_id TEXT REFERENCES categories(id)"_s,
    u"  tags TEXT NOT NULL DEFAULT '[]'"_s,
    u"  source TEXT NOT NULL"_s,
    u"  status TEXT NOT NULL DEFAULT 'confirmed'"_s,
    u"  confidence REAL"_s,
    u"  refund_of_id TEXT REFERENCES transactions(id)"_s,
    u"  recurring_id TEXT"_s,
    u"  event_fingerprint TEXT"_s,
    u"  metadata TEXT NOT NULL DEFAULT '{}'"_s,
    u"  created_at INTEGER NOT NULL"_s,
    u"  updated_at INTEGER NOT NULL"_s,
    u"index sqlite_autoindex_transactions_1 ON transactions(id) UNIQUE origin pk"_s,
    u"index idx_tx_occurred ON transactions(occurred_at_ms) origin c"_s,
    u"index idx_tx_status ON transactions(status) origin c"_s,
    u"index idx_tx_fingerprint ON transactions(event_fingerprint) origin c"_s,
    u"index idx_tx_category ON transactions(category_id) origin c"_s,
    u"table postings"_s,
    u"  id TEXT PRIMARY KEY"_s,
    u"  transaction_id TEXT NOT NULL REFERENCES transactions(id) ON DELETE CASCADE"_s,
    u"  account_id TEXT NOT NULL REFERENCES accounts(id)"_s,
    u"  amount_minor INTEGER NOT NULL"_s,
    u"index sqlite_autoindex_postings_1 ON postings(id) UNIQUE origin pk"_s,
    u"index idx_posting_account ON postings(account_id) origin c"_s,
    u"index idx_posting_tx ON postings(transaction_id) origin c"_s,
    u"table drafts"_s,
    u"  id TEXT PRIMARY KEY"_s,
    u"  group_id TEXT NOT NULL"_s,
    u"  kind TEXT NOT NULL"_s,
    u"  target_transaction_id TEXT"_s,
    u"  source TEXT NOT NULL"_s,
    u"  session_id TEXT"_s,
    u"  event_fingerprint TEXT"_s,
    u"  possible_duplicate_of TEXT"_s,
    u"  payload TEXT NOT NULL"_s,
    u"  interpreter TEXT"_s,
    u"  model_used TEXT"_s,
    u"  confidence REAL"_s,
    u"  missing_fields TEXT NOT NULL DEFAULT '[]'"_s,
    u"  status TEXT NOT NULL DEFAULT 'pending'"_s,
    u"  committed_transaction_id TEXT"_s,
    u"  created_at INTEGER NOT NULL"_s,
    u"  resolved_at INTEGER"_s,
    u"index sqlite_autoindex_drafts_1 ON drafts(id) UNIQUE origin pk"_s,
    u"index idx_draft_status ON drafts(status) origin c"_s,
    u"index idx_draft_group ON drafts(group_id) origin c"_s,
    u"index idx_draft_fingerprint ON drafts(event_fingerprint) origin c"_s,
    u"table audit_log"_s,
    u"  seq INTEGER PRIMARY KEY AUTOINCREMENT"_s,
    u"  id TEXT NOT NULL"_s,
    u"  at INTEGER NOT NULL"_s,
    u"  actor TEXT NOT NULL"_s,
    u"  action TEXT NOT NULL"_s,
    u"  target_type TEXT NOT NULL"_s,
    u"  target_id TEXT NOT NULL"_s,
    u"  before_json TEXT"_s,
    u"  after_json TEXT"_s,
    u"  draft_id TEXT"_s,
    u"  model_used TEXT"_s,
    u"  interpreter TEXT"_s,
    u"  confirmed_by_user INTEGER NOT NULL DEFAULT 0"_s,
    u"index sqlite_autoindex_audit_log_1 ON audit_log(id) UNIQUE origin u"_s,
    u"table sqlite_sequence"_s,
    u"  name"_s,
    u"  seq"_s,
    u"index idx_audit_target ON audit_log(target_type, target_id) origin c"_s,
    u"table events"_s,
    u"  id TEXT PRIMARY KEY"_s,
    u"  source TEXT NOT NULL"_s,
    u"  external_id TEXT"_s,
    u"  raw TEXT"_s,
    u"  fingerprint TEXT NOT NULL"_s,
    u"  received_at INTEGER NOT NULL"_s,
    u"  draft_id TEXT"_s,
    u"index sqlite_autoindex_events_1 ON events(id) UNIQUE origin pk"_s,
    u"index idx_event_fingerprint ON events(fingerprint) origin c"_s,
    u"table memory_map"_s,
    u"  key TEXT PRIMARY KEY"_s,
    u"  kind TEXT NOT NULL"_s,
    u"  category_id TEXT"_s,
    u"  account_id TEXT"_s,
    u"  hits INTEGER NOT NULL DEFAULT 1"_s,
    u"  corrections INTEGER NOT NULL DEFAULT 0"_s,
    u"  source TEXT NOT NULL"_s,
    u"  updated_at INTEGER NOT NULL"_s,
    u"index sqlite_autoindex_memory_map_1 ON memory_map(key) UNIQUE origin pk"_s,
    u"table recurring"_s,
    u"  id TEXT PRIMARY KEY"_s,
    u"  name TEXT NOT NULL"_s,
    u"  template TEXT NOT NULL"_s,
    u"  frequency TEXT NOT NULL"_s,
    u"  interval INTEGER NOT NULL DEFAULT 1"_s,
    u"  next_due TEXT NOT NULL"_s,
    u"  reminder_days_before INTEGER NOT NULL DEFAULT 0"_s,
    u"  auto_create INTEGER NOT NULL DEFAULT 1"_s,
    u"  is_active INTEGER NOT NULL DEFAULT 1"_s,
    u"  last_generated TEXT"_s,
    u"  created_at INTEGER NOT NULL"_s,
    u"  updated_at INTEGER NOT NULL"_s,
    u"index sqlite_autoindex_recurring_1 ON recurring(id) UNIQUE origin pk"_s,
    u"table budgets"_s,
    u"  id TEXT PRIMARY KEY"_s,
    u"  name TEXT NOT NULL"_s,
    u"  category_id TEXT REFERENCES categories(id)"_s,
    u"  amount_minor INTEGER NOT NULL"_s,
    u"  currency TEXT NOT NULL"_s,
    u"  period TEXT NOT NULL"_s,
    u"  start_date TEXT NOT NULL"_s,
    u"  end_date TEXT"_s,
    u"  alert_threshold REAL NOT NULL DEFAULT 0.8"_s,
    u"  is_active INTEGER NOT NULL DEFAULT 1"_s,
    u"  created_at INTEGER NOT NULL"_s,
    u"  updated_at INTEGER NOT NULL"_s,
    u"index sqlite_autoindex_budgets_1 ON budgets(id) UNIQUE origin pk"_s,
    u"table changes"_s,
    u"  seq INTEGER PRIMARY KEY AUTOINCREMENT"_s,
    u"  entity TEXT NOT NULL"_s,
    u"  entity_id TEXT NOT NULL"_s,
    u"  deleted INTEGER NOT NULL DEFAULT 0"_s,
    u"  payload TEXT"_s,
    u"  at INTEGER NOT NULL"_s,
    u"  origin TEXT NOT NULL DEFAULT 'local'"_s,
    u"  pushed INTEGER NOT NULL DEFAULT 0"_s,
    u"index idx_changes_pending ON changes(origin, pushed) origin c"_s,
    u"index idx_changes_entity ON changes(entity, entity_id) origin c"_s,
    u"table sync_state"_s,
    u"  key TEXT PRIMARY KEY"_s,
    u"  value TEXT NOT NULL"_s,
    u"index sqlite_autoindex_sync_state_1 ON sync_state(key) UNIQUE origin pk"_s,
    // clang-format on
};

QString describeColumn(const DbRow& column, const QList<DbRow>& foreignKeys, bool autoincrement) {
    QString line = u"  "_s + rowText(column, u"name"_s);
    const QString type = rowText(column, u"type"_s);
    // Columns declared without a type, such as those of sqlite_sequence, produce just the indented
    // name.
    if (!type.isEmpty()) {
        line += u' ' + type;
    }
    // pk is the column's position in the primary key, with 0 meaning it is not part of the key, so
    // any positive value marks a key column.
    if (rowInt(column, u"pk"_s) > 0) {
        line += u" PRIMARY KEY"_s;
        if (autoincrement) {
            line += u" AUTOINCREMENT"_s;
        }
    }
    if (rowInt(column, u"notnull"_s) != 0) {
        line += u" NOT NULL"_s;
    }
    // dflt_value holds the default as SQL text, so string defaults keep their quotes, as in
    // DEFAULT '[]'. A column with no default gets no DEFAULT part.
    if (const auto dflt = rowOptText(column, u"dflt_value"_s)) {
        line += u" DEFAULT "_s + *dflt;
    }
    // A column can match several foreign-key rows. Each match appends its own REFERENCES part.
    for (const DbRow& fk : foreignKeys) {
        if (rowText(fk, u"from"_s) == rowText(column, u"name"_s)) {
            line += u" REFERENCES "_s + rowText(fk, u"table"_s) + u'(' + rowText(fk, u"to"_s) + u')';
            // NO ACTION is SQLite's default and is left out. The listing shows only explicit
            // actions, such as the CASCADE on postings.transaction_id.
            if (rowText(fk, u"on_delete"_s) != u"NO ACTION"_s) {
                line += u" ON DELETE "_s + rowText(fk, u"on_delete"_s);
            }
        }
    }
    return line;
}

// Walks sqlite_master in rowid order, which is creation order. For this reason sqlite_sequence
// appears right after audit_log's first index in the golden listing. Tables get a header line
// followed by one line per column in cid order. Indexes get their columns, uniqueness and origin.
// Any other object gets only its type and name.
QStringList describeSchema(LedgerDatabase& db) {
    QStringList lines;
    for (const DbRow& object : db.select(u"SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid"_s)) {
        const QString type = rowText(object, u"type"_s);
        const QString name = rowText(object, u"name"_s);
        if (type == u"table"_s) {
            lines << u"table "_s + name;
            const bool autoincrement = rowOptText(object, u"sql"_s).value_or(QString()).contains(u"AUTOINCREMENT"_s);
            const QList<DbRow> foreignKeys = db.select(u"SELECT * FROM pragma_foreign_key_list(?)"_s, {name});
            for (const DbRow& column : db.select(u"SELECT * FROM pragma_table_info(?) ORDER BY cid"_s, {name})) {
                lines << describeColumn(column, foreignKeys, autoincrement);
            }
        } else if (type == u"index"_s) {
            const QString table = rowText(object, u"tbl_name"_s);
            QStringList columns;
            for (const DbRow& c : db.select(u"SELECT name FROM pragma_index_info(?) ORDER BY seqno"_s, {name})) {
                columns << rowText(c, u"name"_s);
            }
            // Uniqueness and origin come from the owning table's index list, filtered to this
            // index. unique is quoted because it is an SQL keyword. Origin is pk for a primary-key
            // index, u for a UNIQUE constraint and c for CREATE INDEX.
            const QList<DbRow> info =
                db.select(u"SELECT \"unique\" AS u, origin FROM pragma_index_list(?) WHERE name = ?"_s, {table, name});
            QString line = u"index "_s + name + u" ON "_s + table + u'(' + columns.join(u", "_s) + u')';
            // If the index is missing from its table's list, the line carries neither UNIQUE nor
            // origin, and the comparison with the golden listing then fails.
            if (!info.isEmpty() && rowInt(info.first(), u"u"_s) != 0) {
                line += u" UNIQUE"_s;
            }
            if (!info.isEmpty()) {
                line += u" origin "_s + rowText(info.first(), u"origin"_s);
            }
            lines << line;
        } else {
            lines << type + u' ' + name;
        }
    }
    return lines;
}

// One schema_migrations row: the migration version and its applied_at value.
struct MigrationRow {
    qint64 version;
    qint64 appliedAt;
};

// Rows come back in ascending version order, so index i of the list lines up across two reads of
// the same file.
QList<MigrationRow> migrationRows(LedgerDatabase& db) {
    QList<MigrationRow> rows;
    for (const DbRow& row : db.select(u"SELECT version, applied_at FROM schema_migrations ORDER BY version"_s)) {
        rows.append({rowInt(row, u"version"_s), rowInt(row, u"applied_at"_s)});
    }
    return rows;
}

// Only the versions, so two migration lists can be compared without their timestamps.
QList<qint64> versions(const QList<MigrationRow>& rows) {
    QList<qint64> out;
    for (const MigrationRow& r : rows) {
        out << r.version;
    }
    return out;
}

// The migration-table statement and the scripts up to version, with their rows, for the sqlite3 tool.
QString scriptUpTo(int version, qint64 appliedAtBase) {
    // The loop reads migrations() at indices 1 to version, so entry v is version v's script and
    // entry 0 is not used here. Each version's row gets applied_at = appliedAtBase + v, e.g. base
    // 100 gives 101 and 102 for versions 1 and 2.
    QString script = LedgerDatabase::kCreateMigrationsTable + u'\n';
    for (int v = 1; v <= version; ++v) {
        script += LedgerDatabase::migrations().at(v);
        script += u"INSERT INTO schema_migrations(version, applied_at) VALUES ("_s + QString::number(v) + u", "_s +
                  QString::number(appliedAtBase + v) + u");\n"_s;
    }
    return script;
}

// The table name is concatenated into the SQL, not bound, so this is only for the fixed names the
// tests pass. COUNT(*) always yields one row, aliased n.
qint64 count(LedgerDatabase& db, const QString& table) {
    return rowInt(db.select(u"SELECT COUNT(*) AS n FROM "_s + table).value(0), u"n"_s);
}

// Fills only the NOT NULL columns of accounts that have no default. Inserting the same id twice
// fails with the primary-key constraint, which the rollback tests rely on.
void insertAccount(LedgerDatabase& db, const QString& id) {
    db.execute(u"INSERT INTO accounts(id, name, type, currency, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)"_s,
               {id, u"微信"_s, u"e_wallet"_s, u"CNY"_s, 1, 1});
}

} // namespace

// Every test slot takes its own database file from the shared temporary directory. Data-driven
// rows therefore also start from an empty, freshly migrated ledger.
class TestDatabase : public QObject {
    Q_OBJECT

private:
    // Holds every ledger file of the run. QTemporaryDir removes the directory when the test object
    // is destroyed.
    QTemporaryDir m_dir;
    // Incremented before use, so the first file is ledger-1.db and no number repeats within a run.
    int m_fileNumber = 0;

    QString freshPath() { return m_dir.filePath(u"ledger-%1.db"_s.arg(++m_fileNumber)); }

private slots:
    // Stops the run early when the temporary directory could not be created, since every other
    // slot writes files into it.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void ledgerFilesAreTheOwnersOnly_data() {
        QTest::addColumn<bool>("existing"); // a file another program made with the usual permissions
        QTest::newRow("new file") << false;
        QTest::newRow("existing file readable by all") << true;
    }
    // After an open and a committed write, the database, -wal and -shm files must give no access
    // to group or others. For the existing-file row, the sqlite3 tool first makes a WAL database
    // and sets it readable by everyone, so open has to take those bits away.
    void ledgerFilesAreTheOwnersOnly() {
        QFETCH(bool, existing);
        const QString path = freshPath();
        if (existing) {
            test::runSqliteCli(path, u"PRAGMA journal_mode = WAL; CREATE TABLE t (x);"_s);
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        const auto db = LedgerDatabase::open(path);
        // The write makes sure the -wal and -shm files exist. They stay on disk while this
        // connection remains open.
        db->transaction([&] { db->execute(u"INSERT INTO sync_state(key, value) VALUES ('k', 'v')"_s); });
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        for (const QString& file : QStringList{path, path + u"-wal"_s, path + u"-shm"_s}) {
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QCOMPARE(QFileInfo(file).permissions() & others, QFileDevice::Permissions());
        }
    }

    // A new file must record versions 1 to 4. Each applied_at is in milliseconds since the epoch,
    // within the window around open, and never earlier than the previous version's.
    void newFileMigratesThroughEveryVersionInOrder() {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto db = LedgerDatabase::open(freshPath());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const QList<MigrationRow> rows = migrationRows(*db);
        QCOMPARE(versions(rows), (QList<qint64>{1, 2, 3, 4}));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QVERIFY(rows[i].appliedAt >= before && rows[i].appliedAt <= after);
            if (i > 0) {
                QVERIFY(rows[i].appliedAt >= rows[i - 1].appliedAt);
            }
        }
        QCOMPARE(db->schemaVersion(), 4);
        QCOMPARE(LedgerDatabase::knownSchemaVersion(), 4);
        // Migration leaves no transaction scope open once open returns.
        QCOMPARE(db->transactionDepth(), 0);
    }

    // Compares the whole migrated schema, including autoindexes and sqlite_sequence, line by line
    // with kGoldenSchema.
    void schemaIsExactlyTheLedgerFormat() {
        const auto db = LedgerDatabase::open(freshPath());
        const QStringList actual = describeSchema(*db);
        // On a mismatch the full actual listing is printed, so the golden list can be checked
        // against it as a whole.
        if (actual != kGoldenSchema) {
            qWarning().noquote() << actual.join(u'\n');
        }
        QCOMPARE(actual, kGoldenSchema);
    }

    // A second open of the same file must keep the migration rows exactly, applied_at included,
    // and keep the data written by the first connection.
    void reopeningRunsNothingAgain() {
        const QString path = freshPath();
        QList<MigrationRow> first;
        {
            const auto db = LedgerDatabase::open(path);
            first = migrationRows(*db);
            insertAccount(*db, u"wechat"_s);
        }
        const auto db = LedgerDatabase::open(path);
        const QList<MigrationRow> second = migrationRows(*db);
        QCOMPARE(versions(second), versions(first));
        for (qsizetype i = 0; i < first.size(); ++i) {
            QCOMPARE(second[i].appliedAt, first[i].appliedAt);
        }
        QCOMPARE(count(*db, u"accounts"_s), 1);
    }

    // Starts from a file prepared by the sqlite3 tool with versions 1 and 2 applied at 101 and
    // 102. Open must add only versions 3 and 4, with fresh timestamps.
    void fileWithVersionsOneAndTwoRunsOnlyThreeAndFour() {
        const QString path = freshPath();
        test::runSqliteCli(path, scriptUpTo(2, 100));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const auto db = LedgerDatabase::open(path); // versions 1 and 2 again would fail: their tables exist
        const QList<MigrationRow> rows = migrationRows(*db);
        QCOMPARE(versions(rows), (QList<qint64>{1, 2, 3, 4}));
        QCOMPARE(rows[0].appliedAt, 101);
        QCOMPARE(rows[1].appliedAt, 102);
        QVERIFY(rows[2].appliedAt >= before);
        QVERIFY(rows[3].appliedAt >= rows[2].appliedAt);
        // count throws if the table does not exist, so these lines also prove that versions 3 and
        // 4 created recurring and changes.
        QCOMPARE(count(*db, u"recurring"_s), 0);
        QCOMPARE(count(*db, u"changes"_s), 0);
    }

    // Removes the tables and migration rows of versions 3 and 4 from a migrated file, then calls
    // migrate() directly. The trace shows the missing scripts run in ascending order, each
    // recorded once.
    void migrateRunsMissingScriptsInAscendingOrder() {
        const auto db = LedgerDatabase::open(freshPath());
        db->execute(u"DROP TABLE sync_state; DROP TABLE changes; DROP TABLE budgets; DROP TABLE recurring;"
                    u"DELETE FROM schema_migrations WHERE version >= 3;"_s);
        QStringList created;
        int inserts = 0;
        db->setStatementTrace([&](const QString& sql) {
            // CREATE TABLE IF NOT EXISTS is skipped so only migration tables are counted. section
            // takes the third space-separated word, e.g. recurring from CREATE TABLE recurring (.
            if (sql.startsWith(u"CREATE TABLE "_s) && !sql.startsWith(u"CREATE TABLE IF NOT EXISTS"_s)) {
                created << sql.section(u' ', 2, 2);
            }
            // Only statements whose text equals kInsertMigration count. Two are expected, one per
            // re-run version.
            if (sql == LedgerDatabase::kInsertMigration) {
                ++inserts;
            }
        });
        db->migrate();
        // The trace lambda captures locals by reference, so it is cleared before they go out of
        // scope.
        db->setStatementTrace({});
        QCOMPARE(created, (QStringList{u"recurring"_s, u"budgets"_s, u"changes"_s, u"sync_state"_s}));
        QCOMPARE(inserts, 2);
        QCOMPARE(versions(migrationRows(*db)), (QList<qint64>{1, 2, 3, 4}));
    }

    // A stray budgets table makes version 3 fail after it has created recurring. The exception
    // carries SQLite's message. The file then holds only versions 1 and 2 with their tables:
    // recurring is rolled back and changes is never created.
    void failingScriptRollsBackOnlyItsVersion() {
        const QString path = freshPath();
        // A stray table of version 3's second statement: version 3 fails after creating "recurring".
        test::runSqliteCli(path, u"CREATE TABLE budgets (id TEXT);"_s);
        try {
            LedgerDatabase::open(path);
            QFAIL("opening should fail");
        } catch (const DatabaseException& e) {
            QCOMPARE(e.message(), u"table budgets already exists"_s);
        }
        // Read through the sqlite3 tool because open threw and gave no connection. memory_map
        // stands for the tables of the versions that did succeed.
        const QString out = test::runSqliteCli(
            path, u"SELECT group_concat(version) FROM schema_migrations;\n"
                  u"SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                  u"AND name IN ('memory_map', 'recurring', 'changes') ORDER BY name);\n"_s);
        QCOMPARE(out, u"1,2\nmemory_map\n"_s);
    }

    void openFailuresAreDatabaseErrors_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content"); // written to path first when not empty
        QTest::addColumn<int>("code");
        // A file in a folder that does not exist cannot be created, which gives the primary code
        // SQLITE_CANTOPEN.
        QTest::newRow("missing folder") << m_dir.filePath(u"no-such-folder/tavrin.db"_s) << QByteArray()
                                        << kSqliteCantOpen;
        // 4096 bytes of text do not start with the SQLite header, so open fails with
        // SQLITE_NOTADB.
        QTest::newRow("not a database") << m_dir.filePath(u"text.db"_s) << QByteArray(4096, 'x') << kSqliteNotADb;
    }
    void openFailuresAreDatabaseErrors() {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        if (!content.isEmpty()) {
            // The QFile is closed when this block ends, so the content is on disk before open
            // reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        try {
            LedgerDatabase::open(path);
            QFAIL("opening should fail");
        } catch (const DatabaseException& e) {
            // Only the primary code is compared, because SQLite may report an extended code for
            // these failures.
            QCOMPARE(e.primaryCode(), code);
            QVERIFY(!e.message().isEmpty());
            QVERIFY(e.toString().startsWith(u"DatabaseException: "_s));
        }
    }

    // Open must turn on foreign keys, WAL journaling and cache_size, and turn off trusted_schema.
    // A negative cache_size is a size in KiB rather than a page count: 131072 KiB is 128 MiB.
    void openSetsPragmasAndDefensiveMode() {
        const auto db = LedgerDatabase::open(freshPath());
        QCOMPARE(rowInt(db->select(u"PRAGMA foreign_keys"_s).value(0), u"foreign_keys"_s), 1);
        QCOMPARE(rowText(db->select(u"PRAGMA journal_mode"_s).value(0), u"journal_mode"_s), u"wal"_s);
        QCOMPARE(rowInt(db->select(u"PRAGMA trusted_schema"_s).value(0), u"trusted_schema"_s), 0);
        QCOMPARE(rowInt(db->select(u"PRAGMA cache_size"_s).value(0), u"cache_size"_s), -131072);
        // Defensive mode: writable_schema has no effect, so the schema table stays read-only.
        db->execute(u"PRAGMA writable_schema = ON;"_s);
        QVERIFY_THROWS_EXCEPTION(DatabaseException,
                                 db->execute(u"UPDATE sqlite_master SET sql = 'x' WHERE name = 'accounts'"_s));
    }

    // Each row binds param, checks the storage class SQLite reports through typeof, and the
    // DbValue read back, including its exact type.
    void selectReturnsTypedValues_data() {
        QTest::addColumn<DbValue>("param");
        QTest::addColumn<QString>("storedType");
        QTest::addColumn<DbValue>("value");
        QTest::newRow("integer") << DbValue(28) << u"integer"_s << DbValue(qint64(28));
        // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so it must be bound
        // and read as a 64-bit integer.
        QTest::newRow("large integer") << DbValue(qint64(9007199254740993)) << u"integer"_s
                                       << DbValue(qint64(9007199254740993));
        // SQLite has no boolean type: true is stored and read back as integer 1.
        QTest::newRow("bool") << DbValue(true) << u"integer"_s << DbValue(qint64(1));
        QTest::newRow("real") << DbValue(0.8) << u"real"_s << DbValue(0.8);
        QTest::newRow("chinese text") << DbValue(u"午饭 28 元"_s) << u"text"_s << DbValue(u"午饭 28 元"_s);
        // A null QString binds as empty text, not as SQL NULL.
        QTest::newRow("empty text is not null") << DbValue(QString()) << u"text"_s << DbValue(u""_s);
        QTest::newRow("quotes stay data")
            << DbValue(u"x'); DROP TABLE accounts; --"_s) << u"text"_s << DbValue(u"x'); DROP TABLE accounts; --"_s);
        QTest::newRow("null") << DbValue() << u"null"_s << DbValue();
        QTest::newRow("blob") << DbValue(QByteArray("\x00\x01\xff", 3)) << u"blob"_s
                              << DbValue(QByteArray("\x00\x01\xff", 3));
        QTest::newRow("utf-8 bytes as text")
            << dbUtf8Text(u"{\"merchant\":\"午饭\"}"_s.toUtf8()) << u"text"_s << DbValue(u"{\"merchant\":\"午饭\"}"_s);
        QTest::newRow("empty utf-8 text is not null") << dbUtf8Text(QByteArray()) << u"text"_s << DbValue(u""_s);
    }
    void selectReturnsTypedValues() {
        QFETCH(DbValue, param);
        QFETCH(QString, storedType);
        QFETCH(DbValue, value);
        const auto db = LedgerDatabase::open(freshPath());
        db->execute(u"CREATE TABLE t (v)"_s);
        db->execute(u"INSERT INTO t(v) VALUES (?)"_s, {param});
        const QList<DbRow> rows = db->select(u"SELECT typeof(v) AS stored, v AS value FROM t"_s);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value(u"stored"_s).toString(), storedType);
        const DbValue actual = rows[0].value(u"value"_s);
        // Comparing the type id first catches an int read back where qint64 is expected, even when
        // the two values compare equal.
        QCOMPARE(actual.typeId(), value.typeId());
        QCOMPARE(actual, value);
        // Read by position, the same value.
        int seen = 0;
        // The same query read through a cursor by column position must give the same value and
        // type. name(1) is the alias given in the SQL.
        db->forEachRow(u"SELECT typeof(v) AS stored, v AS value FROM t"_s, {}, [&](const DbCursor& row) {
            ++seen;
            QCOMPARE(row.columnCount(), 2);
            QCOMPARE(row.name(1), u"value"_s);
            QCOMPARE(row.value(1).typeId(), value.typeId());
            QCOMPARE(row.value(1), value);
            QCOMPARE(row.isNull(1), storedType == u"null"_s);
        });
        QCOMPARE(seen, 1);
        QCOMPARE(count(*db, u"accounts"_s), 0); // still there
    }

    // Each typed reader of a cursor against each stored type: the value, or a TypeError naming the column.
    void cursorReadersCheckTheStoredType_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected"); // the value as text, or the TypeError's message
        const QString notInteger = u"column v is not an integer"_s;
        const QString notNumber = u"column v is not a number"_s;
        const QString notText = u"column v is not a text"_s;
        QTest::newRow("integer as integer") << u"28"_s << u"integer"_s << u"28"_s;
        QTest::newRow("integer as real") << u"28"_s << u"real"_s << u"28"_s;
        QTest::newRow("real as real") << u"0.5"_s << u"real"_s << u"0.5"_s;
        QTest::newRow("text as text") << u"'午饭'"_s << u"text"_s << u"午饭"_s;
        QTest::newRow("text as utf8") << u"'午饭'"_s << u"utf8"_s << u"午饭"_s;
        QTest::newRow("null as optional text") << u"NULL"_s << u"optText"_s << u"none"_s;
        QTest::newRow("null as optional integer") << u"NULL"_s << u"optInteger"_s << u"none"_s;
        QTest::newRow("null as optional real") << u"NULL"_s << u"optReal"_s << u"none"_s;
        QTest::newRow("real as integer") << u"0.5"_s << u"integer"_s << notInteger;
        QTest::newRow("text as integer") << u"'28'"_s << u"integer"_s << notInteger;
        QTest::newRow("text as optional integer") << u"'28'"_s << u"optInteger"_s << notInteger;
        QTest::newRow("text as real") << u"'0.5'"_s << u"real"_s << notNumber;
        QTest::newRow("integer as text") << u"28"_s << u"text"_s << notText;
        QTest::newRow("null as text") << u"NULL"_s << u"text"_s << notText;
        QTest::newRow("blob as text") << u"x'00ff'"_s << u"utf8"_s << notText;
        QTest::newRow("null as integer") << u"NULL"_s << u"integer"_s << notInteger;
    }
    // The TypeError is caught inside the callback, so actual holds either the formatted value or
    // the error message. QString::number(28.0) prints 28, which is why the integer-as-real row
    // expects 28.
    void cursorReadersCheckTheStoredType() {
        QFETCH(QString, stored);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        const auto db = LedgerDatabase::open(freshPath());
        QString actual;
        db->forEachRow(u"SELECT "_s + stored + u" AS v"_s, {}, [&](const DbCursor& row) {
            try {
                if (reader == u"integer"_s) {
                    actual = QString::number(row.integer(0));
                } else if (reader == u"optInteger"_s) {
                    const auto v = row.optInteger(0);
                    actual = v ? QString::number(*v) : u"none"_s;
                } else if (reader == u"real"_s) {
                    actual = QString::number(row.real(0));
                } else if (reader == u"optReal"_s) {
                    const auto v = row.optReal(0);
                    actual = v ? QString::number(*v) : u"none"_s;
                } else if (reader == u"text"_s) {
                    actual = row.text(0);
                } else if (reader == u"optText"_s) {
                    actual = row.optText(0).value_or(u"none"_s);
                } else {
                    actual = QString::fromUtf8(row.utf8(0));
                }
            } catch (const TypeError& e) {
                actual = e.message();
            }
        });
        QCOMPARE(actual, expected);
    }

    // A failure inside the row callback stops the query; the statement is reset and reads from the start next time.
    void forEachRowRecoversFromAFailingCallback() {
        const auto db = LedgerDatabase::open(freshPath());
        db->execute(u"CREATE TABLE t (v INTEGER)"_s);
        db->execute(u"INSERT INTO t(v) VALUES (1), (2), (3)"_s);
        const QString sql = u"SELECT v FROM t WHERE v >= ? ORDER BY v"_s;
        QList<qint64> seen;
        // The callback throws on the second row. The StateError leaves forEachRow with its own
        // type, and no later row is read.
        QVERIFY_THROWS_EXCEPTION(StateError, db->forEachRow(sql, {1}, [&](const DbCursor& row) {
            seen.append(row.integer(0));
            if (seen.size() == 2) {
                throw StateError(u"stop"_s);
            }
        }));
        QCOMPARE(seen, (QList<qint64>{1, 2}));
        seen.clear();
        // The same SQL text with a new parameter starts from the first matching row, so the
        // statement was reset after the exception.
        db->forEachRow(sql, {2}, [&](const DbCursor& row) { seen.append(row.integer(0)); });
        QCOMPARE(seen, (QList<qint64>{2, 3}));
        // Bad parameters and scripts are refused as by select, and the statement stays usable.
        QVERIFY_THROWS_EXCEPTION(Error, db->forEachRow(sql, {1, 2}, [](const DbCursor&) {}));
        QVERIFY_THROWS_EXCEPTION(ArgumentError, db->forEachRow(u"SELECT 1; SELECT 2;"_s, {}, [](const DbCursor&) {}));
        seen.clear();
        db->forEachRow(sql, {3}, [&](const DbCursor& row) { seen.append(row.integer(0)); });
        QCOMPARE(seen, QList<qint64>{3});
        // Writes are not held open by a finished read: a transaction can start.
        db->transaction([&] { db->execute(u"DELETE FROM t"_s); });
    }

    // Wrong parameter counts, a QDate (no supported binding), and parameters given with a
    // multi-statement script, all of which must be refused.
    void badParametersAreRefused_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<DbParams>("params");
        QTest::newRow("too few") << u"SELECT ? AS a, ? AS b"_s << DbParams{1};
        QTest::newRow("too many") << u"SELECT ? AS a"_s << DbParams{1, 2};
        QTest::newRow("unsupported type") << u"SELECT ? AS a"_s << DbParams{QVariant(QDate(2024, 1, 1))};
        QTest::newRow("params with a script") << u"SELECT ? AS a; SELECT 2 AS b;"_s << DbParams{1};
    }
    void badParametersAreRefused() {
        QFETCH(QString, sql);
        QFETCH(DbParams, params);
        const auto db = LedgerDatabase::open(freshPath());
        // Both select and execute refuse each case.
        QVERIFY_THROWS_EXCEPTION(Error, db->select(sql, params));
        QVERIFY_THROWS_EXCEPTION(Error, db->execute(sql, params));
        // The cached statement is usable again afterwards.
        if (!sql.contains(u';')) {
            QCOMPARE(db->select(u"SELECT ? AS a"_s, {7}).value(0).value(u"a"_s), DbValue(qint64(7)));
        }
    }

    // Texts are bound in place: more of them than the holder keeps inline, and long ones, must arrive whole.
    void manyTextParametersArriveWhole() {
        const auto db = LedgerDatabase::open(freshPath());
        QStringList columns;
        DbParams params;
        QStringList expected;
        // 40 columns. Text i carries i * 50 copies of one letter, up to 1950 for the last column,
        // behind a Chinese prefix. Every third text is bound as UTF-8 bytes, the rest as QString.
        for (int i = 0; i < 40; ++i) {
            columns.append(u"c"_s + QString::number(i));
            const QString text = u"第"_s + QString::number(i) + u"列 "_s + QString(i * 50, QChar(u'a' + i % 26));
            expected.append(text);
            params.append(i % 3 == 0 ? dbUtf8Text(text.toUtf8()) : DbValue(text));
        }
        db->execute(u"CREATE TABLE wide ("_s + columns.join(u", "_s) + u")"_s);
        db->execute(u"INSERT INTO wide VALUES ("_s + QStringList(40, u"?"_s).join(u","_s) + u")"_s, params);
        const DbRow row = db->select(u"SELECT * FROM wide"_s).value(0);
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(row.value(columns[i]).toString(), expected[i]);
        }
    }

    // Statements are found again by their text object first: a text changed in place, texts built anew at every
    // call, and more texts than the cache holds must each still run their own statement.
    void statementCacheTellsTextsApart() {
        const auto db = LedgerDatabase::open(freshPath());
        // fromLatin1 gives a QString whose characters can be changed in place at index 7, the
        // digit in SELECT 1 AS v.
        QString sql = QString::fromLatin1("SELECT 1 AS v");
        QCOMPARE(db->select(sql).value(0).value(u"v"_s), DbValue(qint64(1)));
        sql[7] = u'2';
        // Same string object, new text: the cache must not hand back the statement for SELECT 1.
        QCOMPARE(db->select(sql).value(0).value(u"v"_s), DbValue(qint64(2)));
        // Texts built anew for 700 different statements, twice over. The second round checks that
        // statements dropped from the cache are prepared again and give their own value.
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 700; ++i) {
                const QString built = u"SELECT "_s + QString::number(i) + u" AS v"_s;
                QCOMPARE(db->select(built).value(0).value(u"v"_s), DbValue(qint64(i)));
            }
        }
        // The text changed in place still runs its own statement after all the other texts have
        // passed through the cache.
        QCOMPARE(db->select(sql).value(0).value(u"v"_s), DbValue(qint64(2)));
    }

    void executeRunsScriptsWithoutParameters() {
        const auto db = LedgerDatabase::open(freshPath());
        // execute accepts a multi-statement script when no parameters are given.
        db->execute(u"CREATE TABLE a (x); INSERT INTO a VALUES (1); INSERT INTO a VALUES (2);"_s);
        QCOMPARE(count(*db, u"a"_s), 2);
        // Whitespace alone is accepted as an empty script, and a select with only a comment gives
        // no rows.
        db->execute(u"   "_s); // no statement at all
        QVERIFY(db->select(u"-- nothing"_s).isEmpty());
        // A failing script reports SQLite's message and leaves what ran before it.
        try {
            db->execute(u"INSERT INTO a VALUES (3); INSERT INTO missing VALUES (1);"_s);
            QFAIL("the script should fail");
        } catch (const DatabaseException& e) {
            QCOMPARE(e.message(), u"no such table: missing"_s);
        }
        // The first INSERT of the failed script stays: the rows go from 2 to 3, so earlier
        // statements are not undone.
        QCOMPARE(count(*db, u"a"_s), 3);
    }

    void failuresCarrySqliteCodeAndMessage_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<DbParams>("params");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString insertAccount =
            u"INSERT INTO accounts(id, name, type, currency, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)"_s;
        // The test body inserts the wechat account and the audit row 'dup' before running each
        // statement, so the duplicate-key rows have something to collide with.
        QTest::newRow("duplicate primary key")
            << insertAccount << DbParams{u"wechat"_s, u"x"_s, u"cash"_s, u"CNY"_s, 1, 1} << kConstraintPrimaryKey
            << u"UNIQUE constraint failed: accounts.id"_s;
        QTest::newRow("not null") << insertAccount << DbParams{u"b"_s, QVariant(), u"cash"_s, u"CNY"_s, 1, 1}
                                  << kConstraintNotNull << u"NOT NULL constraint failed: accounts.name"_s;
        // The account exists but the transaction does not, so only the transaction_id reference
        // fails.
        QTest::newRow("foreign key")
            << u"INSERT INTO postings(id, transaction_id, account_id, amount_minor) VALUES (?, ?, ?, ?)"_s
            << DbParams{u"p"_s, u"no-such-tx"_s, u"wechat"_s, -2800} << kConstraintForeignKey
            << u"FOREIGN KEY constraint failed"_s;
        // audit_log's key is seq, and id is a separate UNIQUE column, so this gives the UNIQUE
        // code rather than the primary-key one.
        QTest::newRow("unique audit id")
            << u"INSERT INTO audit_log(id, at, actor, action, target_type, target_id) VALUES (?, 1, 'user', 'a', 't', 'x')"_s
            << DbParams{u"dup"_s} << kConstraintUnique << u"UNIQUE constraint failed: audit_log.id"_s;
        // A syntax error gives the plain primary code 1, with no extended part.
        QTest::newRow("syntax") << u"SELEC 1"_s << DbParams{} << 1 << u"near \"SELEC\": syntax error"_s;
    }
    void failuresCarrySqliteCodeAndMessage() {
        QFETCH(QString, sql);
        QFETCH(DbParams, params);
        QFETCH(int, code);
        QFETCH(QString, message);
        const auto db = LedgerDatabase::open(freshPath());
        insertAccount(*db, u"wechat"_s);
        db->execute(u"INSERT INTO audit_log(id, at, actor, action, target_type, target_id) VALUES "
                    u"('dup', 1, 'user', 'a', 't', 'x')"_s);
        try {
            db->execute(sql, params);
            QFAIL("the statement should fail");
        } catch (const DatabaseException& e) {
            // code() is the full extended code. toString() is the kind name, a colon and a space,
            // then SQLite's message.
            QCOMPARE(e.code(), code);
            QCOMPARE(e.message(), message);
            QCOMPARE(e.kindName(), u"DatabaseException"_s);
            QCOMPARE(e.toString(), u"DatabaseException: "_s + message);
        }
    }

    // lastChanges reports only the most recent statement: 1 after the third insert, 2 for the
    // update of b and c, and 0 for a delete that matches nothing.
    void lastChangesCountsRowsOfTheLastWrite() {
        const auto db = LedgerDatabase::open(freshPath());
        for (const QString& id : {u"a"_s, u"b"_s, u"c"_s}) {
            insertAccount(*db, id);
        }
        QCOMPARE(db->lastChanges(), 1);
        db->execute(u"UPDATE accounts SET sort_order = 1 WHERE id <> ?"_s, {u"a"_s});
        QCOMPARE(db->lastChanges(), 2);
        db->execute(u"DELETE FROM accounts WHERE id = ?"_s, {u"nobody"_s});
        QCOMPARE(db->lastChanges(), 0);
    }

    // Three nested scopes run inside one database transaction. Only the outermost scope issues
    // BEGIN IMMEDIATE and COMMIT, transactionDepth counts the nesting, and each scope returns its
    // function's result: 41 from the innermost, plus 1 in the outer scope, gives 42.
    void nestedScopesShareOneTransaction() {
        const auto db = LedgerDatabase::open(freshPath());
        QStringList control;
        db->setStatementTrace([&](const QString& sql) {
            if (sql == LedgerDatabase::kBeginImmediate || sql == LedgerDatabase::kCommit ||
                sql == LedgerDatabase::kRollback) {
                control << sql;
            }
        });
        int innerDepth = -1;
        int outerDepthAfterInner = -1;
        const int result = db->transaction([&] {
            insertAccount(*db, u"a"_s);
            const int inner = db->transaction([&] {
                innerDepth = db->transactionDepth();
                insertAccount(*db, u"b"_s);
                return db->transaction([&] { return 41; });
            });
            outerDepthAfterInner = db->transactionDepth();
            return inner + 1;
        });
        db->setStatementTrace({});
        QCOMPARE(result, 42);
        QCOMPARE(innerDepth, 2);
        QCOMPARE(outerDepthAfterInner, 1);
        QCOMPARE(control, (QStringList{LedgerDatabase::kBeginImmediate, LedgerDatabase::kCommit}));
        QCOMPARE(db->transactionDepth(), 0);
        QCOMPARE(count(*db, u"accounts"_s), 2);
    }

    void uncaughtInnerFailureRollsBackEverything_data() {
        QTest::addColumn<bool>("databaseFailure");
        QTest::newRow("constraint violation inside") << true;
        QTest::newRow("error thrown by the function") << false;
    }
    // A failure in the innermost scope that no scope catches unwinds all three scopes. The outer
    // scope issues a single ROLLBACK, removing before-inner and inner. The failure then reaches
    // the caller with its own type.
    void uncaughtInnerFailureRollsBackEverything() {
        QFETCH(bool, databaseFailure);
        const auto db = LedgerDatabase::open(freshPath());
        insertAccount(*db, u"kept"_s);
        QStringList control;
        db->setStatementTrace([&](const QString& sql) {
            if (sql == LedgerDatabase::kBeginImmediate || sql == LedgerDatabase::kCommit ||
                sql == LedgerDatabase::kRollback) {
                control << sql;
            }
        });
        try {
            db->transaction([&] {
                insertAccount(*db, u"before-inner"_s);
                db->transaction([&] {
                    insertAccount(*db, u"inner"_s);
                    db->transaction([&] {
                        if (databaseFailure) {
                            // kept was inserted before the scope began, so this duplicate key
                            // raises the primary-key DatabaseException.
                            insertAccount(*db, u"kept"_s);
                        } else {
                            throw ArgumentError(u"bad input"_s);
                        }
                    });
                });
                // Never reached, because the inner failure leaves the outer function first.
                insertAccount(*db, u"never"_s);
            });
            QFAIL("the scope should fail");
        } catch (const DatabaseException& e) {
            QVERIFY(databaseFailure);
            QCOMPARE(e.code(), kConstraintPrimaryKey);
        } catch (const ArgumentError& e) {
            QVERIFY(!databaseFailure);
            QCOMPARE(e.message(), u"bad input"_s);
        }
        db->setStatementTrace({});
        QCOMPARE(control, (QStringList{LedgerDatabase::kBeginImmediate, LedgerDatabase::kRollback}));
        QCOMPARE(db->transactionDepth(), 0);
        // Only the account inserted before the scope remains.
        QCOMPARE(db->select(u"SELECT id FROM accounts"_s).size(), 1);
        // The connection is out of the transaction: a new scope begins normally.
        db->transaction([&] { insertAccount(*db, u"later"_s); });
        QCOMPARE(count(*db, u"accounts"_s), 2);
    }

    // An operation that catches an inner failure and carries on keeps what the inner scope wrote.
    void caughtInnerFailureKeepsInnerWrites() {
        const auto db = LedgerDatabase::open(freshPath());
        int depthAfterCatch = -1;
        db->transaction([&] {
            insertAccount(*db, u"a"_s);
            try {
                // The inner scope ends by throwing, but nothing is rolled back here. Account b
                // stays and is committed with a and c by the outer scope.
                db->transaction([&] {
                    insertAccount(*db, u"b"_s);
                    throw StateError(u"inner"_s);
                });
            } catch (const StateError&) {
            }
            // Leaving the inner scope through the exception still brings the depth back to the
            // outer scope's 1.
            depthAfterCatch = db->transactionDepth();
            insertAccount(*db, u"c"_s);
        });
        QCOMPARE(depthAfterCatch, 1);
        QCOMPARE(count(*db, u"accounts"_s), 3);
    }

    // A deferred foreign key is only checked at COMMIT. The failed commit must leave the scope
    // rolled back at depth 0, with no child row, and a later scope must still work.
    void failedCommitRollsBack() {
        const auto db = LedgerDatabase::open(freshPath());
        // child is created only in this test's file. Its DEFERRABLE INITIALLY DEFERRED reference
        // lets the INSERT succeed and moves the failure to COMMIT.
        db->execute(u"CREATE TABLE child (id INTEGER PRIMARY KEY, "
                    u"account_id TEXT REFERENCES accounts(id) DEFERRABLE INITIALLY DEFERRED)"_s);
        try {
            db->transaction([&] { db->execute(u"INSERT INTO child(account_id) VALUES (?)"_s, {u"nobody"_s}); });
            QFAIL("the commit should fail");
        } catch (const DatabaseException& e) {
            QCOMPARE(e.code(), kConstraintForeignKey);
        }
        QCOMPARE(db->transactionDepth(), 0);
        QCOMPARE(count(*db, u"child"_s), 0);
        db->transaction([&] { insertAccount(*db, u"a"_s); });
        QCOMPARE(count(*db, u"accounts"_s), 1);
    }

    // When SQLite has ended the transaction itself (disk full, I/O error), the scope reports the failure that
    // happened, not the failure of a ROLLBACK without a transaction.
    void transactionEndedBySqliteReportsTheFirstFailure() {
        const auto db = LedgerDatabase::open(freshPath());
        try {
            db->transaction([&] {
                insertAccount(*db, u"a"_s);
                // Ending the transaction first means the scope's own ROLLBACK then finds no active
                // transaction. The scope must report the exception thrown next, not the failure of
                // that ROLLBACK.
                db->execute(LedgerDatabase::kRollback); // as SQLite does after SQLITE_FULL or SQLITE_IOERR
                throw DatabaseException(kSqliteFull, u"database or disk is full"_s);
            });
            QFAIL("the scope should fail");
        } catch (const DatabaseException& e) {
            // The exception is built with 13 itself, so code() equals the primary code here.
            QCOMPARE(e.code(), kSqliteFull);
            QCOMPARE(e.message(), u"database or disk is full"_s);
        }
        QCOMPARE(db->transactionDepth(), 0);
        QCOMPARE(count(*db, u"accounts"_s), 0);
    }

    // Caps the file at its current page count plus two, then writes a 100000-character value
    // inside a scope. The write needs more pages than the cap allows, so SQLite reports the
    // database as full, and the whole scope, including account a, is rolled back.
    void diskFullInsideScopeIsReported() {
        const auto db = LedgerDatabase::open(freshPath());
        const qint64 pages = rowInt(db->select(u"PRAGMA page_count"_s).value(0), u"page_count"_s);
        db->execute(u"PRAGMA max_page_count = "_s + QString::number(pages + 2));
        try {
            db->transaction([&] {
                insertAccount(*db, u"a"_s);
                db->execute(u"UPDATE accounts SET icon = ? WHERE id = 'a'"_s, {QString(100000, u'x')});
            });
            QFAIL("the scope should fail");
        } catch (const DatabaseException& e) {
            // Only the primary code is compared, since SQLite may report the full condition
            // through an extended code.
            QCOMPARE(e.primaryCode(), kSqliteFull);
        }
        QCOMPARE(db->transactionDepth(), 0);
        QCOMPARE(count(*db, u"accounts"_s), 0);
    }

    // A second connection to the same file holds the write lock with BEGIN IMMEDIATE. The first
    // connection's scope then fails at its own BEGIN with SQLITE_BUSY, never calls its function,
    // and stays at depth 0.
    void busyBeginPropagatesWithDepthZero() {
        const QString path = freshPath();
        const auto db = LedgerDatabase::open(path);
        const auto other = LedgerDatabase::open(path);
        other->execute(LedgerDatabase::kBeginImmediate);
        bool ran = false;
        try {
            db->transaction([&] { ran = true; });
            QFAIL("BEGIN IMMEDIATE should be busy");
        } catch (const DatabaseException& e) {
            QCOMPARE(e.primaryCode(), kSqliteBusy);
        }
        // Releasing the other connection's lock lets the first connection's next scope commit. The
        // other connection then reads the new row from the shared file.
        other->execute(LedgerDatabase::kRollback);
        QVERIFY(!ran);
        QCOMPARE(db->transactionDepth(), 0);
        db->transaction([&] { insertAccount(*db, u"a"_s); });
        QCOMPARE(count(*other, u"accounts"_s), 1);
    }
};

// Runs the tests with a QCoreApplication and no GUI. The class is declared in this .cpp, so its
// moc output is included at the end.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
