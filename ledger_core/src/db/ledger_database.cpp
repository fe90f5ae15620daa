#include "ledger_core/db/ledger_database.h"

#include "ledger_core/db/sqlite_support.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace tavrin {

namespace {

// Statement texts are constants of the code, so the cache stays small; the bound only guards against a caller
// that builds texts at run time.
constexpr std::size_t kMaxCachedStatements = 512;

const QString kOptimize = u"PRAGMA optimize;"_s;
const QString kCheckpoint = u"PRAGMA wal_checkpoint(PASSIVE);"_s;
// Room for 128 MiB of pages, taken only as used. A bill import writes all its rows in one transaction: 20,000 rows
// change about 40 MiB of pages, and a smaller cache spills changed pages to the file part-way through the write and
// reads them back, which costs such an import about a fifth of its time (SQLite's default is 2 MiB).
const QString kCacheSize = u"PRAGMA cache_size = -131072;"_s;

} // namespace

void LedgerDatabase::ConnectionCloser::operator()(sqlite3* db) const noexcept {
    sqlite3_close_v2(db);
}

void LedgerDatabase::StatementFinalizer::operator()(sqlite3_stmt* stmt) const noexcept {
    sqlite3_finalize(stmt);
}

LedgerDatabase::LedgerDatabase(sqlite3* connection) : m_connection(connection) {}

LedgerDatabase::~LedgerDatabase() {
    m_recent.fill({});
    m_statements.clear(); // finalize before the connection closes
}

namespace {

// The ledger and the files SQLite keeps beside it hold the user's money: readable and writable by the owner only,
// where the system has file permissions. A missing ledger file is created that way before SQLite opens it (SQLite
// gives its -wal and -shm files the permissions of the database file); an existing one, and side files already
// there, are narrowed.
void restrictToOwner(const QString& path) {
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (path.isEmpty() || path.startsWith(u':') || path.startsWith(u"file:"_s)) {
        return; // an in-memory or URI database has no file of its own here
    }
    if (!QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
            file.close();
        }
        // A failure here is left to SQLite's own open, which reports it.
    }
    for (const QString& file : QStringList{path, path + u"-wal"_s, path + u"-shm"_s, path + u"-journal"_s}) {
        if (QFileInfo::exists(file)) {
            QFile::setPermissions(file, kOwnerOnly);
        }
    }
}

} // namespace

std::unique_ptr<LedgerDatabase> LedgerDatabase::open(const QString& path) {
    restrictToOwner(path);
    sqlite::ConnectionPtr connection = sqlite::openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    std::unique_ptr<LedgerDatabase> db = wrap(connection.release());
    restrictToOwner(path); // the -wal and -shm files WAL mode has just made
    return db;
}

std::unique_ptr<LedgerDatabase> LedgerDatabase::wrap(sqlite3* connection) {
    std::unique_ptr<LedgerDatabase> db(new LedgerDatabase(connection));
    db->init();
    return db;
}

void LedgerDatabase::init() {
    execute(kForeignKeysOn);
    execute(kJournalModeWal);
    execute(kCacheSize);
    migrate();
}

void LedgerDatabase::ensureUsable() const {
    if (m_fileRestoreRunning) {
        // SQLite's backup owns the connection until it is finished; any other use is undefined there.
        throw StateError(u"the ledger is being replaced by a restored file"_s);
    }
}

sqlite3_stmt* LedgerDatabase::statement(const QString& sql, bool* isScript) {
    *isScript = false;
    // The same text object comes back for most statements (the code's constants). A slot that shares its
    // characters holds the same text: the slot's copy keeps them alive and unchanged, so no hashing or comparing
    // of the whole text is needed.
    RecentStatement& recent = m_recent[(reinterpret_cast<quintptr>(sql.constData()) >> 4) % m_recent.size()];
    if (recent.stmt != nullptr && recent.sql.constData() == sql.constData() && recent.sql.size() == sql.size()) {
        return recent.stmt;
    }
    const auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        recent = {sql, it->second.get()};
        return it->second.get();
    }
    bool hasTail = false;
    sqlite::StatementPtr prepared = sqlite::prepare(m_connection.get(), sql, SQLITE_PREPARE_PERSISTENT, &hasTail);
    if (hasTail) {
        *isScript = true;
        return nullptr;
    }
    if (!prepared) {
        return nullptr;
    }
    if (m_statements.size() >= kMaxCachedStatements) {
        m_recent.fill({});
        m_statements.clear();
    }
    sqlite3_stmt* raw = prepared.release();
    m_statements.emplace(sql, std::unique_ptr<sqlite3_stmt, StatementFinalizer>(raw));
    recent = {sql, raw};
    return raw;
}

