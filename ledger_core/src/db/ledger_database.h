#pragma once

#include "ledger_core/db/database_exception.h"
#include "ledger_core/db/db_cursor.h"
#include "ledger_core/db/db_row.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin {

// The one connection to the ledger file. Statements take positional "?" parameters and are prepared once per
// text; writes go through re-entrant transaction scopes. Use it from one thread only.
class LedgerDatabase {
public:
    static inline const QString kForeignKeysOn = QStringLiteral("PRAGMA foreign_keys = ON;");
    static inline const QString kJournalModeWal = QStringLiteral("PRAGMA journal_mode = WAL;");
    static inline const QString kBeginImmediate = QStringLiteral("BEGIN IMMEDIATE;");
    static inline const QString kCommit = QStringLiteral("COMMIT;");
    static inline const QString kRollback = QStringLiteral("ROLLBACK;");
    static inline const QString kCreateMigrationsTable = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL);");
    static inline const QString kSelectAppliedVersions = QStringLiteral("SELECT version FROM schema_migrations");
    static inline const QString kInsertMigration =
        QStringLiteral("INSERT INTO schema_migrations(version, applied_at) VALUES (?, ?)");
    static inline const QString kSelectSchemaVersion =
        QStringLiteral("SELECT MAX(version) AS v FROM schema_migrations");

    // Opens (creating when missing) the file read-write, with extended result codes and SQLite's defensive
    // setting, then sets the two pragmas and migrates. Throws DatabaseException when any of that fails.
    static std::unique_ptr<LedgerDatabase> open(const QString& path);

    ~LedgerDatabase();
    LedgerDatabase(const LedgerDatabase&) = delete;
    LedgerDatabase& operator=(const LedgerDatabase&) = delete;

    // Runs one query; each row maps column names (or AS aliases) to null, qint64, double, QString or QByteArray.
    QList<DbRow> select(const QString& sql, const DbParams& params = {});
    // Runs one query and calls f with each row, read by position (see DbCursor); cheaper than select for long
    // results. The cursor is valid only during the call; an exception from f stops the query and propagates.
    template <class F> void forEachRow(const QString& sql, const DbParams& params, F&& f);
    // Runs one statement. Without parameters the text may hold a script of several statements.
    void execute(const QString& sql, const DbParams& params = {});
    // Rows inserted, updated or deleted by the last finished INSERT, UPDATE or DELETE.
    qint64 lastChanges() const;

    // Runs f inside a transaction scope and returns its result. The outermost scope issues BEGIN IMMEDIATE and
    // COMMIT; inner scopes join it without a savepoint. Any failure that leaves the outermost scope rolls back
    // everything since its BEGIN and propagates unchanged.
    template <class F> auto transaction(F&& f) -> std::invoke_result_t<F&>;

    // Number of open transaction scopes; 0 between user actions.
    int transactionDepth() const noexcept { return m_depth; }

    // After a write of many rows, between user actions (nothing is done inside an open scope): refreshes the
    // planner's statistics, then copies the write from the WAL into the database file. SQLite copies the WAL over by
    // itself only once it holds 1,000 pages, at the end of whichever commit gets it there; a write that stays under
    // that (a 2,000-row import is about 900 pages) would leave the copy, and its flush to disk, to the user's next
    // one-record edit. The write has already been committed, so a failure here is ignored.
    void settleLargeWrite();

    // Applies every migration script not yet recorded in schema_migrations, each in its own scope.
    void migrate();
    // The highest version recorded in schema_migrations, 0 when none.
    int schemaVersion();

    // The migration scripts by version; the highest key is the schema version this program knows.
    static const std::map<int, QString>& migrations();
    static int knownSchemaVersion();

    // Called with the text of each statement as SQLite starts running it (a script's statements one by one).
    using StatementTrace = std::function<void(const QString&)>;
    void setStatementTrace(StatementTrace trace);

private:
    struct ConnectionCloser {
        void operator()(sqlite3* db) const noexcept;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* stmt) const noexcept;
    };

    // A bound query being stepped; resets the statement and clears its bindings when it goes.
    class Rows {
    public:
        Rows(sqlite3* db, sqlite3_stmt* stmt, const DbParams& params);
        ~Rows();
        Rows(const Rows&) = delete;
        Rows& operator=(const Rows&) = delete;
        // Moves to the next row; false after the last one. DatabaseException when SQLite fails.
        bool next();
        const DbCursor& cursor() const noexcept { return m_cursor; }

    private:
        sqlite3* m_db;
        sqlite3_stmt* m_stmt;
        DbCursor m_cursor;
        BoundBytes m_bound; // the bound texts, released after the destructor has cleared the bindings
    };
    // The cached single statement for a query (ArgumentError for a script), null for a text without a statement.
    sqlite3_stmt* queryStatement(const QString& sql);

    // Keeps a scope's depth step balanced on every way out.
    class DepthStep {
    public:
        explicit DepthStep(int& depth) : m_depth(depth) { ++m_depth; }
        ~DepthStep() { --m_depth; }
        DepthStep(const DepthStep&) = delete;
        DepthStep& operator=(const DepthStep&) = delete;

    private:
        int& m_depth;
    };

    explicit LedgerDatabase(sqlite3* connection);
    // Takes an open read-write connection, depth 0, and prepares it (pragmas, then migrate).
    static std::unique_ptr<LedgerDatabase> wrap(sqlite3* connection);
    void init();

    void ensureUsable() const;
    // The cached statement for sql; null with isScript set when the text holds more than one statement,
    // null alone for a text without any statement.
    sqlite3_stmt* statement(const QString& sql, bool* isScript);
    void runScript(const QString& sql);

    void beginOutermost();
    void commitOutermost();
    // Ends a failed outermost scope: depth 0, then ROLLBACK unless SQLite has already ended the transaction
    // itself (after a disk-full or I/O error), so the caller sees the first failure and not "no transaction".
    void rollbackOutermost();

    static int onTrace(unsigned type, void* context, void* statement, void* text);

    friend class LedgerDatabaseAccess;

    std::unique_ptr<sqlite3, ConnectionCloser> m_connection;
    std::unordered_map<QString, std::unique_ptr<sqlite3_stmt, StatementFinalizer>> m_statements;
    // The statements last looked up, by where their text's characters lie; each slot points into m_statements.
    struct RecentStatement {
        QString sql;
        sqlite3_stmt* stmt = nullptr;
    };
    std::array<RecentStatement, 64> m_recent;
    int m_depth = 0;
    bool m_fileRestoreRunning = false;
    StatementTrace m_trace;
};

template <class F> void LedgerDatabase::forEachRow(const QString& sql, const DbParams& params, F&& f) {
    sqlite3_stmt* stmt = queryStatement(sql);
    if (stmt == nullptr) {
        return;
    }
    Rows rows(m_connection.get(), stmt, params);
    while (rows.next()) {
        f(rows.cursor());
    }
}

template <class F> auto LedgerDatabase::transaction(F&& f) -> std::invoke_result_t<F&> {
    using Result = std::invoke_result_t<F&>;
    if (m_depth > 0) {
        DepthStep step(m_depth);
        return f();
    }
    beginOutermost();
    try {
        if constexpr (std::is_void_v<Result>) {
            f();
            commitOutermost();
        } else {
            Result result = f();
            commitOutermost();
            return result;
        }
    } catch (...) {
        rollbackOutermost(); // a failing ROLLBACK replaces the first failure
        throw;
    }
}

} // namespace tavrin