void LedgerDatabase::runScript(const QString& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(m_connection.get(), sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error != nullptr ? QString::fromUtf8(error) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_free(error);
        throw DatabaseException(sqlite3_extended_errcode(m_connection.get()), message);
    }
}

sqlite3_stmt* LedgerDatabase::queryStatement(const QString& sql) {
    ensureUsable();
    bool isScript = false;
    sqlite3_stmt* stmt = statement(sql, &isScript);
    if (isScript) {
        throw ArgumentError(u"a query must be one statement: "_s + sql);
    }
    return stmt;
}

QList<DbRow> LedgerDatabase::select(const QString& sql, const DbParams& params) {
    sqlite3_stmt* stmt = queryStatement(sql);
    if (stmt == nullptr) {
        return {};
    }
    return sqlite::run(m_connection.get(), stmt, params);
}

LedgerDatabase::Rows::Rows(sqlite3* db, sqlite3_stmt* stmt, const DbParams& params)
    : m_db(db), m_stmt(stmt), m_cursor(stmt) {
    try {
        sqlite::bind(db, stmt, params, m_bound);
    } catch (...) {
        sqlite3_clear_bindings(stmt);
        throw;
    }
}

LedgerDatabase::Rows::~Rows() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool LedgerDatabase::Rows::next() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        sqlite::throwCode(m_db, rc);
    }
    return false;
}

void LedgerDatabase::execute(const QString& sql, const DbParams& params) {
    ensureUsable();
    bool isScript = false;
    sqlite3_stmt* stmt = statement(sql, &isScript);
    if (isScript) {
        if (!params.isEmpty()) {
            throw ArgumentError(u"parameters need a single statement: "_s + sql);
        }
        runScript(sql);
        return;
    }
    if (stmt == nullptr) {
        return;
    }
    sqlite::run(m_connection.get(), stmt, params);
}

qint64 LedgerDatabase::lastChanges() const {
    return sqlite3_changes64(m_connection.get());
}

void LedgerDatabase::beginOutermost() {
    execute(kBeginImmediate);
    m_depth = 1;
}

void LedgerDatabase::commitOutermost() {
    execute(kCommit);
    m_depth = 0;
}

void LedgerDatabase::rollbackOutermost() {
    m_depth = 0;
    if (sqlite3_get_autocommit(m_connection.get()) != 0) {
        return; // SQLite rolled the transaction back itself
    }
    execute(kRollback);
}

void LedgerDatabase::settleLargeWrite() {
    if (m_depth > 0) {
        return;
    }
    for (const QString& sql : {kOptimize, kCheckpoint}) {
        try {
            execute(sql);
        } catch (const DatabaseException&) {
        }
    }
}

void LedgerDatabase::migrate() {
    execute(kCreateMigrationsTable);
    QSet<qint64> applied;
    for (const DbRow& row : select(kSelectAppliedVersions)) {
        applied.insert(rowInt(row, u"version"_s));
    }
    for (const auto& migration : migrations()) {
        // Plain names: clang 14 does not let a lambda capture structured bindings.
        const auto version = migration.first;
        const auto& script = migration.second;
        if (applied.contains(version)) {
            continue;
        }
        transaction([&] {
            execute(script);
            // The system clock directly (UTC milliseconds), not the ledger's clock.
            execute(kInsertMigration, {version, QDateTime::currentMSecsSinceEpoch()});
        });
    }
    // Statistics keep the planner off the low-selectivity status index on large ledgers.
    execute(kOptimize);
}

int LedgerDatabase::schemaVersion() {
    const QList<DbRow> rows = select(kSelectSchemaVersion);
    if (rows.isEmpty()) {
        return 0;
    }
    return static_cast<int>(rowOptInt(rows.first(), u"v"_s).value_or(0));
}

int LedgerDatabase::knownSchemaVersion() {
    return migrations().rbegin()->first;
}

void LedgerDatabase::setStatementTrace(StatementTrace trace) {
    m_trace = std::move(trace);
    if (m_trace) {
        sqlite3_trace_v2(m_connection.get(), SQLITE_TRACE_STMT, &LedgerDatabase::onTrace, this);
    } else {
        sqlite3_trace_v2(m_connection.get(), 0, nullptr, nullptr);
    }
}

int LedgerDatabase::onTrace(unsigned type, void* context, void* /*statement*/, void* text) {
    auto* self = static_cast<LedgerDatabase*>(context);
    if (type != SQLITE_TRACE_STMT || !self->m_trace || text == nullptr) {
        return 0;
    }
    try {
        self->m_trace(QString::fromUtf8(static_cast<const char*>(text)));
    } catch (...) {
        // A failing observer must not unwind through SQLite.
    }
    return 0;
}

} // namespace tavrin
